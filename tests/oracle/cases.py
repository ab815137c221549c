"""The desktop cases the oracle asks Chromium, Firefox and curl, and
`waypost detect --all` beside them.

Each case is a fake home ("home/...") and root ("root/...") holding files as
the desktops write them, an environment, the scripts the loopback web server
hands out, and URLs. `ask` names the consumers that read these settings:
curl only reads the environment, so it is asked only where no desktop keeps
settings. `rule` says which reading rule the case exists for.

"@ROOT@" in a file's text or a variable's value is the case's scratch folder.
Every made-up name resolves, inside the oracle's private network namespace
only, to an address of its own on loopback (see HOSTS), so the proxy sink can
tell which proxy a connection was meant for.
"""

# name -> loopback address inside the namespace. Origins share 127.0.0.1,
# where the web server answers; each proxy has an address of its own.
HOSTS = {
    "wpad": "127.0.0.1",
    "www.example.com": "127.0.0.1",
    "example.com": "127.0.0.1",
    "notexample.com": "127.0.0.1",
    "other.example": "127.0.0.1",
    "a.corp.example": "127.0.0.1",
    "build.example": "127.0.0.1",
    "a.example": "127.0.0.1",
    "b.example": "127.0.0.1",
    "env.corp.example": "127.0.1.1",
    "env-upper.corp.example": "127.0.1.2",
    "all.corp.example": "127.0.1.3",
    "socks.corp.example": "127.0.1.4",
    "gp.corp.example": "127.0.1.5",
    "gps.corp.example": "127.0.1.6",
    "gs.corp.example": "127.0.1.7",
    "kp.corp.example": "127.0.1.8",
    "kps.corp.example": "127.0.1.9",
    "khome.corp.example": "127.0.1.10",
    "kconfig.corp.example": "127.0.1.11",
    "kenv.corp.example": "127.0.1.12",
    "kdef.corp.example": "127.0.1.13",
    "pac.corp.example": "127.0.1.14",
    "wpad-proxy.corp.example": "127.0.1.15",
    "s4.corp.example": "127.0.1.16",
    "intranet": "127.0.0.1",
}

PAC = """function FindProxyForURL(url, host) {
  if (host == "other.example") return "DIRECT";
  return "PROXY pac.corp.example:8081; DIRECT";
}
"""
WPAD = """function FindProxyForURL(url, host) {
  return "PROXY wpad-proxy.corp.example:8082; DIRECT";
}
"""
SERVED = {"/proxy.pac": PAC, "/wpad.dat": WPAD}

ALL = ("chromium", "firefox", "curl")
BROWSERS = ("chromium", "firefox")

KEYFILE = "home/.config/glib-2.0/settings/keyfile"


def gvariant(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, list):
        return "[" + ", ".join(gvariant(v) for v in value) + "]"
    return "'" + value + "'"


def gnome(mode, children=None, **keys):
    """org.gnome.system.proxy as GSettings' keyfile backend writes it."""
    lines = ["[system/proxy]", "mode='" + mode + "'"]
    lines += [name.replace("_", "-") + "=" + gvariant(value) for name, value in keys.items()]
    for child, (host, port) in (children or {}).items():
        lines += ["", "[system/proxy/" + child + "]", "host=" + gvariant(host), "port=" + str(port)]
    return "\n".join(lines) + "\n"


def kioslaverc(values):
    return "[Proxy Settings]\n" + "".join(k + "=" + v + "\n" for k, v in values.items())


GNOME_ENV = {"XDG_CURRENT_DESKTOP": "GNOME", "GSETTINGS_BACKEND": "keyfile",
             "XDG_CONFIG_HOME": "@ROOT@/home/.config"}
KDE_ENV = {"XDG_CURRENT_DESKTOP": "KDE", "KDE_SESSION_VERSION": "5", "KDE_FULL_SESSION": "true",
           "GSETTINGS_BACKEND": "keyfile", "XDG_CONFIG_HOME": "@ROOT@/home/.config"}
# Set where a case is about the desktop: an answer naming it means the
# desktop's settings were passed over for the environment.
ENV_PROXY = {"http_proxy": "http://env.corp.example:3128", "https_proxy": "http://env.corp.example:3128"}

HTTP = "http://www.example.com/"
HTTPS = "https://www.example.com/"


