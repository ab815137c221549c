#!/usr/bin/env python3
"""The Linux desktop's own settings through `waypost detect` and `--all`,
end to end: GNOME (GSettings' keyfile backend), KDE (kioslaverc), the
environment as curl reads it, and the mimeapps.list files that name the
default browser. Each case is a fake home and root holding the files as the
desktops write them, and the answer and exit code the command gives.

usage: desktop_detect_test.py WAYPOST SOURCE_DIR
"""
import json
import os
import sys
import unittest

import private_net
from fake_desktop import FakeDesktop

WAYPOST = None
SOURCE = None

# Set in every case that is not about the environment: an answer naming it
# means the desktop's settings were passed over.
ENV_PROXY = {"http_proxy": "http://env.corp.example:3128", "https_proxy": "http://env.corp.example:3128"}

# A script that answers a list, so that --all shows the whole of it.
SCRIPT = """function FindProxyForURL(url, host) {
  if (dnsDomainIs(host, ".corp.example"))
    return "DIRECT";
  return "PROXY script.corp.example:8080; SOCKS5 socks.corp.example:1080; DIRECT";
}
"""
SCRIPT_LIST = "PROXY script.corp.example:8080\nSOCKS5 socks.corp.example:1080\nDIRECT"

# Auto-discovery asks for the host "wpad": those cases run in a network of
# their own (private_net), where "wpad" is 127.0.0.1 and the machine's
# resolver is never asked.


def gvariant(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, list):
        return "[" + ", ".join(gvariant(v) for v in value) + "]"
    return f"'{value}'"


def gnome(mode, children=None, **keys):
    """org.gnome.system.proxy as GSettings' keyfile backend writes it;
    `children` maps "http", "https", "ftp", "socks" to (host, port)."""
    lines = ["[system/proxy]", f"mode='{mode}'"]
    lines += [f"{name.replace('_', '-')}={gvariant(value)}" for name, value in keys.items()]
    for child, (host, port) in (children or {}).items():
        lines += ["", f"[system/proxy/{child}]", f"host={gvariant(host)}", f"port={port}"]
    return "\n".join(lines) + "\n"


def kioslaverc(values, before=""):
    """kioslaverc as System Settings writes it: keys sorted, after any other
    groups (`before`)."""
    lines = [before + "[Proxy Settings]"] + [f"{k}={v}" for k, v in sorted(values.items())]
    return "\n".join(lines) + "\n"


def mimeapps(handler):
    return ("[Default Applications]\n"
            f"x-scheme-handler/http={handler}\nx-scheme-handler/https={handler}\n")


KEYFILE = "home/.config/glib-2.0/settings/keyfile"
GNOME_ENV = dict(ENV_PROXY, XDG_CURRENT_DESKTOP="GNOME", GSETTINGS_BACKEND="keyfile",
                 XDG_CONFIG_HOME="@ROOT@/home/.config")
GNOME_MANUAL = gnome("manual", {"http": ("proxy.corp.example", 3128), "ftp": ("ftp-gw.corp.example", 2121)},
                     ignore_hosts=["localhost", "127.0.0.0/8", "::1", "10.0.0.0/8", "*.corp.example",
                                   "build.example:8080"])
GNOME_HTTPS = {"http": ("proxy.corp.example", 3128), "https": ("secure.corp.example", 3129)}
GNOME_SOCKS = {"socks": ("socks.corp.example", 1080)}

