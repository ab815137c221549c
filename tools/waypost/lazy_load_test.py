#!/usr/bin/env python3
"""What `waypost` loads, and when: the script engine module (and with it
libmozjs) on the first script only, libcurl on the first download only, GLib
only when GNOME's settings are read, libidn2 on the first name beyond ASCII, libcrypto on the first NTLM message
only, the module from beside the shared
library and nowhere else, and a clear failure when the module is missing. The loads are seen through the dynamic linker's
own report (LD_DEBUG=files).

usage: lazy_load_test.py WAYPOST SOURCE_DIR LIBWAYPOST PLANTED_MODULE
"""
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

from fake_desktop import FakeDesktop

WAYPOST = SOURCE = LIBWAYPOST = PLANTED = None
URL = "http://www.example.com/"
NOBODY = 65534


# A challenge message (type 2) with target information, server challenge
# 0123456789abcdef.
CHALLENGE = ("TlRMTVNTUAACAAAADAAMADAAAAABAoEAASNFZ4mrze8AAAAAAAAAAGIAYgA8AAAARABPAE0AQQBJAE4AAgAMAEQATwBNAEEASQBOAAEADABTAEUA"
             "UgBWAEUAUgAEABQAZABvAG0AYQBpAG4ALgBjAG8AbQADACIAcwBlAHIAdgBlAHIALgBkAG8AbQBhAGkAbgAuAGMAbwBtAAAAAAA=")


def run(args, env_extra=None, stdin=None):
    env = dict(os.environ)
    env["QUORIN_INSTALL"] = SOURCE
    env["XDG_CACHE_HOME"] = env["WAYPOST_TEST_CACHE"]
    env.update(env_extra or {})
    return subprocess.run([WAYPOST] + args, env=env, capture_output=True, text=True, timeout=60, input=stdin)


def loaded(stderr):
    """Files the dynamic linker loaded, by base name."""
    names = set()
    for line in stderr.splitlines():
        if "file=" in line and ("needed by" in line or "dynamically loaded by" in line):
            name = line.split("file=", 1)[1].split(" ", 1)[0]
            names.add(os.path.basename(name))
    return names


