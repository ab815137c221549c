/* The comparison's other side: libpacparser doing what `waypost pac --urls`
 * does. It fetches the script with libcurl, evaluates it once, and prints
 * FindProxyForURL's answer for each URL of a file, one a line (an empty line
 * when the call fails).
 *
 *   pacparser_urls http://127.0.0.1:8000/small.pac urls.txt
 */
#include <curl/curl.h>
#include <pacparser.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s SCRIPT_URL URLS_FILE\n", argv[0]);
    return 2;
  }
  struct Buffer script = {NULL, 0};
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, argv[1]);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &script);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  if (curl_easy_perform(curl) != CURLE_OK || script.data == NULL) {
    fprintf(stderr, "cannot fetch %s\n", argv[1]);
    return 1;
  }
  curl_easy_cleanup(curl);

  FILE* urls = fopen(argv[2], "r");
  if (urls == NULL) {
    fprintf(stderr, "cannot read %s\n", argv[2]);
    return 2;
  }
  pacparser_set_error_printer(Quiet);
  if (!pacparser_init() || !pacparser_parse_pac_string(script.data)) {
    fprintf(stderr, "cannot start the script\n");
    return 1;
  }
  char line[4096];
  char host[1024];
  while (fgets(line, sizeof line, urls) != NULL) {
    line[strcspn(line, "\r\n")] = '\0';
    if (line[0] == '\0' || line[0] == '#') continue;
    HostOf(line, host, sizeof host);
    char* answer = pacparser_find_proxy(line, host);
    printf("%s\n", answer != NULL ? answer : "");
  }
  fclose(urls);
  pacparser_cleanup();
  free(script.data);
  curl_global_cleanup();
  return 0;
}