def case(name, rule, env=None, files=None, urls=(HTTP, HTTPS), ask=ALL):
    return {"name": name, "rule": rule, "env": env or {}, "files": files or {}, "urls": list(urls),
            "ask": list(ask)}


CASES = [
    # --- the environment alone
    case("env-lower-and-upper", "upper-case names after lower-case ones; curl never reads HTTP_PROXY",
         {"HTTP_PROXY": "http://env-upper.corp.example:3130", "https_proxy": "http://env.corp.example:3128"}),
    case("env-auto-proxy", "auto_proxy (a script URL) before all_proxy",
         {"auto_proxy": "http://wpad/proxy.pac", "all_proxy": "http://all.corp.example:3131"},
         urls=(HTTP, "http://other.example/")),
    case("env-all-proxy-first", "all_proxy before the per-scheme variables; all_proxy without port",
         {"all_proxy": "all.corp.example", "http_proxy": "http://env.corp.example:3128"}),
    case("env-socks-server", "SOCKS_SERVER and SOCKS_VERSION after everything else",
         {"SOCKS_SERVER": "socks.corp.example:1085", "SOCKS_VERSION": "4"}),
    case("env-all-proxy-socks5", "a SOCKS all_proxy: Firefox takes only http:// proxies",
         {"all_proxy": "socks5://socks.corp.example:1086"}),
    case("env-all-proxy-socks", "socks:// without a version",
         {"all_proxy": "socks://s4.corp.example:1087"}),
    case("env-no-proxy-suffix", "no_proxy: suffix with or without a dot boundary, CIDR",
         {"http_proxy": "http://env.corp.example:3128", "no_proxy": "example.com,10.0.0.0/8"},
         urls=("http://www.example.com/", "http://notexample.com/", "http://example.com/", "http://10.1.2.3/",
               "http://other.example/")),
    case("env-no-proxy-port", "no_proxy host:port entries",
         {"http_proxy": "http://env.corp.example:3128", "no_proxy": "build.example:8080,.corp.example"},
         urls=("http://build.example:8080/", "http://build.example/", "http://a.corp.example/")),
    case("env-no-proxy-blanks", "no_proxy entries apart by blanks only",
         {"http_proxy": "http://env.corp.example:3128", "no_proxy": "a.example b.example"},
         urls=("http://a.example/", "http://b.example/")),
    case("env-no-proxy-star-in-list", "'*' as one entry of a list; '*.' prefixes",
         {"http_proxy": "http://env.corp.example:3128", "no_proxy": "*.corp.example,other.example,*"},
         urls=("http://a.corp.example/", "http://other.example/", "http://www.example.com/")),
    case("env-no-scheme-no-port", "a proxy without scheme and port",
         {"http_proxy": "env.corp.example", "https_proxy": "env.corp.example:3128"}),
    # --- GNOME (GSettings keyfile)
    case("gnome-http-only", "an https URL without its own proxy: Chromium falls back to SOCKS/direct, Firefox to http",
         dict(ENV_PROXY, **GNOME_ENV), {KEYFILE: gnome("manual", {"http": ("gp.corp.example", 3128)})},
         ask=BROWSERS),
    case("gnome-socks-fallback", "a scheme without proxy takes the SOCKS one",
         dict(ENV_PROXY, **GNOME_ENV),
         {KEYFILE: gnome("manual", {"http": ("gp.corp.example", 3128), "socks": ("gs.corp.example", 1080)})},
         ask=BROWSERS),
    case("gnome-socks-only", "a GNOME SOCKS host: SOCKS5 to Chromium, SOCKS (v4) to Firefox",
         dict(ENV_PROXY, **GNOME_ENV), {KEYFILE: gnome("manual", {"socks": ("gs.corp.example", 1081)})},
         ask=BROWSERS),
    case("gnome-ignore-hosts", "ignore-hosts: exact or wildcard, no implicit suffix; CIDR",
         dict(ENV_PROXY, **GNOME_ENV),
         {KEYFILE: gnome("manual", {"http": ("gp.corp.example", 3128)},
                         ignore_hosts=["example.com", "*.corp.example", "10.0.0.0/8"])},
         urls=("http://www.example.com/", "http://example.com/", "http://a.corp.example/", "http://10.1.2.3/",
               "http://other.example/"), ask=BROWSERS),
    case("gnome-port-0", "port 0: 80 to Chromium, no proxy to Firefox",
         dict(ENV_PROXY, **GNOME_ENV),
         {KEYFILE: gnome("manual", {"http": ("gp.corp.example", 0), "https": ("gps.corp.example", 3129)})},
         ask=BROWSERS),
    case("gnome-https-own", "an https proxy of its own; use-same-proxy false is not read",
         dict(ENV_PROXY, **GNOME_ENV),
         {KEYFILE: gnome("manual", {"http": ("gp.corp.example", 3128), "https": ("gps.corp.example", 3129)},
                         use_same_proxy=False)},
         ask=BROWSERS),
    case("gnome-auto-no-url", "auto without a URL: WPAD to Chromium, direct to Firefox",
         dict(ENV_PROXY, **GNOME_ENV), {KEYFILE: gnome("auto")}, ask=BROWSERS),
    case("gnome-auto-url", "auto with a script URL",
         dict(ENV_PROXY, **GNOME_ENV), {KEYFILE: gnome("auto", autoconfig_url="http://wpad/proxy.pac")},
         urls=(HTTP, "http://other.example/"), ask=BROWSERS),
    case("gnome-auto-bare-path", "a bare path as the script",
         dict(ENV_PROXY, **GNOME_ENV),
         {KEYFILE: gnome("auto", autoconfig_url="@ROOT@/root/proxy.pac"), "root/proxy.pac": PAC}, ask=BROWSERS),
    case("gnome-none", "mode none: direct to Chromium, the environment to Firefox",
         dict(ENV_PROXY, **GNOME_ENV), {KEYFILE: gnome("none")}, ask=BROWSERS),
    case("gnome-manual-empty", "manual without any host: the environment",
         dict(ENV_PROXY, **GNOME_ENV), {KEYFILE: gnome("manual")}, ask=BROWSERS),
    # --- KDE (kioslaverc)
    case("kde-manual", "NoProxyFor entries are wildcard suffixes to Chromium; Firefox reads GSettings only",
         dict(ENV_PROXY, **KDE_ENV),
         {"home/.config/kioslaverc": kioslaverc({"ProxyType": "1", "httpProxy": "http://kp.corp.example:3128",
                                                 "httpsProxy": "http://kps.corp.example:3129",
                                                 "NoProxyFor": "example.com,.corp.example"})},
         urls=("http://www.example.com/", "http://notexample.com/", "http://a.corp.example/",
               "http://other.example/", "https://other.example/"), ask=BROWSERS),
    case("kde-blank-port", "older KDE's 'host port'",
         dict(ENV_PROXY, **KDE_ENV),
         {"home/.config/kioslaverc": kioslaverc({"ProxyType": "1", "httpProxy": "kp.corp.example 3133"})},
         ask=BROWSERS),
    case("kde-kdehome", "$KDEHOME is used whenever it is set",
         dict(ENV_PROXY, KDEHOME="@ROOT@/home/.kde-custom", **KDE_ENV),
         {"home/.kde-custom/share/config/kioslaverc": kioslaverc({"ProxyType": "1",
                                                                  "httpProxy": "http://khome.corp.example:3128"}),
          "home/.config/kioslaverc": kioslaverc({"ProxyType": "1", "httpProxy": "http://kconfig.corp.example:3128"})},
         ask=BROWSERS),
    case("kde-env-indirect", "ProxyType=4 names variables; the upper-case name is tried too",
         dict(KDE_ENV, HTTP_PROXY="http://kenv.corp.example:3132"),
         {"home/.config/kioslaverc": kioslaverc({"ProxyType": "4", "httpProxy": "http_proxy",
                                                 "httpsProxy": "https_proxy"})},
         ask=BROWSERS),
    case("kde-bare-path-script", "a bare file path as the script is not fetched",
         dict(ENV_PROXY, **KDE_ENV),
         {"home/.config/kioslaverc": kioslaverc({"ProxyType": "2", "Proxy Config Script": "@ROOT@/root/proxy.pac"}),
          "root/proxy.pac": PAC},
         ask=BROWSERS),
    case("kde-script-url", "a script URL",
         dict(ENV_PROXY, **KDE_ENV),
         {"home/.config/kioslaverc": kioslaverc({"ProxyType": "2", "Proxy Config Script": "http://wpad/proxy.pac"})},
         urls=(HTTP, "http://other.example/"), ask=BROWSERS),
    case("kde-wpad", "ProxyType=3: automatic discovery",
         dict(ENV_PROXY, **KDE_ENV), {"home/.config/kioslaverc": kioslaverc({"ProxyType": "3"})}, ask=BROWSERS),
    case("kde-cascade-defaults", "kdedefaults in $XDG_CONFIG_DIRS under the user's file",
         dict(ENV_PROXY, XDG_CONFIG_DIRS="@ROOT@/home/.config/kdedefaults:/etc/xdg", **KDE_ENV),
         {"home/.config/kdedefaults/kioslaverc": kioslaverc({"ProxyType": "1",
                                                            "httpProxy": "http://kdef.corp.example:3128"}),
          "home/.config/kioslaverc": kioslaverc({"NoProxyFor": "a.corp.example"})},
         urls=(HTTP, "http://a.corp.example/"), ask=BROWSERS),
    case("kde-none-gnome-keyfile", "Firefox reads GSettings even in a KDE session",
         dict(ENV_PROXY, **KDE_ENV),
         {"home/.config/kioslaverc": kioslaverc({"ProxyType": "0"}),
          KEYFILE: gnome("manual", {"http": ("gp.corp.example", 3128)})},
         ask=BROWSERS),
]

