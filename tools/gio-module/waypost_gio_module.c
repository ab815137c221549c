/* GIO's proxy resolver "waypost": GProxyResolver on the C interface
 * (waypost/capi/resolver.h), so that GLib and GTK programs, and through
 * xdg-desktop-portal the Flatpak apps of the host, ask Waypost which proxy
 * the user's browser would use.
 *
 * Priority 50: below the desktop's own resolvers (portal 90, gnome 80), so
 * that GNOME keeps answering from its settings unless the user chooses this
 * one (GIO_USE_PROXY_RESOLVER=waypost); above libproxy's (10) and the
 * environment's (0), whose sources it reads too, with each browser's rules
 * and proxy scripts that cannot crash the program. docs/gio-module.md argues
 * the choice.
 *
 * A lookup answers with Waypost's URIs ("direct://", "http://h:p",
 * "https://h:p", "socks4://h:p", "socks5://h:p"); a detection that fails or
 * finds nothing answers "direct://", as GIO's other resolvers do, except
 * where the browser would fail the request (a script its policy makes
 * mandatory could not be used): then the lookup fails. The
 * asynchronous lookup runs the same call in a GTask thread; the resolver
 * keeps one detector per thread. Inside gjs or GNOME Shell, which carry
 * their own SpiderMonkey, scripts run in Waypost's script runner process. */
#include <gio/gio.h>

#include "waypost/capi/resolver.h"

#define WAYPOST_GIO_PRIORITY 50

typedef struct {
  GObject parent_instance;
  waypost_resolver* resolver;
} WaypostProxyResolver;

typedef struct {
  GObjectClass parent_class;
} WaypostProxyResolverClass;

static void waypost_proxy_resolver_iface_init(GProxyResolverInterface* iface);

G_DEFINE_DYNAMIC_TYPE_EXTENDED(WaypostProxyResolver, waypost_proxy_resolver, G_TYPE_OBJECT, 0,
                               G_IMPLEMENT_INTERFACE_DYNAMIC(G_TYPE_PROXY_RESOLVER, waypost_proxy_resolver_iface_init))

#define WAYPOST_PROXY_RESOLVER(o) \
  (G_TYPE_CHECK_INSTANCE_CAST((o), waypost_proxy_resolver_get_type(), WaypostProxyResolver))

static void waypost_proxy_resolver_init(WaypostProxyResolver* self) {
  /* Default options: the default browser's settings, scripts fetched with
   * Waypost's own download. */
  if (waypost_resolver_new(NULL, &self->resolver) != WAYPOST_OK) self->resolver = NULL;
}

static void waypost_proxy_resolver_finalize(GObject* object) {
  WaypostProxyResolver* self = WAYPOST_PROXY_RESOLVER(object);
  waypost_resolver_free(self->resolver);
  self->resolver = NULL;
  G_OBJECT_CLASS(waypost_proxy_resolver_parent_class)->finalize(object);
}

static void waypost_proxy_resolver_class_init(WaypostProxyResolverClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = waypost_proxy_resolver_finalize;
}

static void waypost_proxy_resolver_class_finalize(WaypostProxyResolverClass* klass) { (void)klass; }

static gboolean waypost_proxy_resolver_is_supported(GProxyResolver* resolver) {
  return WAYPOST_PROXY_RESOLVER(resolver)->resolver != NULL;
}

static gchar** waypost_proxy_resolver_lookup(GProxyResolver* resolver, const gchar* uri, GCancellable* cancellable,
                                             GError** error) {
  WaypostProxyResolver* self = WAYPOST_PROXY_RESOLVER(resolver);
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return NULL;
  char** proxies = waypost_resolver_get_proxies(self->resolver, uri);
  if (proxies == NULL) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "Waypost cannot look up \"%s\"", uri);
    return NULL;
  }
  if (proxies[0] == NULL) {
    /* Only where the browser would fail the request too. */
    waypost_proxies_free(proxies);
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_FAILED,
                "The proxy script for \"%s\" is mandatory (ProxyPacMandatory) and could not be used", uri);
    return NULL;
  }
  gchar** answer = g_strdupv(proxies);
  waypost_proxies_free(proxies);
  return answer;
}

static void lookup_in_thread(GTask* task, gpointer source, gpointer data, GCancellable* cancellable) {
  GError* error = NULL;
  gchar** proxies = waypost_proxy_resolver_lookup(G_PROXY_RESOLVER(source), data, cancellable, &error);
  if (proxies == NULL) {
    g_task_return_error(task, error);
  } else {
    g_task_return_pointer(task, proxies, (GDestroyNotify)g_strfreev);
  }
}

static void waypost_proxy_resolver_lookup_async(GProxyResolver* resolver, const gchar* uri, GCancellable* cancellable,
                                                GAsyncReadyCallback callback, gpointer user_data) {
  GTask* task = g_task_new(resolver, cancellable, callback, user_data);
  g_task_set_source_tag(task, waypost_proxy_resolver_lookup_async);
  g_task_set_task_data(task, g_strdup(uri), g_free);
  g_task_run_in_thread(task, lookup_in_thread);
  g_object_unref(task);
}

static gchar** waypost_proxy_resolver_lookup_finish(GProxyResolver* resolver, GAsyncResult* result, GError** error) {
  g_return_val_if_fail(g_task_is_valid(result, resolver), NULL);
  return g_task_propagate_pointer(G_TASK(result), error);
}

static void waypost_proxy_resolver_iface_init(GProxyResolverInterface* iface) {
  iface->is_supported = waypost_proxy_resolver_is_supported;
  iface->lookup = waypost_proxy_resolver_lookup;
  iface->lookup_async = waypost_proxy_resolver_lookup_async;
  iface->lookup_finish = waypost_proxy_resolver_lookup_finish;
}

G_MODULE_EXPORT void g_io_module_load(GIOModule* module) {
  waypost_proxy_resolver_register_type(G_TYPE_MODULE(module));
  g_io_extension_point_implement(G_PROXY_RESOLVER_EXTENSION_POINT_NAME, waypost_proxy_resolver_get_type(), "waypost",
                                 WAYPOST_GIO_PRIORITY);
}

G_MODULE_EXPORT void g_io_module_unload(GIOModule* module) { (void)module; }

G_MODULE_EXPORT gchar** g_io_module_query(void) {
  gchar* extension_points[] = {(gchar*)G_PROXY_RESOLVER_EXTENSION_POINT_NAME, NULL};
  return g_strdupv(extension_points);
}
