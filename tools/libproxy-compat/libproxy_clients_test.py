#!/usr/bin/env python3
"""libproxy's own clients over Waypost's libproxy.so.1, loaded through
LD_LIBRARY_PATH as a user would choose it: Debian's `proxy` tool (URLs as
arguments and on standard input), python3-libproxy (ctypes) and
glib-networking's libproxy module in a GLib program (gio_lookup, which also
looks up from a second thread). The settings are ones the system's libproxy
0.4.18 answers "direct://" for (KDE without kreadconfig5, a script served on
loopback), so an answer shows whose library spoke.

usage: libproxy_clients_test.py LIBRARY_DIR GIO_LOOKUP [--sanitized]
"""
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading

library_dir, gio_lookup = sys.argv[1:3]
# Programs built without the sanitizers cannot load a library built with them.
sanitized = "--sanitized" in sys.argv[3:]

SCRIPT = b"""function FindProxyForURL(url, host) {
  return "PROXY script-proxy.corp.test:8080; DIRECT";
}
"""


class ScriptServer(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", str(len(SCRIPT)))
        self.end_headers()
        self.wfile.write(SCRIPT)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), ScriptServer)
threading.Thread(target=server.serve_forever, daemon=True).start()
PAC_URL = f"http://127.0.0.1:{server.server_address[1]}/proxy.pac"

KDE = {"XDG_CURRENT_DESKTOP": "KDE"}
# name, kioslaverc, URL, the URIs
CASES = [
    ("KDE manual", "ProxyType=1\nhttpProxy=http://kde-proxy.corp.test 8080\n", "http://www.example.com/",
     ["http://kde-proxy.corp.test:8080"]),
    ("KDE manual, bypassed", "ProxyType=1\nhttpProxy=http://kde-proxy.corp.test 8080\nNoProxyFor=.example.com\n",
     "http://www.example.com/", ["direct://"]),
    ("KDE script on loopback", f"ProxyType=2\nProxy Config Script={PAC_URL}\n", "http://www.example.com/",
     ["http://script-proxy.corp.test:8080", "direct://"]),
]

PYTHON = ("import sys, libproxy\n"
          "print(' '.join(libproxy.ProxyFactory().getProxies(sys.argv[1])))\n")
KEPT = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "QUORIN_INSTALL", "WAYPOST_ENGINE_CACHE_DIR")


def clients(url):
    """name, command, standard input, lines expected per answer"""
    if not sanitized:
        yield "proxy URL", ["proxy", url], None, 1
        yield "proxy < URL", ["proxy"], url + "\n", 1
        # Debian's python3-libproxy is a module of the system's interpreter.
        yield "python3-libproxy", ["/usr/bin/python3", "-c", PYTHON, url], None, 1
    # Its resolver's type, then a synchronous and an asynchronous answer.
    yield "glib-networking", [gio_lookup, url], None, 2


failures = 0
for name, kioslaverc, url, uris in CASES:
    for client, command, stdin, answers in clients(url):
        scratch = tempfile.mkdtemp()
        try:
            os.makedirs(os.path.join(scratch, "home/.config"))
            os.makedirs(os.path.join(scratch, "root"))
            with open(os.path.join(scratch, "home/.config/kioslaverc"), "w") as f:
                f.write("[Proxy Settings]\n" + kioslaverc)
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.path.join(scratch, "home"),
                   "WAYPOST_SYSROOT": os.path.join(scratch, "root"), "TMPDIR": scratch,
                   "GSETTINGS_BACKEND": "memory", "LD_LIBRARY_PATH": library_dir,
                   "GIO_USE_PROXY_RESOLVER": "libproxy", **KDE}
            env.update({k: os.environ[k] for k in KEPT if k in os.environ})
            if "ASAN_OPTIONS" in env:
                env["ASAN_OPTIONS"] += ":detect_leaks=0"  # GLib's worker thread outlives main
            done = subprocess.run(command, input=stdin, capture_output=True, text=True, timeout=60, env=env)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        expected = [" ".join(uris)] * answers
        lines = done.stdout.splitlines()
        if client == "glib-networking":
            expected = ["GLibproxyResolver"] + expected
        if done.returncode != 0 or lines != expected:
            failures += 1
            print(f"FAIL {name} ({client}): exit {done.returncode}, printed {lines}, expected {expected}\n"
                  f"{done.stderr}")
        else:
            print(f"ok   {name} ({client}): {lines[-1]}")
sys.exit(1 if failures else 0)