# name, files, extra environment, URL, (detect's answer, exit), (--all's lines, exit) or None
GNOME_CASES = [
    ("manual: the http proxy", {KEYFILE: GNOME_MANUAL}, {}, "http://www.example.com/",
     ("PROXY proxy.corp.example:3128", 0), None),
    ("manual: https without its own proxy takes the http one", {KEYFILE: GNOME_MANUAL}, {},
     "https://www.example.com/", ("PROXY proxy.corp.example:3128", 0), ("PROXY proxy.corp.example:3128", 0)),
    ("manual: ftp's own proxy", {KEYFILE: GNOME_MANUAL}, {}, "ftp://files.example.com/pub/",
     ("PROXY ftp-gw.corp.example:2121", 0), None),
    ("ignore-hosts: *.corp.example, a subdomain", {KEYFILE: GNOME_MANUAL}, {}, "https://wiki.corp.example/",
     ("DIRECT", 0), ("DIRECT", 0)),
    ("ignore-hosts: *.corp.example, the domain itself", {KEYFILE: GNOME_MANUAL}, {}, "http://corp.example/",
     ("DIRECT", 0), None),
    ("ignore-hosts: *.corp.example is no substring match", {KEYFILE: GNOME_MANUAL}, {},
     "http://corp.example.org/", ("PROXY proxy.corp.example:3128", 0), None),
    ("ignore-hosts: inside the CIDR block", {KEYFILE: GNOME_MANUAL}, {}, "http://10.20.30.40:8080/",
     ("DIRECT", 0), None),
    ("ignore-hosts: outside the CIDR block", {KEYFILE: GNOME_MANUAL}, {}, "http://11.20.30.40:8080/",
     ("PROXY proxy.corp.example:3128", 0), None),
    ("ignore-hosts: host:port, that port", {KEYFILE: GNOME_MANUAL}, {}, "http://build.example:8080/",
     ("DIRECT", 0), None),
    ("ignore-hosts: host:port, another port", {KEYFILE: GNOME_MANUAL}, {}, "http://build.example/",
     ("PROXY proxy.corp.example:3128", 0), None),
    ("https's own proxy", {KEYFILE: gnome("manual", GNOME_HTTPS)}, {}, "https://www.example.com/",
     ("PROXY secure.corp.example:3129", 0), None),
    ("use-same-proxy (the default): ftp takes the http proxy", {KEYFILE: gnome("manual", GNOME_HTTPS)}, {},
     "ftp://files.example.com/", ("PROXY proxy.corp.example:3128", 0), None),
    ("use-same-proxy=false: ftp without a proxy is direct",
     {KEYFILE: gnome("manual", GNOME_HTTPS, use_same_proxy=False)}, {}, "ftp://files.example.com/",
     ("DIRECT", 0), ("DIRECT", 0)),
    ("use-same-proxy=false: ftp without a proxy takes the socks one",
     {KEYFILE: gnome("manual", dict(GNOME_HTTPS, **GNOME_SOCKS), use_same_proxy=False)}, {},
     "ftp://files.example.com/", ("UNDETERMINED", 3), ("SOCKS5 socks.corp.example:1080", 0)),
    ("SOCKS only: undetermined, the list names it", {KEYFILE: gnome("manual", GNOME_SOCKS)}, {},
     "http://www.example.com/", ("UNDETERMINED", 3), ("SOCKS5 socks.corp.example:1080", 0)),
    ("a host written as a URL", {KEYFILE: gnome("manual", {"http": ("http://proxy.corp.example", 3128)})}, {},
     "http://www.example.com/", ("PROXY proxy.corp.example:3128", 0), None),
    ("a host without a port is no proxy", {KEYFILE: gnome("manual", {"http": ("proxy.corp.example", 0)})}, {},
     "http://www.example.com/", ("DIRECT", 0), None),
    ("auto: the script at a file:// autoconfig-url",
     {KEYFILE: gnome("auto", autoconfig_url="file://@ROOT@/etc/proxy.pac"), "etc/proxy.pac": SCRIPT}, {},
     "http://www.example.com/", ("PROXY script.corp.example:8080", 0), (SCRIPT_LIST, 0)),
    ("auto: the script says direct",
     {KEYFILE: gnome("auto", autoconfig_url="file://@ROOT@/etc/proxy.pac"), "etc/proxy.pac": SCRIPT}, {},
     "http://wiki.corp.example/", ("DIRECT", 0), ("DIRECT", 0)),
    ("auto: an autoconfig-url that is a bare path",
     {KEYFILE: gnome("auto", autoconfig_url="@ROOT@/etc/proxy.pac"), "etc/proxy.pac": SCRIPT}, {},
     "http://www.example.com/", ("PROXY script.corp.example:8080", 0), None),
    ("auto: a script that is missing: direct, as libproxy and the browsers go",
     {KEYFILE: gnome("auto", autoconfig_url="file://@ROOT@/etc/missing.pac")}, {}, "http://www.example.com/",
     ("DIRECT", 0), ("DIRECT", 0)),
    ("none: direct, the environment unread", {KEYFILE: gnome("none", GNOME_HTTPS)}, {}, "http://www.example.com/",
     ("DIRECT", 0), ("DIRECT", 0)),
    ("never set up: GSettings' default mode is none", {}, {}, "http://www.example.com/", ("DIRECT", 0), None),
    ("a GNOME session named among others", {KEYFILE: GNOME_MANUAL}, {"XDG_CURRENT_DESKTOP": "ubuntu:GNOME"},
     "http://www.example.com/", ("PROXY proxy.corp.example:3128", 0), None),
    ("Cinnamon reads GNOME's settings", {KEYFILE: GNOME_MANUAL}, {"XDG_CURRENT_DESKTOP": "X-Cinnamon"},
     "http://www.example.com/", ("PROXY proxy.corp.example:3128", 0), None),
    ("another desktop: the environment", {KEYFILE: GNOME_MANUAL}, {"XDG_CURRENT_DESKTOP": "XFCE"},
     "http://www.example.com/", ("PROXY env.corp.example:3128", 0), None),
]

