/* A GLib program as any asks for proxies: GIO's default resolver, each URL
 * looked up synchronously, then the first one again asynchronously. Prints
 * the resolver's type, then one line per lookup with the URIs it gave. */
#include <gio/gio.h>
#include <stdio.h>

static void print_answer(gchar** proxies, GError* error) {
  if (proxies == NULL) {
    printf("error: %s\n", error->message);
    g_error_free(error);
    return;
  }
  gchar* line = g_strjoinv(" ", proxies);
  printf("%s\n", line);
  g_free(line);
  g_strfreev(proxies);
}

static void answered(GObject* resolver, GAsyncResult* result, gpointer loop) {
  GError* error = NULL;
  print_answer(g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(resolver), result, &error), error);
  g_main_loop_quit(loop);
}

int main(int argc, char** argv) {
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  printf("%s\n", G_OBJECT_TYPE_NAME(resolver));
  for (int i = 1; i < argc; ++i) {
    GError* error = NULL;
    print_answer(g_proxy_resolver_lookup(resolver, argv[i], NULL, &error), error);
  }
  if (argc < 2) return 0;
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  g_proxy_resolver_lookup_async(resolver, argv[1], NULL, answered, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
