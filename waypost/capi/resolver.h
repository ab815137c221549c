/* Waypost's C interface: which proxies the user's browser would use for a
 * URL, for programs in any language.
 *
 *   waypost_options* options = waypost_options_new();
 *   waypost_options_set_browser(options, "firefox");
 *   waypost_resolver* resolver = NULL;
 *   if (waypost_resolver_new(options, &resolver) != WAYPOST_OK) ...
 *   waypost_options_free(options);
 *
 *   char** proxies = waypost_resolver_get_proxies(resolver, "https://www.example.com/");
 *   for (char** p = proxies; p && *p; ++p) puts(*p);   // "http://proxy.corp:8080", "direct://"
 *   waypost_proxies_free(proxies);
 *   waypost_resolver_free(resolver);
 *
 * Proxies are URIs as libproxy and GIO write them: "direct://",
 * "http://host:port", "https://host:port" (an HTTP proxy spoken to over
 * TLS), "socks4://host:port", "socks5://host:port"; an IPv6 host in
 * brackets ("http://[2001:db8::1]:3128"). Order is the order to try them.
 *
 * Threads: a resolver may be used from any number of threads at once; each
 * thread gets a detector of its own inside it, made on its first lookup.
 * Free a resolver only when no lookup on it is under way. Every function is
 * safe to call with NULL where it takes a pointer (it then fails with
 * WAYPOST_ERROR_INVALID_ARGUMENT or does nothing).
 *
 * ABI: the functions below carry the symbol version WAYPOST_C_1; new
 * functions come with a new version, and these never change their
 * signature or meaning. Every struct is opaque. Strings are UTF-8; every
 * string the library returns belongs to the object it came from unless a
 * function says it is the caller's to free. */
#ifndef WAYPOST_CAPI_RESOLVER_H_
#define WAYPOST_CAPI_RESOLVER_H_

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define WAYPOST_C_API __attribute__((visibility("default")))
#else
#define WAYPOST_C_API
#endif

/* Codes of the functions that return an int. */
enum {
  WAYPOST_OK = 0,
  WAYPOST_ERROR_INVALID_ARGUMENT = -1, /* a NULL or malformed argument */
  WAYPOST_ERROR_NO_MEMORY = -2,
  WAYPOST_ERROR_UNKNOWN_BROWSER = -3, /* waypost_options_set_browser: not a name below */
  WAYPOST_ERROR_OUT_OF_RANGE = -4     /* a number outside its bounds */
};

/* A one-line English message for a code above; never NULL. */
WAYPOST_C_API const char* waypost_strerror(int code);
/* The library's version: "0.1.0". */
WAYPOST_C_API const char* waypost_version(void);

/* --- Options ------------------------------------------------------------ */

typedef struct waypost_options waypost_options;

/* Fetches `url` into a local file for the library (a proxy script or an
 * .ins file): returns 1 with the file's path in *path, or 0, optionally with
 * a one-line reason in *detail. Both strings are allocated with malloc and
 * freed by the library. Called on the thread of the lookup that needs it. */
typedef int (*waypost_download_fn)(void* user_data, const char* url, char** path, char** detail);

/* NULL only when out of memory. */
WAYPOST_C_API waypost_options* waypost_options_new(void);
WAYPOST_C_API void waypost_options_free(waypost_options* options);

/* Whose settings to answer with: "default" (the registry's or the desktop's
 * default browser, as waypost detect does), "ie", "netscape", "mozilla",
 * "firefox", "chrome", "system". */
WAYPOST_C_API int waypost_options_set_browser(waypost_options* options, const char* browser);
/* The Firefox profile folder to read instead of the default profile; NULL
 * or "" finds the default. */
WAYPOST_C_API int waypost_options_set_profile(waypost_options* options, const char* folder);
/* A folder to read machine-wide files under instead of "/" (as
 * WAYPOST_SYSROOT). */
WAYPOST_C_API int waypost_options_set_sysroot(waypost_options* options, const char* folder);
/* A Windows registry export or Wine hive to read (as one entry of
 * WAYPOST_REGISTRY: "file.reg" or "HKEY_CURRENT_USER=user.reg"); call once
 * per file. */
WAYPOST_C_API int waypost_options_add_registry_file(waypost_options* options, const char* file);
/* The time limit of a proxy script's start and of each of its calls, in
 * milliseconds: 1 to 86400000 (default 5000, or WAYPOST_PAC_TIMEOUT_MS). */
