/* Lookup latency through GIO's default resolver, for docs/performance.md:
 * the first lookup (which loads and starts everything), then COUNT more of
 * the same URL, each timed; prints "first_ms=F median_us=M p90_us=P".
 *   gio_latency URL COUNT
 * Which resolver answers is the environment's choice
 * (GIO_USE_PROXY_RESOLVER), so that the same program times Waypost in
 * process, Waypost through its script runner, and the peers. */
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>

static int compare(const void* a, const void* b) {
  const gint64 x = *(const gint64*)a;
  const gint64 y = *(const gint64*)b;
  return x < y ? -1 : x > y;
}

static gint64 timed_lookup(GProxyResolver* resolver, const char* url) {
  const gint64 start = g_get_monotonic_time();
  GError* error = NULL;
  gchar** proxies = g_proxy_resolver_lookup(resolver, url, NULL, &error);
  const gint64 took = g_get_monotonic_time() - start;
  if (proxies == NULL) {
    fprintf(stderr, "error: %s\n", error->message);
    exit(1);
  }
  g_strfreev(proxies);
  return took;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int count = atoi(argv[2]);
  if (count <= 0) return 2;
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  const gint64 first = timed_lookup(resolver, argv[1]);
  gint64* each = g_new(gint64, count);
  for (int i = 0; i < count; ++i) each[i] = timed_lookup(resolver, argv[1]);
  qsort(each, (size_t)count, sizeof each[0], compare);
  printf("%s first_ms=%.2f median_us=%lld p90_us=%lld\n", G_OBJECT_TYPE_NAME(resolver), first / 1000.0,
         (long long)each[count / 2], (long long)each[count * 9 / 10]);
  g_free(each);
  return 0;
}