KIOSLAVERC = "home/.config/kioslaverc"
KDE_ENV = dict(ENV_PROXY, XDG_CURRENT_DESKTOP="KDE")
KDE_MANUAL = kioslaverc({"ProxyType": 1, "httpProxy": "http://proxy.corp.example:3128",
                         "httpsProxy": "http://secure.corp.example:3129", "ftpProxy": "http://ftp-gw.corp.example:2121",
                         "socksProxy": "", "NoProxyFor": "localhost,127.0.0.0/8,.corp.example",
                         "ReversedException": "false", "Proxy Config Script": "", "AuthMode": 0},
                        before="[Cookie Policy]\nCookieGlobalAdvice=Accept\n\n")
# KDE 4 wrote "host port".
KDE4_MANUAL = kioslaverc({"ProxyType": 1, "httpProxy": "proxy.corp.example 8080", "httpsProxy": "",
                          "socksProxy": "socks.corp.example 1080", "NoProxyFor": ".corp.example"})
KDE_REVERSED = kioslaverc({"ProxyType": 1, "httpProxy": "http://proxy.corp.example:3128",
                           "httpsProxy": "http://proxy.corp.example:3128",
                           "NoProxyFor": ".partner.example,203.0.113.0/24", "ReversedException": "true"})
KDE_FROM_ENV = kioslaverc({"ProxyType": 4, "httpProxy": "CORP_HTTP", "httpsProxy": "HTTPS_PROXY",
                           "ftpProxy": "ftp_proxy", "socksProxy": "", "NoProxyFor": "CORP_NO_PROXY"})
KDE_SCRIPT = {KIOSLAVERC: kioslaverc({"ProxyType": 2, "Proxy Config Script": "@ROOT@/etc/proxy/corp.pac"}),
              "etc/proxy/corp.pac": SCRIPT}

KDE_CASES = [
    ("type 0: direct, the environment unread",
     {KIOSLAVERC: kioslaverc({"ProxyType": 0, "httpProxy": "http://proxy.corp.example:3128"})}, {},
     "http://www.example.com/", ("DIRECT", 0), ("DIRECT", 0)),
    ("type 1: http", {KIOSLAVERC: KDE_MANUAL}, {}, "http://www.example.com/",
     ("PROXY proxy.corp.example:3128", 0), None),
    ("type 1: https", {KIOSLAVERC: KDE_MANUAL}, {}, "https://www.example.com/",
     ("PROXY secure.corp.example:3129", 0), ("PROXY secure.corp.example:3129", 0)),
    ("type 1: ftp", {KIOSLAVERC: KDE_MANUAL}, {}, "ftp://files.example.com/", ("PROXY ftp-gw.corp.example:2121", 0),
     None),
    ("NoProxyFor: a listed domain goes direct", {KIOSLAVERC: KDE_MANUAL}, {}, "http://wiki.corp.example/",
     ("DIRECT", 0), ("DIRECT", 0)),
    ("NoProxyFor: a listed block goes direct", {KIOSLAVERC: KDE_MANUAL}, {}, "http://127.0.0.1:8080/",
     ("DIRECT", 0), None),
    ("type 1, KDE 4's 'host port'", {KIOSLAVERC: KDE4_MANUAL}, {}, "http://www.example.com/",
     ("PROXY proxy.corp.example:8080", 0), None),
    ("type 1, KDE 4's 'host port': the socks proxy for https", {KIOSLAVERC: KDE4_MANUAL}, {},
     "https://www.example.com/", ("UNDETERMINED", 3), ("SOCKS5 socks.corp.example:1080", 0)),
    ("type 1, 'http://host port'",
     {KIOSLAVERC: kioslaverc({"ProxyType": 1, "httpProxy": "http://proxy.corp.example 8080"})}, {},
     "http://www.example.com/", ("PROXY proxy.corp.example:8080", 0), None),
    ("type 1, SOCKS only", {KIOSLAVERC: kioslaverc({"ProxyType": 1, "socksProxy": "socks.corp.example:1080"})}, {},
     "http://www.example.com/", ("UNDETERMINED", 3), ("SOCKS5 socks.corp.example:1080", 0)),
    ("ReversedException: a listed domain uses the proxy", {KIOSLAVERC: KDE_REVERSED}, {},
     "https://www.partner.example/", ("PROXY proxy.corp.example:3128", 0), None),
    ("ReversedException: a listed block uses the proxy", {KIOSLAVERC: KDE_REVERSED}, {}, "http://203.0.113.7/",
     ("PROXY proxy.corp.example:3128", 0), None),
    ("ReversedException: the rest goes direct", {KIOSLAVERC: KDE_REVERSED}, {}, "http://www.example.com/",
     ("DIRECT", 0), ("DIRECT", 0)),
    ("type 2: a bare path to the script", KDE_SCRIPT, {}, "http://www.example.com/",
     ("PROXY script.corp.example:8080", 0), (SCRIPT_LIST, 0)),
    ("type 2: the script says direct", KDE_SCRIPT, {}, "http://wiki.corp.example/", ("DIRECT", 0), None),
    ("type 2: a file:// URL",
     {KIOSLAVERC: kioslaverc({"ProxyType": 2, "Proxy Config Script": "file://@ROOT@/etc/proxy/corp.pac"}),
      "etc/proxy/corp.pac": SCRIPT}, {}, "http://www.example.com/", ("PROXY script.corp.example:8080", 0), None),
    ("type 4: the variables it names",
     {KIOSLAVERC: KDE_FROM_ENV}, {"CORP_HTTP": "http://named.corp.example:3128", "CORP_NO_PROXY": ".corp.example"},
     "http://www.example.com/", ("PROXY named.corp.example:3128", 0), None),
    ("type 4: an upper-case name is read as named",
     {KIOSLAVERC: KDE_FROM_ENV}, {"HTTPS_PROXY": "http://upper.corp.example:3129"}, "https://www.example.com/",
     ("PROXY upper.corp.example:3129", 0), None),
    ("type 4: NoProxyFor through its variable",
     {KIOSLAVERC: KDE_FROM_ENV}, {"CORP_HTTP": "http://named.corp.example:3128", "CORP_NO_PROXY": ".corp.example"},
     "http://wiki.corp.example/", ("DIRECT", 0), None),
    ("type 4: a variable that is not set", {KIOSLAVERC: KDE_FROM_ENV}, {}, "http://www.example.com/",
     ("DIRECT", 0), None),
    ("KDE 4's folder when Plasma's has no file",
     {"home/.kde4/share/config/kioslaverc": KDE4_MANUAL}, {}, "http://www.example.com/",
     ("PROXY proxy.corp.example:8080", 0), None),
    ("Plasma's file before KDE 4's",
     {KIOSLAVERC: KDE_MANUAL, "home/.kde4/share/config/kioslaverc": KDE4_MANUAL}, {}, "http://www.example.com/",
     ("PROXY proxy.corp.example:3128", 0), None),
    ("the distribution's file in /etc/xdg",
     {"root/etc/xdg/kioslaverc": KDE4_MANUAL}, {}, "http://www.example.com/", ("PROXY proxy.corp.example:8080", 0),
     None),
    ("a kioslaverc without [Proxy Settings] is passed over",
     {KIOSLAVERC: "[Cookie Policy]\nCookieGlobalAdvice=Accept\n", "root/etc/xdg/kioslaverc": KDE4_MANUAL}, {},
     "http://www.example.com/", ("PROXY proxy.corp.example:8080", 0), None),
    ("no kioslaverc: the environment", {}, {}, "http://www.example.com/", ("PROXY env.corp.example:3128", 0), None),
]