WAYPOST_C_API int waypost_options_set_script_timeout(waypost_options* options, unsigned milliseconds);
/* The download callback. Without one, scripts are fetched with the
 * library's own libcurl download, loaded on first use; NULL `fn` restores
 * it. */
WAYPOST_C_API int waypost_options_set_download(waypost_options* options, waypost_download_fn fn, void* user_data);
/* Non-zero: run proxy scripts in the script runner process even where the
 * process has no SpiderMonkey of its own (as WAYPOST_PAC_PROCESS=1). */
WAYPOST_C_API int waypost_options_set_script_runner(waypost_options* options, int use);

/* --- Resolvers ---------------------------------------------------------- */

typedef struct waypost_resolver waypost_resolver;

/* A resolver with a copy of `options` (NULL: the defaults) in *resolver.
 * WAYPOST_OK, or WAYPOST_ERROR_INVALID_ARGUMENT / WAYPOST_ERROR_NO_MEMORY
 * with *resolver NULL. */
WAYPOST_C_API int waypost_resolver_new(const waypost_options* options, waypost_resolver** resolver);
WAYPOST_C_API void waypost_resolver_free(waypost_resolver* resolver);

/* --- Lookups ------------------------------------------------------------ */

typedef struct waypost_result waypost_result;

/* Looks `url` up; the result in *result, to free with waypost_result_free.
 * WAYPOST_OK whenever a result was made, whatever it says (a failed
 * detection is a result with a negative waypost_result_code). */
WAYPOST_C_API int waypost_resolver_lookup(waypost_resolver* resolver, const char* url, waypost_result** result);
WAYPOST_C_API void waypost_result_free(waypost_result* result);

/* The proxies to try, in order, NULL-terminated; empty (a lone NULL) when
 * the detection found none. For a failed detection, what the browser does
 * then (a failed script: "direct://" alone; a script its policy makes
 * mandatory: empty), with waypost_result_reason saying so. Belongs to the
 * result. */
WAYPOST_C_API const char* const* waypost_result_proxies(const waypost_result* result);
/* The detection's code, as the C++ GetProxy returns it: 1 answered, 0
 * undetermined, negative a failure (-2 the script could not be fetched,
 * -99 it could not be run, ...). */
WAYPOST_C_API int waypost_result_code(const waypost_result* result);
/* The configuration source that decided, by its short name ("firefox",
 * "system", "ie", ...); "" when unknown. */
WAYPOST_C_API const char* waypost_result_source(const waypost_result* result);
/* Why, in one line: the settings' reason for the decision ("" where the
 * source gives none); for a failed detection, what the browser does about
 * it ("the script failed; the browser connects directly", "the script is
 * mandatory (ProxyPacMandatory): the browser fails the request"), else why
 * it failed, when known. */
WAYPOST_C_API const char* waypost_result_reason(const waypost_result* result);
/* For a negative code, its class's message ("Failed to download
 * configuration file (-2)"); "" otherwise. */
WAYPOST_C_API const char* waypost_result_failure(const waypost_result* result);

/* What the settings said, as a word: "direct", "discovery", "script",
 * "manual", "system" or "undetermined"; "" where the source answers from
 * its own settings without a decision (the Windows-era readers). */
WAYPOST_C_API const char* waypost_result_decision(const waypost_result* result);

/* Reports that `proxy_uri` (one of the URIs lookups return) could not be
 * used: for five minutes every thread's lookups on this resolver put it
 * after the others, as browsers do. "direct://" is accepted and ignored.
 * WAYPOST_OK, or WAYPOST_ERROR_INVALID_ARGUMENT for what is no such URI. */
WAYPOST_C_API int waypost_resolver_report_failure(waypost_resolver* resolver, const char* proxy_uri);

/* The configuration sources found with `options` (NULL: the defaults),
 * which one decides and why, as `waypost sources --json` prints them: a
 * new string to free with waypost_string_free; NULL when out of memory. */
WAYPOST_C_API char* waypost_sources_json(const waypost_options* options);
WAYPOST_C_API void waypost_string_free(char* text);

/* Shortcut: the proxies for `url` as a new NULL-terminated array of new
 * strings, "direct://" alone when none was found or the detection failed,
 * empty only where the browser would fail the request (a mandatory script
 * that failed); NULL only for a bad argument or when out of memory. Free
 * with waypost_proxies_free. */
WAYPOST_C_API char** waypost_resolver_get_proxies(waypost_resolver* resolver, const char* url);
WAYPOST_C_API void waypost_proxies_free(char** proxies);

#ifdef __cplusplus
}
#endif

#endif /* WAYPOST_CAPI_RESOLVER_H_ */