# More cases the readings turned on.
CASES += [
    case("env-https-proxy", "https:// proxies: Chromium drops the scheme, Firefox takes http:// only, curl speaks TLS",
         {"https_proxy": "https://env.corp.example:3129", "http_proxy": "https://env.corp.example"}),
    case("gnome-env-socks-all", "Firefox: an environment it cannot use hands over to GSettings",
         dict(GNOME_ENV, all_proxy="socks5://socks.corp.example:1086"),
         {KEYFILE: gnome("manual", {"http": ("gp.corp.example", 3128)})}, ask=BROWSERS),
    case("gnome-auto-file-url", "a file:// script URL",
         dict(ENV_PROXY, **GNOME_ENV),
         {KEYFILE: gnome("auto", autoconfig_url="file://@ROOT@/root/proxy.pac"), "root/proxy.pac": PAC},
         ask=BROWSERS),
]

# The desktop cases again without proxy variables: Firefox reads the
# environment before GSettings, so only these show what it makes of GSettings.
_TWINS = ("gnome-http-only", "gnome-socks-fallback", "gnome-socks-only", "gnome-ignore-hosts", "gnome-port-0",
          "gnome-https-own", "gnome-auto-no-url", "gnome-none", "gnome-auto-bare-path", "kde-manual",
          "kde-none-gnome-keyfile")
