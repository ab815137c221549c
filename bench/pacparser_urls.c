/* The comparison's other side: libpacparser doing what `waypost pac` does,
 * and nothing more. It evaluates the script once and prints
 * FindProxyForURL's answer for each URL, one a line (an empty line when the
 * call fails).
 *
 *   pacparser_urls http://127.0.0.1:8000/small.pac urls.txt   (downloads)
 *   pacparser_local small.pac urls.txt                         (local file)
 *   pacparser_local small.pac --url http://www.example.com/    (one URL)
 *
 * pacparser_urls is built with PEER_DOWNLOADS and fetches the script with
 * libcurl, as a host that downloads it must. pacparser_local is the same
 * program without libcurl, linked against nothing but libpacparser: it reads
 * the file itself through pacparser_parse_pac_file, as pactester does, so a
 * row with a local script pairs against a peer doing the same work.
 */
#ifdef PEER_DOWNLOADS
#include <curl/curl.h>
#endif
#include <pacparser.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int Quiet(const char* fmt, va_list argp) {
  (void)fmt;
  (void)argp;
  return 0;
}

/* The host as waypost extracts it: between "://" and the next ':' or '/'. */
static void HostOf(const char* url, char* host, size_t size) {
  const char* start = strstr(url, "://");
  start = start != NULL ? start + 3 : url;
  size_t n = strcspn(start, ":/");
  if (n >= size) n = size - 1;
  memcpy(host, start, n);
  host[n] = '\0';
}

static void Answer(const char* url) {
  char host[1024];
  HostOf(url, host, sizeof host);
  char* answer = pacparser_find_proxy(url, host);
  printf("%s\n", answer != NULL ? answer : "");
}

#ifdef PEER_DOWNLOADS
struct Buffer {
  char* data;
  size_t size;
};

static size_t Collect(char* chunk, size_t size, size_t count, void* user) {
  struct Buffer* b = (struct Buffer*)user;
  size_t n = size * count;
  char* grown = realloc(b->data, b->size + n + 1);
  if (grown == NULL) return 0;
  b->data = grown;
  memcpy(b->data + b->size, chunk, n);
  b->size += n;
  b->data[b->size] = '\0';
  return n;
}

/* Starts the script downloaded from `url`; 0 when it cannot. */
static int StartScript(const char* url) {
  struct Buffer script = {NULL, 0};
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &script);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  const int fetched = curl_easy_perform(curl) == CURLE_OK && script.data != NULL;
  curl_easy_cleanup(curl);
  if (!fetched) {
    fprintf(stderr, "cannot fetch %s\n", url);
    return 0;
  }
  const int started = pacparser_init() && pacparser_parse_pac_string(script.data);
  free(script.data);
  return started;
}

static void Finish(void) { curl_global_cleanup(); }
#else
static int StartScript(const char* path) { return pacparser_init() && pacparser_parse_pac_file(path); }
static void Finish(void) {}
#endif

int main(int argc, char** argv) {
  const int one = argc == 4 && strcmp(argv[2], "--url") == 0;
  if (argc != 3 && !one) {
    fprintf(stderr, "usage: %s SCRIPT (URLS_FILE | --url URL)\n", argv[0]);
    return 2;
  }
  FILE* urls = NULL;
  if (!one && (urls = fopen(argv[2], "r")) == NULL) {
    fprintf(stderr, "cannot read %s\n", argv[2]);
    return 2;
  }
  pacparser_set_error_printer(Quiet);
  if (!StartScript(argv[1])) {
    fprintf(stderr, "cannot start the script %s\n", argv[1]);
    return 1;
  }
  if (one) {
    Answer(argv[3]);
  } else {
    char line[4096];
    while (fgets(line, sizeof line, urls) != NULL) {
      line[strcspn(line, "\r\n")] = '\0';
      if (line[0] == '\0' || line[0] == '#') continue;
      Answer(line);
    }
    fclose(urls);
  }
  pacparser_cleanup();
  Finish();
  return 0;
}
