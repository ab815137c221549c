/* libproxy.so.1 over Waypost: libproxy's functions, with libproxy's symbol
 * versions, answering through Waypost's C interface, so that libproxy's
 * programs (Debian's `proxy`, python3-libproxy, glib-networking's libproxy
 * module, Qt, openconnect...) ask Waypost without being rebuilt. It lives in
 * a folder of its own and is used only where the user puts that folder first
 * (LD_LIBRARY_PATH); docs/libproxy.md says why.
 *
 *   px_proxy_factory_new()                  a factory: one Waypost resolver,
 *                                           one detector per thread inside
 *   px_proxy_factory_get_proxies(f, url)    NULL-terminated URIs, at least
 *                                           "direct://" unless the browser
 *                                           would fail the request (a
 *                                           mandatory script failed); NULL
 *                                           for a NULL argument
 *   px_proxy_factory_free_proxies(p)        frees them (as free() on each
 *                                           string and the array does)
 *   px_proxy_factory_free(f)
 *   px_proxy_factory_get_type()             libproxy 0.5: the factory's boxed
 *   px_proxy_factory_copy(f)                type, and a new reference */
#include <glib-object.h>
#include <stdlib.h>

#include "waypost/capi/resolver.h"

typedef struct {
  gint references;
  waypost_resolver* resolver;
} PxProxyFactory;

#define PX_API __attribute__((visibility("default")))

PX_API PxProxyFactory* px_proxy_factory_new(void) {
  PxProxyFactory* factory = calloc(1, sizeof *factory);
  if (factory == NULL) return NULL;
  if (waypost_resolver_new(NULL, &factory->resolver) != WAYPOST_OK) {
    free(factory);
    return NULL;
  }
  factory->references = 1;
  return factory;
}

PX_API PxProxyFactory* px_proxy_factory_copy(PxProxyFactory* factory) {
  if (factory != NULL) g_atomic_int_inc(&factory->references);
  return factory;
}

PX_API void px_proxy_factory_free(PxProxyFactory* factory) {
  if (factory == NULL || !g_atomic_int_dec_and_test(&factory->references)) return;
  waypost_resolver_free(factory->resolver);
  free(factory);
}

PX_API char** px_proxy_factory_get_proxies(PxProxyFactory* factory, const char* url) {
  if (factory == NULL || url == NULL) return NULL;
  return waypost_resolver_get_proxies(factory->resolver, url);
}

PX_API void px_proxy_factory_free_proxies(char** proxies) { waypost_proxies_free(proxies); }

PX_API GType px_proxy_factory_get_type(void);
G_DEFINE_BOXED_TYPE(PxProxyFactory, px_proxy_factory, px_proxy_factory_copy, px_proxy_factory_free)