for _c in [c for c in CASES if c["name"] in _TWINS]:
    _env = {k: v for k, v in _c["env"].items() if k not in ENV_PROXY}
    CASES.append(case(_c["name"] + "-no-env", _c["rule"] + " (no proxy variables)", _env, _c["files"], _c["urls"],
                      _c["ask"]))

# Edges of the desktops' and browsers' own rules.
CASES += [
    case("env-loopback", "loopback destinations with a proxy set",
         {"http_proxy": "http://env.corp.example:3128"},
         urls=("http://localhost:8080/", "http://127.0.0.1:8080/", "http://sub.localhost:8080/")),
    case("mate-keyfile", "MATE keeps GNOME's settings: does the browser read them there",
         dict(ENV_PROXY, XDG_CURRENT_DESKTOP="MATE", GSETTINGS_BACKEND="keyfile",
              XDG_CONFIG_HOME="@ROOT@/home/.config"),
         {KEYFILE: gnome("manual", {"http": ("gp.corp.example", 3128)})}, ask=BROWSERS),
    case("kde-xdg-config-home", "kioslaverc under $XDG_CONFIG_HOME, not ~/.config",
         dict(ENV_PROXY, XDG_CURRENT_DESKTOP="KDE", KDE_SESSION_VERSION="5", XDG_CONFIG_HOME="@ROOT@/home/xdg"),
         {"home/xdg/kioslaverc": kioslaverc({"ProxyType": "1", "httpProxy": "http://khome.corp.example:3128"}),
          "home/.config/kioslaverc": kioslaverc({"ProxyType": "1", "httpProxy": "http://kconfig.corp.example:3128"})},
         ask=BROWSERS),
    case("kde-no-group", "a kioslaverc without [Proxy Settings]",
         dict(ENV_PROXY, **KDE_ENV), {"home/.config/kioslaverc": "[General]\nfoo=1\n"}, ask=BROWSERS),
    case("kde-reversed", "ReversedException: only the listed hosts use the proxy",
         dict(ENV_PROXY, **KDE_ENV),
         {"home/.config/kioslaverc": kioslaverc({"ProxyType": "1", "httpProxy": "http://kp.corp.example:3128",
                                                 "NoProxyFor": "a.corp.example", "ReversedException": "true"})},
         urls=("http://a.corp.example/", "http://other.example/"), ask=BROWSERS),
]