CORP = "http://proxy.corp.example:3128"
ENVIRONMENT_CASES = [
    ("http_proxy", {}, {"http_proxy": CORP}, "http://www.example.com/", ("PROXY proxy.corp.example:3128", 0), None),
    ("without a scheme", {}, {"http_proxy": "proxy.corp.example:3128"}, "http://www.example.com/",
     ("PROXY proxy.corp.example:3128", 0), None),
    ("HTTP_PROXY in upper case is ignored", {}, {"HTTP_PROXY": CORP}, "http://www.example.com/", ("DIRECT", 0),
     None),
    ("http_proxy does not serve https", {}, {"http_proxy": CORP}, "https://www.example.com/", ("DIRECT", 0), None),
    ("https_proxy", {}, {"http_proxy": CORP, "https_proxy": "http://secure.corp.example:3129"},
     "https://www.example.com/", ("PROXY secure.corp.example:3129", 0), None),
    ("HTTPS_PROXY in upper case counts", {}, {"HTTPS_PROXY": "http://secure.corp.example:3129"},
     "https://www.example.com/", ("PROXY secure.corp.example:3129", 0), None),
    ("lower case wins", {}, {"https_proxy": "http://lower.corp.example:3129",
                             "HTTPS_PROXY": "http://upper.corp.example:3129"},
     "https://www.example.com/", ("PROXY lower.corp.example:3129", 0), None),
    ("ftp_proxy", {}, {"ftp_proxy": "http://ftp-gw.corp.example:2121"}, "ftp://files.example.com/",
     ("PROXY ftp-gw.corp.example:2121", 0), None),
    ("all_proxy for a scheme without its own", {}, {"http_proxy": CORP, "all_proxy": "http://all.corp.example:8080"},
     "https://www.example.com/", ("PROXY all.corp.example:8080", 0), None),
    ("ALL_PROXY in upper case counts", {}, {"ALL_PROXY": "http://all.corp.example:8080"}, "http://www.example.com/",
     ("PROXY all.corp.example:8080", 0), None),
    ("an empty http_proxy is unset: all_proxy", {}, {"http_proxy": "", "all_proxy": "http://all.corp.example:8080"},
     "http://www.example.com/", ("PROXY all.corp.example:8080", 0), None),
    ("an empty https_proxy is unset: HTTPS_PROXY", {},
     {"https_proxy": "", "HTTPS_PROXY": "http://upper.corp.example:3129"}, "https://www.example.com/",
     ("PROXY upper.corp.example:3129", 0), None),
    ("an empty no_proxy is unset: NO_PROXY", {}, {"http_proxy": CORP, "no_proxy": "", "NO_PROXY": ".corp.example"},
     "http://wiki.corp.example/", ("DIRECT", 0), None),
    ("no_proxy example.com: the domain", {}, {"http_proxy": CORP, "no_proxy": "example.com"},
     "http://example.com/", ("DIRECT", 0), None),
    ("no_proxy example.com: a subdomain", {}, {"http_proxy": CORP, "no_proxy": "example.com"},
     "http://www.example.com/", ("DIRECT", 0), None),
    ("no_proxy example.com: not nonexample.com", {}, {"http_proxy": CORP, "no_proxy": "example.com"},
     "http://nonexample.com/", ("PROXY proxy.corp.example:3128", 0), None),
    ("no_proxy .example.com: the domain", {}, {"http_proxy": CORP, "no_proxy": ".example.com"},
     "http://example.com/", ("DIRECT", 0), None),
    ("no_proxy .example.com: a subdomain", {}, {"http_proxy": CORP, "no_proxy": ".example.com"},
     "http://www.example.com/", ("DIRECT", 0), None),
    ("no_proxy .example.com: not nonexample.com", {}, {"http_proxy": CORP, "no_proxy": ".example.com"},
     "http://nonexample.com/", ("PROXY proxy.corp.example:3128", 0), None),
    ("no_proxy in upper case, names in any case", {}, {"http_proxy": CORP, "NO_PROXY": "Example.COM"},
     "http://WWW.example.com/", ("DIRECT", 0), None),
    ("no_proxy *", {}, {"http_proxy": CORP, "all_proxy": "socks5://socks.corp.example", "no_proxy": "*"},
     "https://www.example.com/", ("DIRECT", 0), ("DIRECT", 0)),
    # curl's no_proxy has no ports: "host:port" matches no host at all.
    ("no_proxy host:port, that port", {}, {"http_proxy": CORP, "no_proxy": "build.example:8080"},
     "http://build.example:8080/", ("PROXY proxy.corp.example:3128", 0), None),
    ("no_proxy host:port, another port", {}, {"http_proxy": CORP, "no_proxy": "build.example:8080"},
     "http://build.example/", ("PROXY proxy.corp.example:3128", 0), None),
    ("no_proxy CIDR: inside", {}, {"http_proxy": CORP, "no_proxy": "localhost, 192.168.0.0/16"},
     "http://192.168.10.20/", ("DIRECT", 0), None),
    ("no_proxy CIDR: outside", {}, {"http_proxy": CORP, "no_proxy": "localhost, 192.168.0.0/16"},
     "http://192.169.10.20/", ("PROXY proxy.corp.example:3128", 0), None),
    ("no_proxy CIDR: a name is never resolved", {}, {"http_proxy": CORP, "no_proxy": "192.168.0.0/16"},
     "http://printer.lan/", ("PROXY proxy.corp.example:3128", 0), None),
    ("no_proxy ::1: an IPv6 literal URL", {}, {"http_proxy": CORP, "no_proxy": ".corp.example,::1"},
     "http://[::1]:8080/", ("DIRECT", 0), None),
    ("an IPv6 proxy is printed in brackets", {}, {"http_proxy": "http://[2001:db8::3]:3128"},
     "http://www.example.com/", ("PROXY [2001:db8::3]:3128", 0), ("PROXY [2001:db8::3]:3128", 0)),
    ("no_proxy IPv6 block: inside", {}, {"http_proxy": CORP, "no_proxy": "2001:db8::/32"},
     "http://[2001:db8:5::1]/", ("DIRECT", 0), None),
    ("no_proxy IPv6 block: outside", {}, {"http_proxy": CORP, "no_proxy": "2001:db8::/32"},
     "http://[2001:db9::1]/", ("PROXY proxy.corp.example:3128", 0), None),
    ("all_proxy socks5h://: SOCKS only", {}, {"all_proxy": "socks5h://socks.corp.example:1080"},
     "http://www.example.com/", ("UNDETERMINED", 3), ("SOCKS5 socks.corp.example:1080", 0)),
    ("socks5:// without a port: 1080", {}, {"all_proxy": "socks5://socks.corp.example"},
     "http://www.example.com/", ("UNDETERMINED", 3), ("SOCKS5 socks.corp.example:1080", 0)),
    ("http_proxy socks4://", {}, {"http_proxy": "socks4://socks.corp.example:1081"}, "http://www.example.com/",
     ("UNDETERMINED", 3), ("SOCKS4 socks.corp.example:1081", 0)),
    # GetProxy's callers speak plain HTTP to the proxy: not one spoken to over TLS.
    ("https_proxy https://: a proxy spoken to over TLS", {}, {"https_proxy": "https://secure.corp.example:8443"},
     "https://www.example.com/", ("UNDETERMINED", 3), ("HTTPS secure.corp.example:8443", 0)),
    # curl refuses the transfer rather than take all_proxy instead.
    ("a proxy of an unknown scheme fails", {},
     {"http_proxy": "gopher://proxy.corp.example:70", "all_proxy": "http://all.corp.example:8080"},
     "http://www.example.com/", ("UNDETERMINED", 3), None),
    ("nothing set", {}, {}, "http://www.example.com/", ("DIRECT", 0), ("DIRECT", 0)),
]

