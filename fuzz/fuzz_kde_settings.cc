// KDE's kioslaverc as KDE cascades it: the user's file over two system
// files, with their "[$i]" locks and "[$e]" values expanded from the
// environment, through the KDE source's detection.
// Input: environment lines (NAME=VALUE), then the user's file, the first
// system file and the last, each after a NUL byte.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/memory_registry.h"
#include "waypost/sources/kde_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> parts = waypost::fuzz::Parts(input, 4);
  waypost::MapEnvironment env;
  std::string_view lines = parts[0];
  while (!lines.empty()) {
    const size_t end = std::min(lines.find('\n'), lines.size());
    const std::string_view line = lines.substr(0, end);
    const size_t equals = line.find('=');
    if (equals != std::string_view::npos && equals > 0)
      env.Set(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
    lines.remove_prefix(std::min(end + 1, lines.size()));
  }
  env.Set("HOME", "/home/u");
  env.Set("XDG_CONFIG_HOME", "/home/u/.config");
  env.Set("XDG_CONFIG_DIRS", "/etc/xdg/a:/etc/xdg/b");
  waypost::fuzz::MemoryFiles files;
  files.Add("/home/u/.config/kioslaverc", std::string(parts[1]));
  files.Add("/etc/xdg/a/kioslaverc", std::string(parts[2]));
  files.Add("/etc/xdg/b/kioslaverc", std::string(parts[3]));

  waypost::fuzz::Silent diagnostics;
  waypost::MemoryRegistry registry;
  waypost::fuzz::NoScripts scripts;
  waypost::SourceServices services{diagnostics, registry, env, files, scripts};
  waypost::KdeProxySource source;
  for (const char* url : {"http://www.example.com/", "https://[2001:db8::1]:8443/x", "ftp://localhost/"}) {
    waypost::ProxyRequest request;
    request.url = url;
    request.host_size = 1023;
    request.whole_list = true;
    const waypost::ProxyAnswer answer = source.Detect(request, services);
    for (const waypost::ProxyEntry& entry : answer.entries) {
      if (entry.kind == waypost::ProxyKind::kDirect) continue;
      if (entry.host.empty() || entry.port < 1 || entry.port > 65535) __builtin_trap();
    }
  }
  source.Probe(services);
  return 0;
}