# Which sessions' GSettings each browser reads.
for _desktop in ("X-Cinnamon", "Budgie:GNOME", "ubuntu:GNOME", "Unity", "XFCE", "Pantheon"):
    CASES.append(case("session-" + _desktop.replace(":", "-").lower(), "XDG_CURRENT_DESKTOP=" + _desktop,
                      dict(ENV_PROXY, XDG_CURRENT_DESKTOP=_desktop, GSETTINGS_BACKEND="keyfile",
                           XDG_CONFIG_HOME="@ROOT@/home/.config"),
                      {KEYFILE: gnome("manual", {"http": ("gp.corp.example", 3128)})}, urls=(HTTP,), ask=("chromium",)))

CASES += [
    case("gnome-auto-missing-script", "a script that cannot be fetched: the browsers connect directly",
         dict(GNOME_ENV), {KEYFILE: gnome("auto", autoconfig_url="http://wpad/missing.pac")}, ask=BROWSERS),
    case("env-auto-proxy-missing", "auto_proxy naming a script that cannot be fetched",
         {"auto_proxy": "http://wpad/missing.pac"}, ask=("chromium",)),
]

# Forms people write.
CASES += [
    case("env-trailing-slash-and-case", "http_proxy with a trailing slash, NO_PROXY in upper case, names in any case",
         {"http_proxy": "http://Env.Corp.Example:3128/", "https_proxy": "http://env.corp.example:3128/",
          "NO_PROXY": ".Corp.Example,A.Example."},
         urls=("http://a.corp.example/", "http://a.example/", "https://www.example.com/")),
    case("env-no-proxy-ipv6", "no_proxy with IPv6 literals and blocks",
         {"http_proxy": "http://env.corp.example:3128", "no_proxy": "::1,2001:db8::/32,[2001:db9::1]"},
         urls=("http://[2001:db8::5]/", "http://[2001:db9::1]/", "http://[2001:dba::1]/")),
    case("gnome-host-with-scheme", "a GNOME host field written with a scheme and a user",
         dict(GNOME_ENV), {KEYFILE: gnome("manual", {"http": ("http://user:pw@gp.corp.example", 3128)})},
         urls=(HTTP,), ask=BROWSERS),
    case("gnome-ignore-hosts-forms", "ignore-hosts with a port, <local> and an upper-case name",
         dict(GNOME_ENV),
         {KEYFILE: gnome("manual", {"http": ("gp.corp.example", 3128)},
                         ignore_hosts=["build.example:8080", "<local>", "A.Corp.Example"])},
         urls=("http://build.example:8080/", "http://build.example/", "http://intranet/", "http://a.corp.example/"),
         ask=BROWSERS),
    case("kde-no-proxy-forms", "NoProxyFor with '*.', an address block and <local>",
         dict(ENV_PROXY, **KDE_ENV),
         {"home/.config/kioslaverc": kioslaverc({"ProxyType": "1", "httpProxy": "http://kp.corp.example:3128",
                                                 "NoProxyFor": "*.corp.example,10.0.0.0/8,<local>"})},
         urls=("http://a.corp.example/", "http://10.1.2.3/", "http://intranet/", "http://other.example/"),
         ask=BROWSERS),
    case("kde-socks-and-scheme", "a SOCKS proxy and a scheme in httpProxy",
         dict(ENV_PROXY, **KDE_ENV),
         {"home/.config/kioslaverc": kioslaverc({"ProxyType": "1", "httpProxy": "socks5://kp.corp.example:3128",
                                                 "socksProxy": "socks://gs.corp.example:1080"})},
         urls=(HTTP, HTTPS), ask=BROWSERS),
]