# Every browser answers differently, so the answer says which one the
# mimeapps.list files named.
BROWSERS = {
    "home/.mozilla/firefox/profiles.ini":
        "[Profile0]\nName=default-release\nIsRelative=1\nPath=a1b2c3d4.default-release\nDefault=1\n\n"
        "[General]\nStartWithLastProfile=1\nVersion=2\n",
    "home/.mozilla/firefox/a1b2c3d4.default-release/prefs.js":
        '// Mozilla User Preferences\n\nuser_pref("network.proxy.http", "firefox.corp.example");\n'
        'user_pref("network.proxy.http_port", 3128);\nuser_pref("network.proxy.type", 1);\n',
    "root/etc/chromium/policies/managed/proxy.json":
        '{"ProxySettings": {"ProxyMode": "fixed_servers", "ProxyServer": "chromium.corp.example:3128"}}',
}
FIREFOX = ("PROXY firefox.corp.example:3128", 0)
CHROMIUM = ("PROXY chromium.corp.example:3128", 0)
SYSTEM = ("PROXY env.corp.example:3128", 0)
DESKTOP_ENV = dict(ENV_PROXY, XDG_CURRENT_DESKTOP="XFCE")


# The folders of the lookup, in its order.
U = "home/.config/"                      # XDG_CONFIG_HOME
S = "root/etc/xdg/"                      # XDG_CONFIG_DIRS
UD = "home/.local/share/applications/"   # XDG_DATA_HOME
SD = "root/usr/share/applications/"      # XDG_DATA_DIRS
FF = "firefox.desktop"
CR = "chromium.desktop"
ONLY_HTTPS_CR = "[Default Applications]\nx-scheme-handler/https=chromium.desktop\n"
ONLY_HTTP_FF = "[Default Applications]\nx-scheme-handler/http=firefox.desktop\n"

