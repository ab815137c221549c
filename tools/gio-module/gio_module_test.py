#!/usr/bin/env python3
"""GIO's resolver "waypost" as real clients use it: a GLib C program
(gio_lookup.c) and a gjs script (gio_lookup.js, SpiderMonkey in the process)
ask g_proxy_resolver_lookup, synchronously and asynchronously, with the
built module in GIO_EXTRA_MODULES, in a fake home and root: the environment,
GNOME (GSettings' keyfile backend), KDE (kioslaverc), and a proxy script
served on loopback. Then which resolver GIO picks by priority alone.

usage: gio_module_test.py GIO_LOOKUP GIO_LOOKUP_JS MODULE_DIR SOURCE_DIR [--no-gjs]
"""
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading

gio_lookup, gio_lookup_js, module_dir, source_dir = sys.argv[1:5]
use_gjs = "--no-gjs" not in sys.argv[5:] and shutil.which("gjs") is not None

SCRIPT = """function FindProxyForURL(url, host) {
  if (dnsDomainIs(host, ".intranet.test")) return "DIRECT";
  return "PROXY script-proxy.corp.test:8080; SOCKS5 socks.corp.test:1080; DIRECT";
}
"""


class ScriptServer(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = SCRIPT.encode() if self.path == "/proxy.pac" else b""
        self.send_response(200 if body else 404)
        self.send_header("Content-Type", "application/x-ns-proxy-autoconfig")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), ScriptServer)
threading.Thread(target=server.serve_forever, daemon=True).start()
PAC_URL = f"http://127.0.0.1:{server.server_address[1]}/proxy.pac"


def gnome(mode, **values):
    lines = ["[system/proxy]", f"mode='{mode}'"]
    if "autoconfig" in values:
        lines.append(f"autoconfig-url='{values['autoconfig']}'")
    if "http" in values:
        host, port = values["http"]
        lines += ["", "[system/proxy/http]", f"host='{host}'", f"port={port}"]
    return "\n".join(lines) + "\n"


KEYFILE = "home/.config/glib-2.0/settings/keyfile"
GNOME_ENV = {"XDG_CURRENT_DESKTOP": "GNOME", "GSETTINGS_BACKEND": "keyfile", "XDG_CONFIG_HOME": "@ROOT@/home/.config"}
KDE_MANUAL = "[Proxy Settings]\nProxyType=1\nhttpProxy=http://kde-proxy.corp.test 8080\nhttpsProxy=http://kde-proxy.corp.test 8080\n"

# name, files, environment, URL, answer (the URIs, space-separated)
CASES = [
    ("environment", {}, {"http_proxy": "http://env-proxy.corp.test:3128"}, "http://www.example.com/",
     "http://env-proxy.corp.test:3128"),
    ("environment, no_proxy", {}, {"http_proxy": "http://env-proxy.corp.test:3128", "no_proxy": ".example.com"},
     "http://www.example.com/", "direct://"),
    ("GNOME manual", {KEYFILE: gnome("manual", http=("gnome-proxy.corp.test", 3128))}, GNOME_ENV,
     "http://www.example.com/", "http://gnome-proxy.corp.test:3128"),
    ("KDE manual", {"home/.config/kioslaverc": KDE_MANUAL}, {"XDG_CURRENT_DESKTOP": "KDE"}, "http://www.example.com/",
     "http://kde-proxy.corp.test:8080"),
    ("script on loopback", {KEYFILE: gnome("auto", autoconfig=PAC_URL)}, GNOME_ENV, "http://www.example.com/",
     "http://script-proxy.corp.test:8080 socks5://socks.corp.test:1080 direct://"),
    ("script on loopback, direct", {KEYFILE: gnome("auto", autoconfig=PAC_URL)}, GNOME_ENV,
     "http://wiki.intranet.test/", "direct://"),
]

# Which resolver GIO takes when none is named: below GNOME's own, above
# libproxy's and the environment's. name, environment, the resolver's type
PRIORITY_CASES = [
    ("GNOME keeps its own resolver", {"XDG_CURRENT_DESKTOP": "GNOME"}, "GProxyResolverGnome"),
    ("elsewhere Waypost's", {"XDG_CURRENT_DESKTOP": "KDE"}, "WaypostProxyResolver"),
]

KEPT = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "QUORIN_INSTALL", "WAYPOST_ENGINE_CACHE_DIR")


def environment(scratch, extra, choose=True):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.path.join(scratch, "home"),
           "WAYPOST_SYSROOT": os.path.join(scratch, "root"), "TMPDIR": scratch, "GSETTINGS_BACKEND": "memory",
           "GIO_EXTRA_MODULES": module_dir}
    if choose:
        env["GIO_USE_PROXY_RESOLVER"] = "waypost"
    for name in KEPT:
        if name in os.environ:
            env[name] = os.environ[name]
    env.update({k: v.replace("@ROOT@", scratch) for k, v in extra.items()})
    if "ASAN_OPTIONS" in env:
        # GLib's worker thread, which ran the asynchronous lookup, is still
        # there at exit, and the engine leaves the script context of a
        # running thread to the exiting process: not a leak to report here
        # (capi_resolver_test joins its threads and checks for leaks).
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    return env


def scratch_tree(files):
    folder = tempfile.mkdtemp()
    for path, text in files.items():
        full = os.path.join(folder, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text.replace("@ROOT@", folder))
    for sub in ("home", "root"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    return folder


def clients():
    yield "C", [gio_lookup]
    if use_gjs:
        yield "gjs", ["gjs", gio_lookup_js]


failures = 0
for name, files, extra, url, answer in CASES:
    for client, command in clients():
        folder = scratch_tree(files)
        try:
            done = subprocess.run(command + [url], capture_output=True, text=True, timeout=60,
                                  env=environment(folder, extra))
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        expected = ["WaypostProxyResolver", answer, answer]
        lines = done.stdout.splitlines()
        if done.returncode != 0 or lines != expected:
            failures += 1
            print(f"FAIL {name} ({client}): exit {done.returncode}, printed {lines}, expected {expected}\n"
                  f"{done.stderr}")
        else:
            print(f"ok   {name} ({client}): {answer}")

for name, extra, resolver_type in PRIORITY_CASES:
    folder = scratch_tree({})
    try:
        done = subprocess.run([gio_lookup], capture_output=True, text=True, timeout=60,
                              env=environment(folder, extra, choose=False))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    got = done.stdout.splitlines()[:1]
    if got != [resolver_type]:
        failures += 1
        print(f"FAIL {name}: resolver {got}, expected {resolver_type}\n{done.stderr}")
    else:
        print(f"ok   {name}: {resolver_type}")

if not use_gjs:
    print("(gjs rows skipped)")
sys.exit(1 if failures else 0)