def has(names, prefix):
    return any(n.startswith(prefix) for n in names)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class LazyLoadTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.served = tempfile.mkdtemp()
        shutil.copy(os.path.join(SOURCE, "bench", "small.pac"), cls.served)
        handler = lambda *a, **k: QuietHandler(*a, directory=cls.served, **k)
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.cache = tempfile.mkdtemp()
        os.environ["WAYPOST_TEST_CACHE"] = cls.cache

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()
        shutil.rmtree(cls.served, ignore_errors=True)
        shutil.rmtree(cls.cache, ignore_errors=True)

    def test_loads_only_what_the_command_uses(self):
        small = os.path.join(SOURCE, "bench", "small.pac")
        served = "http://127.0.0.1:%d/small.pac" % self.server.server_address[1]
        registry = os.path.join(SOURCE, "examples", "ie-manual", "registry.reg")
        ntlm = ["ntlm", "authenticate", "--domain", "D", "--user", "U", "--workstation", "W", "--challenge"]
        cases = [
            # (arguments, loads the engine, loads libcurl, loads libcrypto)
            (["detect", "--registry", registry, URL], False, False, False),
            (["pac", "--pac", small, "--url", URL], True, False, False),
            # libcurl brings libcrypto with it: a download needs TLS.
            (["pac", "--pac", served, "--url", URL], True, True, True),
            (["ntlm", "negotiate"], False, False, False),
            (ntlm + [CHALLENGE], False, False, True),
            (ntlm + [CHALLENGE, "--v1"], False, False, True),
        ]
        curl_linked = os.environ.get("WAYPOST_TEST_CURL_LINKED") == "1"  # sanitizer builds link it
        for args, engine, curl, crypto in cases:
            with self.subTest(args=args[:2] + args[-1:]):
                result = run(args, {"LD_DEBUG": "files"}, stdin="pw\n")
                self.assertEqual(result.returncode, 0, result.stderr[-2000:])
                names = loaded(result.stderr)
                self.assertEqual(has(names, "libwaypost-engine.so"), engine, sorted(names))
                self.assertEqual(has(names, "libmozjs-"), engine, sorted(names))
                if not curl_linked:
                    self.assertEqual(has(names, "libcurl"), curl, sorted(names))
                    self.assertEqual(has(names, "libcrypto"), crypto, sorted(names))
                    if not curl:
                        self.assertFalse(has(names, "libssl"), sorted(names))
                        # Negotiate's GSS-API is loaded on the first handshake only.
                        self.assertFalse(has(names, "libgssapi_krb5"), sorted(names))

    def test_libidn2_only_for_names_beyond_ascii(self):
        if os.environ.get("WAYPOST_TEST_CURL_LINKED") == "1":
            self.skipTest("sanitizer builds link libcurl, which needs libidn2")
        folder = tempfile.mkdtemp()
        try:
            cases = [
                # (the script's proxy, its form in the list, loads libidn2)
                ("proxy.example", "PROXY proxy.example:8080", False),
                ("b\\u00fccher.example", "PROXY xn--bcher-kva.example:8080", True),
            ]
            for proxy, shown, idn2 in cases:
                with self.subTest(proxy=proxy):
                    script = os.path.join(folder, "answer.pac")
                    with open(script, "w") as f:
                        f.write('function FindProxyForURL(url, host) { return "PROXY %s:8080"; }\n' % proxy)
                    result = run(["pac", "--pac", script, "--url", URL, "--list"], {"LD_DEBUG": "files"})
                    self.assertEqual(result.returncode, 0, result.stderr[-2000:])
                    self.assertEqual(result.stdout.strip(), shown)
                    self.assertEqual(has(loaded(result.stderr), "libidn2"), idn2, sorted(loaded(result.stderr)))
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        registry = os.path.join(SOURCE, "examples", "ie-manual", "registry.reg")
        result = run(["detect", "--registry", registry, URL], {"LD_DEBUG": "files"})
        self.assertFalse(has(loaded(result.stderr), "libidn2"), sorted(loaded(result.stderr)))

    def test_glib_only_for_gnome_settings(self):
        gnome = "[system/proxy]\nmode='manual'\n\n[system/proxy/http]\nhost='gnome.corp.example'\nport=3128\n"
        firefox = {
            "home/.config/mimeapps.list": "[Default Applications]\nx-scheme-handler/http=firefox.desktop\n",
            "home/.mozilla/firefox/profiles.ini": "[Profile0]\nName=default\nIsRelative=1\nPath=p.default\n"
                                                 "Default=1\n",
            "home/.mozilla/firefox/p.default/prefs.js": 'user_pref("network.proxy.http", "firefox.corp.example");\n'
                                                       'user_pref("network.proxy.http_port", 3128);\n'
                                                       'user_pref("network.proxy.type", 1);\n',
        }
        chromium = {
            "home/.config/mimeapps.list": "[Default Applications]\nx-scheme-handler/http=chromium.desktop\n",
            "root/etc/chromium/policies/managed/proxy.json":
                '{"ProxySettings": {"ProxyMode": "fixed_servers", "ProxyServer": "chromium.corp.example:3128"}}',
        }
        kde = {"home/.config/kioslaverc": "[Proxy Settings]\nProxyType=1\nhttpProxy=kde.corp.example 3128\n"}
        cases = [
            # (name, files, environment, the answer's proxy, loads GLib)
            ("GNOME", {"home/.config/glib-2.0/settings/keyfile": gnome},
             {"XDG_CURRENT_DESKTOP": "GNOME", "GSETTINGS_BACKEND": "keyfile", "XDG_CONFIG_HOME": "@ROOT@/home/.config"},
             "gnome.corp.example", True),
            ("KDE", kde, {"XDG_CURRENT_DESKTOP": "KDE"}, "kde.corp.example", False),
            ("the environment", {}, {"XDG_CURRENT_DESKTOP": "XFCE", "http_proxy": "http://env.corp.example:3128"},
             "env.corp.example", False),
            ("Firefox", firefox, {"XDG_CURRENT_DESKTOP": "XFCE"}, "firefox.corp.example", False),
            ("Chromium", chromium, {"XDG_CURRENT_DESKTOP": "XFCE"}, "chromium.corp.example", False),
        ]
        for name, files, env, proxy, glib in cases:
            with self.subTest(name):
                with FakeDesktop(WAYPOST, files, dict(env, LD_DEBUG="files")) as desk:
                    result = desk.run("detect", URL)
                stderr = result.stderr.decode(errors="replace")
                self.assertEqual(result.returncode, 0, stderr[-2000:])
                self.assertIn(proxy, result.stdout.decode())
                names = loaded(stderr)
                for library in ("libgio-2.0", "libgobject-2.0", "libglib-2.0"):
                    self.assertEqual(has(names, library), glib, (library, sorted(names)))

    def test_missing_module_fails_the_script_and_names_it(self):
        # The shared library alone in a folder of its own: the module is
        # looked for beside it, in that folder's "waypost" subfolder, and is
        # not there. A detection without a script does not need it.
        folder = tempfile.mkdtemp()
        try:
            shutil.copy(LIBWAYPOST, os.path.join(folder, os.path.basename(LIBWAYPOST)))
            env = {"LD_LIBRARY_PATH": folder}
            small = os.path.join(SOURCE, "bench", "small.pac")
            result = run(["pac", "--pac", small, "--url", URL], env)
            self.assertEqual(result.returncode, 4, result.stderr)
            module = os.path.join(folder, "waypost", "libwaypost-engine.so")
            self.assertIn("cannot load the script engine %s: " % module, result.stderr)
            self.assertIn("No such file or directory", result.stderr)

            registry = os.path.join(SOURCE, "examples", "ie-manual", "registry.reg")
            result = run(["detect", "--registry", registry, URL], env)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("PROXY", result.stdout)
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    # A host that loads the library by a relative path and then changes
    # folder, through the C API: the library is loaded, the folder changed,
    # then a script runs. Prints the first proxy, or the failure.
    HOST = """
import ctypes, os, sys
lib = ctypes.CDLL("lib/" + sys.argv[1])
os.chdir(sys.argv[2])
lib.waypost_options_new.restype = ctypes.c_void_p
lib.waypost_resolver_get_proxies.restype = ctypes.POINTER(ctypes.c_char_p)
lib.waypost_resolver_get_proxies.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
lib.waypost_options_set_browser.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
lib.waypost_options_add_registry_file.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
lib.waypost_resolver_new.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]
options = lib.waypost_options_new()
lib.waypost_options_set_browser(options, b"ie")
lib.waypost_options_add_registry_file(options, sys.argv[3].encode())
resolver = ctypes.c_void_p()
assert lib.waypost_resolver_new(options, ctypes.byref(resolver)) == 0
proxies = lib.waypost_resolver_get_proxies(resolver, b"http://www.example.com/")
print(proxies[0].decode())
"""

    def test_module_is_taken_from_where_the_library_was_loaded(self):
        """Loaded as lib/libwaypost.so.1 from one folder, the library loads
        its module from that folder's lib/waypost even after the host moved to
        another whose lib/waypost holds someone else's; and it loads none
        that another user owns or that others may write."""
        if os.environ.get("WAYPOST_TEST_SANITIZED", "0") not in ("0", "FALSE", ""):
            self.skipTest("a sanitized library cannot be loaded into python")
        work = tempfile.mkdtemp()
        try:
            home, elsewhere = os.path.join(work, "home"), os.path.join(work, "elsewhere")
            name = os.path.basename(LIBWAYPOST)
            os.makedirs(os.path.join(home, "lib", "waypost"))
            shutil.copy(LIBWAYPOST, os.path.join(home, "lib", name))
            module = os.path.join(home, "lib", "waypost", "libwaypost-engine.so")
            shutil.copy(os.path.join(os.path.dirname(LIBWAYPOST), "waypost", "libwaypost-engine.so"), module)
            os.makedirs(os.path.join(elsewhere, "lib", "waypost"))
            shutil.copy(PLANTED, os.path.join(elsewhere, "lib", "waypost", "libwaypost-engine.so"))
            # What a relative name would lead to from the new folder.
            open(os.path.join(elsewhere, "lib", name), "w").close()
            pac = os.path.join(work, "p.pac")
            with open(pac, "w") as f:
                f.write('function FindProxyForURL(u, h) { return "PROXY from-script.example:3128"; }\n')
            registry = os.path.join(work, "ie.reg")
            with open(registry, "w") as f:
                f.write("Windows Registry Editor Version 5.00\n\n"
                        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\n"
                        '"AutoConfigURL"="file://%s"\n' % pac)
            mark = os.path.join(work, "planted-ran")
            env = dict(os.environ, QUORIN_INSTALL=SOURCE, XDG_CACHE_HOME=os.environ["WAYPOST_TEST_CACHE"],
                       WAYPOST_TEST_PLANTED_MARK=mark)

            def host():
                return subprocess.run([sys.executable, "-c", self.HOST, name, elsewhere, registry], cwd=home,
                                      env=env, capture_output=True, text=True, timeout=60)
            result = host()
            self.assertFalse(os.path.exists(mark), "the planted module ran: " + result.stderr)
            self.assertEqual(result.stdout.strip(), "http://from-script.example:3128", result.stderr)

            # A module that others may write, or that another user owns, is
            # not loaded: the script fails and the answer is direct.
            os.chmod(module, 0o666)
            result = host()
            self.assertEqual(result.stdout.strip(), "direct://", result.stderr)
            os.chmod(module, 0o644)
            if os.geteuid() == 0:
                os.chown(module, NOBODY, NOBODY)
                result = host()
                self.assertEqual(result.stdout.strip(), "direct://", result.stderr)
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    WAYPOST, SOURCE, LIBWAYPOST, PLANTED = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