# name, {path: handler or the file's text}, extra environment, the browser that answers
DEFAULT_BROWSER_ROWS = [
    ("the user's mimeapps.list", {U + "mimeapps.list": FF}, {}, FIREFOX),
    ("the desktop's own list before mimeapps.list", {U + "xfce-mimeapps.list": CR, U + "mimeapps.list": FF}, {},
     CHROMIUM),
    ("another desktop's list is not read", {U + "kde-mimeapps.list": CR, U + "mimeapps.list": FF}, {}, FIREFOX),
    ("each desktop of the session, in order",
     {U + "gnome-mimeapps.list": FF, U + "ubuntu-mimeapps.list": CR},
     {"XDG_CURRENT_DESKTOP": "ubuntu:GNOME", "GSETTINGS_BACKEND": "memory"}, CHROMIUM),
    ("the user's config before XDG_CONFIG_DIRS", {U + "mimeapps.list": FF, S + "mimeapps.list": CR}, {}, FIREFOX),
    ("the folders' order before the desktop's list", {U + "mimeapps.list": FF, S + "xfce-mimeapps.list": CR}, {},
     FIREFOX),
    ("XDG_CONFIG_DIRS before the user's data", {S + "mimeapps.list": CR, UD + "mimeapps.list": FF}, {}, CHROMIUM),
    ("the user's data before XDG_DATA_DIRS", {UD + "mimeapps.list": FF, SD + "mimeapps.list": CR}, {}, FIREFOX),
    ("XDG_DATA_DIRS alone", {SD + "mimeapps.list": CR}, {}, CHROMIUM),
    ("XDG_CONFIG_HOME replaces ~/.config", {"config/mimeapps.list": CR, U + "mimeapps.list": FF},
     {"XDG_CONFIG_HOME": "@ROOT@/config"}, CHROMIUM),
    ("XDG_CONFIG_DIRS in its order", {S + "xdg-corp/mimeapps.list": CR, S + "mimeapps.list": FF},
     {"XDG_CONFIG_DIRS": "/etc/xdg/xdg-corp:/etc/xdg"}, CHROMIUM),
    ("XDG_DATA_DIRS in its order",
     {"root/opt/corp/share/applications/mimeapps.list": FF, SD + "mimeapps.list": CR},
     {"XDG_DATA_DIRS": "/opt/corp/share:/usr/share"}, FIREFOX),
    ("a list that names no browser is passed over",
     {U + "mimeapps.list": "[Default Applications]\ninode/directory=org.gnome.Nautilus.desktop\n",
      S + "mimeapps.list": CR}, {}, CHROMIUM),
    ("x-scheme-handler/http in any file before https",
     {U + "mimeapps.list": ONLY_HTTPS_CR, SD + "mimeapps.list": ONLY_HTTP_FF}, {}, FIREFOX),
    ("https alone names the browser", {U + "mimeapps.list": ONLY_HTTPS_CR}, {}, CHROMIUM),
    ("Added Associations make no default",
     {U + "mimeapps.list": "[Added Associations]\nx-scheme-handler/http=firefox.desktop;\n"}, {}, SYSTEM),
    ("the first of a list of handlers",
     {U + "mimeapps.list": "[Default Applications]\nx-scheme-handler/http=chromium.desktop;firefox.desktop;\n"},
     {}, CHROMIUM),
    ("Firefox ESR", {U + "mimeapps.list": "firefox-esr.desktop"}, {}, FIREFOX),
    ("Chromium's Flatpak", {U + "mimeapps.list": "org.chromium.Chromium.desktop"}, {}, CHROMIUM),
    ("another browser: the system settings", {U + "mimeapps.list": "org.gnome.Epiphany.desktop"}, {}, SYSTEM),
    ("no list at all: the system settings", {}, {}, SYSTEM),
]
DEFAULT_BROWSER_CASES = [
    (name, {**BROWSERS, **{path: mimeapps(text) if text.endswith(".desktop") else text
                           for path, text in lists.items()}},
     env, "http://www.example.com/", answer, None)
    for name, lists, env, answer in DEFAULT_BROWSER_ROWS
]


