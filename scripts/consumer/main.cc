// A host application in miniature, built against the installed package.
#include <cstdio>
#include <cstring>

#include <waypost/waypost.h>

int main() {
  char host[1024];
  char path[1024];
  int port = 0;
  if (!CWaypost::ExtractHostname("https://conference.example.com/join", host, 1023, &port, path, 1023) ||
      std::strcmp(host, "conference.example.com") != 0 || port != 443) {
    std::fprintf(stderr, "consumer: ExtractHostname gave %s:%d\n", host, port);
    return 1;
  }
  Text message;
  if (CWaypost::GetProxyErrorCode(-2, &message) != GPE_DownloadError) return 1;
  CWaypost detector(nullptr, nullptr);
  int r = detector.GetProxy(nullptr, host, 1023, &port);
  std::printf("consumer: linked against waypost (%s; GetProxy(null) = %d)\n", message.Chars(), r);
  return r == 0 ? 0 : 1;
}
