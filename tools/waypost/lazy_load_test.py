#!/usr/bin/env python3
"""What `waypost` loads, and when: the script engine module (and with it
libmozjs) on the first script only, libcurl on the first download only, GLib
only when GNOME's settings are read, libcrypto on the first NTLM message
only, the module from beside the shared
library and nowhere else, and a clear failure when the module is missing. The loads are seen through the dynamic linker's
own report (LD_DEBUG=files).

usage: lazy_load_test.py WAYPOST SOURCE_DIR LIBWAYPOST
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

WAYPOST = SOURCE = LIBWAYPOST = None
URL = "http://www.example.com/"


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
            self.assertIn("cannot open shared object file", result.stderr)

            registry = os.path.join(SOURCE, "examples", "ie-manual", "registry.reg")
            result = run(["detect", "--registry", registry, URL], env)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("PROXY", result.stdout)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    WAYPOST, SOURCE, LIBWAYPOST = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=sys.argv[:1], verbosity=2)