class DesktopDetectTest(unittest.TestCase):
    def check(self, cases, base_env):
        for name, files, env, url, answer, whole in cases:
            with FakeDesktop(WAYPOST, files, {**base_env, **env}) as desk:
                for args, expected in ((("detect", url), answer), (("detect", "--all", url), whole)):
                    if expected is None:
                        continue
                    with self.subTest(name, args=" ".join(args[:-1])):
                        done = desk.run(*args)
                        got = (done.stdout.decode("utf-8", "replace").strip(), done.returncode)
                        why = ""
                        if got != expected:
                            why = (done.stderr + desk.run("-v", *args).stderr).decode("utf-8", "replace")
                        self.assertEqual(got, expected, why)

    def test_gnome(self):
        self.check(GNOME_CASES, GNOME_ENV)

    def test_kde(self):
        self.check(KDE_CASES, KDE_ENV)

    def test_environment(self):
        self.check(ENVIRONMENT_CASES, {})

    def test_default_browser(self):
        self.check(DEFAULT_BROWSER_CASES, DESKTOP_ENV)

    def narrated(self, files, env, url):
        with FakeDesktop(WAYPOST, files, env) as desk:
            done = desk.run("-v", "detect", url)
            return done.stderr.decode("utf-8", "replace").replace(desk.scratch, "@ROOT@")

    def test_steps_are_narrated(self):
        # Which source decides and why, which file or key set a value, and why
        # the URL goes direct.
        lines = self.narrated({KEYFILE: GNOME_MANUAL}, GNOME_ENV, "http://wiki.corp.example/")
        self.assertIn("desktop 'GNOME': using the GNOME settings", lines)
        self.assertIn("org.gnome.system.proxy mode='manual'", lines)
        self.assertIn("ignore-hosts=[localhost, 127.0.0.0/8, ::1, 10.0.0.0/8, *.corp.example, build.example:8080]",
                      lines)
        self.assertIn("wiki.corp.example goes direct (*.corp.example)", lines)

        lines = self.narrated({KIOSLAVERC: KDE_REVERSED}, KDE_ENV, "http://www.example.com/")
        self.assertIn("DetectKdeSettings: using @ROOT@/" + KIOSLAVERC, lines)
        self.assertIn("NoProxyFor='.partner.example,203.0.113.0/24'", lines)
        self.assertIn("www.example.com goes direct (no entry of the reversed list)", lines)

        # The script's location once, as the readers of the browsers give it.
        lines = self.narrated(KDE_SCRIPT, KDE_ENV, "http://www.example.com/")
        self.assertIn("Proxy Type: proxy auto configuration (pac)", lines)
        self.assertEqual(lines.count("pac url: file://@ROOT@/etc/proxy/corp.pac\n"), 1, lines)

        lines = self.narrated({}, KDE_ENV, "http://www.example.com/")
        self.assertIn("no KDE settings (no kioslaverc with [Proxy Settings]): using the environment", lines)
        self.assertIn("http_proxy='http://env.corp.example:3128'", lines)

        lines = self.narrated({KEYFILE: gnome("manual", GNOME_SOCKS)}, GNOME_ENV, "http://www.example.com/")
        self.assertIn("only a SOCKS proxy is set (SOCKS5 socks.corp.example:1080)", lines)

        lines = self.narrated({**BROWSERS, U + "xfce-mimeapps.list": mimeapps("chromium.desktop")}, DESKTOP_ENV,
                              "http://www.example.com/")
        self.assertIn("@ROOT@/home/.config/xfce-mimeapps.list names chromium.desktop for x-scheme-handler/http "
                      "(Chromium)", lines)


    @unittest.skipIf(private_net.unavailable(), f"no private network here: {private_net.unavailable()}")
    def test_auto_discovery(self):
        # GNOME "auto" without a URL and KDE's type 3 ask for http://wpad/wpad.dat:
        # with nothing there the answer is direct, with a script its answer.
        for name, files, env in (("GNOME auto without a URL", {KEYFILE: gnome("auto", autoconfig_url="")}, GNOME_ENV),
                                 ("KDE type 3", {KIOSLAVERC: kioslaverc({"ProxyType": 3})}, KDE_ENV)):
            for serve, answer, whole in ((None, "DIRECT", "DIRECT"),
                                         ({"wpad.dat": SCRIPT}, "PROXY script.corp.example:8080", SCRIPT_LIST)):
                with FakeDesktop(WAYPOST, files, env) as desk:
                    for args, expected in ((("detect",), answer), (("detect", "--all"), whole)):
                        with self.subTest(name, served=serve is not None, args=args):
                            done = desk.run_private(*args, "http://www.example.com/", serve=serve)
                            got = (done.stdout.decode("utf-8", "replace").strip(), done.returncode)
                            self.assertEqual(got, (expected, 0), done.stderr.decode("utf-8", "replace"))
                    with self.subTest(name, served=serve is not None, args="-v"):
                        done = desk.run_private("-v", "detect", "http://www.example.com/", serve=serve)
                        self.assertIn(b"WPAD: looking for http://wpad/wpad.dat", done.stderr)

    def test_a_failure_says_why_with_and_without_all(self):
        files = {KEYFILE: gnome("auto", autoconfig_url="file://@ROOT@/etc/missing.pac")}
        with FakeDesktop(WAYPOST, files, GNOME_ENV) as desk:
            for args in (("detect",), ("detect", "--all")):
                with self.subTest(args=args):
                    # The failure on standard error, and what the browser does.
                    done = desk.run(*args, "http://www.example.com/")
                    self.assertEqual(done.returncode, 0)
                    self.assertEqual(done.stdout, b"DIRECT\n")
                    self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                    self.assertIn(b"Error detecting proxy (-99): ", done.stderr)
                    self.assertIn(desk.expand("@ROOT@/etc/missing.pac").encode(), done.stderr)
                    self.assertIn(b"; the script failed; the browser connects directly", done.stderr)
            done = desk.run("detect", "--all", "--json", "http://www.example.com/")
            self.assertEqual(done.returncode, 0)
            self.assertIn("missing.pac", json.loads(done.stdout)["meaning"])
            self.assertEqual(json.loads(done.stdout)["list"], ["DIRECT"])

    def test_proxy_passwords_stay_out_of_the_diagnostics(self):
        for files, env in (({}, {"http_proxy": "http://alice:s3cret@proxy.corp.example:3128"}),
                           ({KIOSLAVERC: kioslaverc({"ProxyType": 1,
                                                     "httpProxy": "http://alice:s3cret@proxy.corp.example:3128"})},
                            {"XDG_CURRENT_DESKTOP": "KDE"}),
                           ({KEYFILE: gnome("manual", {"http": ("alice:s3cret@proxy.corp.example", 3128)})},
                            GNOME_ENV)):
            with self.subTest(env=env), FakeDesktop(WAYPOST, files, env) as desk:
                done = desk.run("-v", "detect", "http://www.example.com/")
                self.assertEqual(done.stdout.strip(), b"PROXY proxy.corp.example:3128")
                self.assertIn(b"proxy.corp.example:3128", done.stderr)
                self.assertNotIn(b"s3cret", done.stderr)


if __name__ == "__main__":
    WAYPOST = os.path.abspath(sys.argv[1])
    SOURCE = sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
