#!/usr/bin/env python3
"""Firefox and Chromium through `waypost detect`, end to end: each case is a
fake home and a fake root written as the browsers and administrators write
them, the desktop's default browser naming the browser, and the answer the
command prints.

usage: browser_detect_test.py WAYPOST SOURCE_DIR
"""
import json
import os
import sys
import unittest

from fake_desktop import FakeDesktop

WAYPOST = None
SOURCE = None

FIREFOX = "firefox.desktop"
SNAP_FIREFOX = "firefox_firefox.desktop"
CHROMIUM = "chromium.desktop"
CHROME = "google-chrome.desktop"


def mimeapps(handler):
    return ("[Default Applications]\n"
            f"x-scheme-handler/http={handler}\nx-scheme-handler/https={handler}\n")


def profiles_ini(*sections, version=True):
    text = "\n".join(sections)
    if version:
        text += "\n[General]\nStartWithLastProfile=1\nVersion=2\n"
    return text


def profile(n, path, default=False, relative=True, name=None):
    return (f"[Profile{n}]\nName={name or path.split('.')[-1]}\nIsRelative={1 if relative else 0}\n"
            f"Path={path}\n" + ("Default=1\n" if default else ""))


def install(path, locked=True):
    return f"[Install4F96D1932A9F858E]\nDefault={path}\n" + ("Locked=1\n" if locked else "")


def prefs(**values):
    lines = ["// Mozilla User Preferences", ""]
    for key, value in sorted(values.items()):
        name = "network.proxy." + key
        shown = f'"{value}"' if isinstance(value, str) else str(value).lower()
        lines.append(f'user_pref("{name}", {shown});')
    return "\n".join(lines) + "\n"


MANUAL = dict(type=1, http="proxy.corp.example", http_port=3128, ssl="secure.corp.example", ssl_port=8443,
              no_proxies_on=".corp.example, 10.0.0.0/8")
FF = "home/.mozilla/firefox"

# Each case: files (path under the scratch tree -> text), extra environment,
# the detect arguments, the printed answer and the exit code.
FIREFOX_CASES = [
    ("install's locked default wins over Default=1",
     {FF + "/profiles.ini": profiles_ini(install("b.release"), profile(0, "a.default", default=True),
                                          profile(1, "b.release")),
      FF + "/a.default/prefs.js": prefs(type=0),
      FF + "/b.release/prefs.js": prefs(**MANUAL)},
     {}, ["http://www.example.com/"], "PROXY proxy.corp.example:3128", 0),
    ("Default=1 without an install section",
     {FF + "/profiles.ini": profiles_ini(profile(0, "a.default", default=True), profile(1, "b.release")),
      FF + "/a.default/prefs.js": prefs(**MANUAL),
      FF + "/b.release/prefs.js": prefs(type=0)},
     {}, ["http://www.example.com/"], "PROXY proxy.corp.example:3128", 0),
    ("the only profile that is not the developer edition's",
     {FF + "/profiles.ini": profiles_ini(profile(0, "d.dev-edition-default", name="dev-edition-default"),
                                          profile(1, "b.release")),
      FF + "/d.dev-edition-default/prefs.js": prefs(type=0),
      FF + "/b.release/prefs.js": prefs(**MANUAL)},
     {}, ["https://www.example.com/"], "PROXY secure.corp.example:8443", 0),
    ("an absolute profile path",
     {FF + "/profiles.ini": profiles_ini(profile(0, "@ROOT@/elsewhere/p.default", default=True, relative=False)),
      "elsewhere/p.default/prefs.js": prefs(**MANUAL)},
     {}, ["http://www.example.com/"], "PROXY proxy.corp.example:3128", 0),
    ("installs.ini when profiles.ini has no version",
     {FF + "/profiles.ini": profiles_ini(profile(0, "a.default", default=True), profile(1, "b.release"),
                                          version=False),
      FF + "/installs.ini": "[4F96D1932A9F858E]\nDefault=b.release\nLocked=1\n",
      FF + "/a.default/prefs.js": prefs(type=0),
      FF + "/b.release/prefs.js": prefs(**MANUAL)},
     {}, ["http://www.example.com/"], "PROXY proxy.corp.example:3128", 0),
    ("the Snap's root when the Snap is the default browser",
     {FF + "/profiles.ini": profiles_ini(profile(0, "a.default", default=True)),
      FF + "/a.default/prefs.js": prefs(type=0),
      "home/snap/firefox/common/.mozilla/firefox/profiles.ini": profiles_ini(profile(0, "s.default", default=True)),
      "home/snap/firefox/common/.mozilla/firefox/s.default/prefs.js": prefs(**MANUAL),
      "home/.config/mimeapps.list": mimeapps(SNAP_FIREFOX)},
     {}, ["http://www.example.com/"], "PROXY proxy.corp.example:3128", 0),
    ("user.js over prefs.js",
     {FF + "/profiles.ini": profiles_ini(profile(0, "a.default", default=True)),
      FF + "/a.default/prefs.js": prefs(**MANUAL),
      FF + "/a.default/user.js": 'user_pref("network.proxy.http", "override.corp.example");\n'},
     {}, ["http://www.example.com/"], "PROXY override.corp.example:3128", 0),
    ("a locked policy over the user's values",
     {FF + "/profiles.ini": profiles_ini(profile(0, "a.default", default=True)),
      FF + "/a.default/prefs.js": prefs(**MANUAL),
      "root/etc/firefox/policies/policies.json":
          '{"policies": {"Proxy": {"Mode": "manual", "Locked": true, "HTTPProxy": "policy.corp.example:8000"}}}'},
     {}, ["http://www.example.com/"], "PROXY policy.corp.example:8000", 0),
    ("an unlocked policy only supplies defaults",
     {FF + "/profiles.ini": profiles_ini(profile(0, "a.default", default=True)),
      FF + "/a.default/prefs.js": prefs(**MANUAL),
      "root/etc/firefox/policies/policies.json":
          '{"policies": {"Proxy": {"Mode": "none"}}}'},
     {}, ["http://www.example.com/"], "PROXY proxy.corp.example:3128", 0),
    ("type 0 is direct",
     {FF + "/profiles.ini": profiles_ini(profile(0, "a.default", default=True)),
      FF + "/a.default/prefs.js": prefs(type=0, http="proxy.corp.example", http_port=3128)},
     {"http_proxy": "http://env.corp.example:3128"}, ["http://www.example.com/"], "DIRECT", 0),
    ("type 2 runs the script",
     {FF + "/profiles.ini": profiles_ini(profile(0, "a.default", default=True)),
      FF + "/a.default/prefs.js": prefs(type=2, autoconfig_url="file://@ROOT@/proxy.pac"),
      "proxy.pac": 'function FindProxyForURL(u, h) { return "PROXY script.corp.example:8080; DIRECT"; }\n'},
     {}, ["http://www.example.com/"], "PROXY script.corp.example:8080", 0),
    ("type 5 (and no type) hands over to the system settings",
     {FF + "/profiles.ini": profiles_ini(profile(0, "a.default", default=True)),
      FF + "/a.default/prefs.js": prefs(http="ignored.corp.example", http_port=3128)},
     {"http_proxy": "http://env.corp.example:3128"}, ["http://www.example.com/"], "PROXY env.corp.example:3128", 0),
    ("no_proxies_on: a domain suffix",
     {FF + "/profiles.ini": profiles_ini(profile(0, "a.default", default=True)),
      FF + "/a.default/prefs.js": prefs(**MANUAL)},
     {}, ["http://wiki.corp.example/"], "DIRECT", 0),
    ("no_proxies_on: a CIDR block",
     {FF + "/profiles.ini": profiles_ini(profile(0, "a.default", default=True)),
      FF + "/a.default/prefs.js": prefs(**MANUAL)},
     {}, ["http://10.20.30.40:8080/"], "DIRECT", 0),
    ("loopback is never proxied",
     {FF + "/profiles.ini": profiles_ini(profile(0, "a.default", default=True)),
      FF + "/a.default/prefs.js": prefs(type=1, http="proxy.corp.example", http_port=3128)},
     {}, ["http://localhost:8080/"], "DIRECT", 0),
    ("type 2: no_proxies_on holds before the script",
     {FF + "/profiles.ini": profiles_ini(profile(0, "a.default", default=True)),
      FF + "/a.default/prefs.js": prefs(type=2, autoconfig_url="file://@ROOT@/proxy.pac",
                                        no_proxies_on=".corp.example"),
      "proxy.pac": 'function FindProxyForURL(u, h) { return "PROXY script.corp.example:8080"; }\n'},
     {}, ["http://wiki.corp.example/"], "DIRECT", 0),
    ("type 5: loopback holds before the system settings",
     {FF + "/profiles.ini": profiles_ini(profile(0, "a.default", default=True)),
      FF + "/a.default/prefs.js": prefs(type=5)},
     {"http_proxy": "http://env.corp.example:3128"}, ["http://127.0.0.1:8080/"], "DIRECT", 0),
    ("SOCKS only: undetermined, the list names it",
     {FF + "/profiles.ini": profiles_ini(profile(0, "a.default", default=True)),
      FF + "/a.default/prefs.js": prefs(type=1, socks="socks.corp.example", socks_port=1080)},
     {}, ["--all", "http://www.example.com/"], "SOCKS5 socks.corp.example:1080", 0),
    ("--profile picks a folder by hand",
     {FF + "/profiles.ini": profiles_ini(profile(0, "a.default", default=True)),
      FF + "/a.default/prefs.js": prefs(type=0),
      "chosen/prefs.js": prefs(**MANUAL)},
     {}, ["--profile", "@ROOT@/chosen", "http://www.example.com/"], "PROXY proxy.corp.example:3128", 0),
    ("no profile yet: Firefox's defaults, the system settings",
     {}, {"http_proxy": "http://env.corp.example:3128"}, ["http://www.example.com/"],
     "PROXY env.corp.example:3128", 0),
]

POLICY = "root/etc/chromium/policies"
CHROMIUM_CASES = [
    ("fixed servers per scheme",
     {POLICY + "/managed/proxy.json":
          '{"ProxySettings": {"ProxyMode": "fixed_servers", '
          '"ProxyServer": "http=proxy.corp.example:3128;https=secure.corp.example:8443"}}'},
     {}, ["https://www.example.com/"], "PROXY secure.corp.example:8443", 0),
    ("a scheme without a server is direct",
     {POLICY + "/managed/proxy.json":
          '{"ProxySettings": {"ProxyMode": "fixed_servers", "ProxyServer": "https=secure.corp.example:8443"}}'},
     {}, ["http://www.example.com/"], "DIRECT", 0),
    ("the bypass list",
     {POLICY + "/managed/proxy.json":
          '{"ProxySettings": {"ProxyMode": "fixed_servers", "ProxyServer": "proxy.corp.example:3128", '
          '"ProxyBypassList": "*.corp.example;10.0.0.0/8"}}'},
     {}, ["http://wiki.corp.example/"], "DIRECT", 0),
    ("the whole list with a fallback",
     {POLICY + "/managed/proxy.json":
          '{"ProxySettings": {"ProxyMode": "fixed_servers", '
          '"ProxyServer": "http=p1.corp.example:3128,socks5://s.corp.example:1080,direct://"}}'},
     {}, ["--all", "http://www.example.com/"],
     "PROXY p1.corp.example:3128\nSOCKS5 s.corp.example:1080\nDIRECT", 0),
    ("a proxy spoken to over TLS is not handed out as a plain one",
     {POLICY + "/managed/proxy.json":
          '{"ProxySettings": {"ProxyMode": "fixed_servers", "ProxyServer": "https://secure.corp.example:8443"}}'},
     {}, ["http://www.example.com/"], "UNDETERMINED", 3),
    ("direct mode",
     {POLICY + "/managed/proxy.json": '{"ProxySettings": {"ProxyMode": "direct"}}'},
     {"http_proxy": "http://env.corp.example:3128"}, ["http://www.example.com/"], "DIRECT", 0),
    ("pac_script",
     {POLICY + "/managed/proxy.json":
          '{"ProxySettings": {"ProxyMode": "pac_script", "ProxyPacUrl": "file://@ROOT@/proxy.pac"}}',
      "proxy.pac": 'function FindProxyForURL(u, h) { return "PROXY script.corp.example:8080"; }\n'},
     {}, ["http://www.example.com/"], "PROXY script.corp.example:8080", 0),
    ("system mode hands over to the system settings",
     {POLICY + "/managed/proxy.json": '{"ProxySettings": {"ProxyMode": "system"}}'},
     {"http_proxy": "http://env.corp.example:3128"}, ["http://www.example.com/"], "PROXY env.corp.example:3128", 0),
    ("no policy: the system settings",
     {}, {"http_proxy": "http://env.corp.example:3128"}, ["http://www.example.com/"],
     "PROXY env.corp.example:3128", 0),
    ("managed beats recommended",
     {POLICY + "/recommended/proxy.json": '{"ProxySettings": {"ProxyMode": "direct"}}',
      POLICY + "/managed/proxy.json":
          '{"ProxySettings": {"ProxyMode": "fixed_servers", "ProxyServer": "proxy.corp.example:3128"}}'},
     {}, ["http://www.example.com/"], "PROXY proxy.corp.example:3128", 0),
    ("recommended alone counts",
     {POLICY + "/recommended/proxy.json":
          '{"ProxySettings": {"ProxyMode": "fixed_servers", "ProxyServer": "proxy.corp.example:3128"}}'},
     {}, ["http://www.example.com/"], "PROXY proxy.corp.example:3128", 0),
    ("deprecated keys: ProxyMode beats ProxyServerMode",
     {POLICY + "/managed/proxy.json":
          '{"ProxyServerMode": 0, "ProxyMode": "fixed_servers", "ProxyServer": "proxy.corp.example:3128"}'},
     {}, ["http://www.example.com/"], "PROXY proxy.corp.example:3128", 0),
    ("a malformed file is skipped, the others still count",
     {POLICY + "/managed/a-broken.json": '{"ProxySettings": {"ProxyMode": "direct"',
      POLICY + "/managed/proxy.json":
          '{"ProxySettings": {"ProxyMode": "fixed_servers", "ProxyServer": "proxy.corp.example:3128"}}'},
     {}, ["http://www.example.com/"], "PROXY proxy.corp.example:3128", 0),
    ("a trailing comma, as Chrome's reader allows",
     {POLICY + "/managed/proxy.json":
          '{"ProxySettings": {"ProxyMode": "fixed_servers", "ProxyServer": "proxy.corp.example:3128",},}\n'},
     {}, ["http://www.example.com/"], "PROXY proxy.corp.example:3128", 0),
    ("a key the mode does not take refuses the policy: the system settings",
     {POLICY + "/managed/proxy.json":
          '{"ProxySettings": {"ProxyMode": "direct", "ProxyServer": "proxy.corp.example:3128"}}'},
     {"http_proxy": "http://env.corp.example:3128"}, ["http://www.example.com/"], "PROXY env.corp.example:3128", 0),
    ("pac_script: loopback holds before the script",
     {POLICY + "/managed/proxy.json":
          '{"ProxySettings": {"ProxyMode": "pac_script", "ProxyPacUrl": "file://@ROOT@/proxy.pac"}}',
      "proxy.pac": 'function FindProxyForURL(u, h) { return "PROXY script.corp.example:8080"; }\n'},
     {}, ["http://localhost:3000/"], "DIRECT", 0),
    ("Chrome's own folder",
     {"root/etc/opt/chrome/policies/managed/proxy.json":
          '{"ProxySettings": {"ProxyMode": "fixed_servers", "ProxyServer": "chrome-proxy.corp.example:3128"}}',
      "home/.config/mimeapps.list": mimeapps(CHROME)},
     {}, ["http://www.example.com/"], "PROXY chrome-proxy.corp.example:3128", 0),
]


def files_of(cases, name):
    return next(case[1] for case in cases if case[0] == name)


class BrowserDetectTest(unittest.TestCase):
    def run_case(self, handler, files, env, args, command="detect"):
        # The handler's mimeapps.list unless the case brings its own.
        files = {"home/.config/mimeapps.list": mimeapps(handler), **files}
        with FakeDesktop(WAYPOST, files, env) as desk:
            done = desk.run(command, *args)
            verbose = desk.run("-v", command, *args)
            return done, verbose.stderr.decode("utf-8", "replace")

    def check(self, handler, cases):
        for name, files, env, args, answer, code in cases:
            with self.subTest(name):
                done, diagnostics = self.run_case(handler, files, env, args)
                self.assertEqual(done.stdout.decode().strip(), answer, diagnostics)
                self.assertEqual(done.returncode, code, diagnostics)

    def test_firefox(self):
        self.check(FIREFOX, FIREFOX_CASES)

    def test_chromium(self):
        self.check(CHROMIUM, CHROMIUM_CASES)

    def test_failed_scripts_go_direct_unless_mandatory(self):
        # Firefox (run_failed_script_test) and Chromium connect directly when
        # the script fails to load or throws, and read an answer with nothing
        # usable as DIRECT; Chromium's ProxyPacMandatory fails the request.
        def chromium(script, mandatory=None):
            settings = {"ProxyMode": "pac_script", "ProxyPacUrl": "file://@ROOT@/proxy.pac"}
            if mandatory is not None:
                settings["ProxyPacMandatory"] = mandatory
            return {POLICY + "/managed/proxy.json": json.dumps({"ProxySettings": settings}), "proxy.pac": script}

        def firefox(script):
            return {FF + "/profiles.ini": profiles_ini(profile(0, "a.default", default=True)),
                    FF + "/a.default/prefs.js": prefs(type=2, autoconfig_url="file://@ROOT@/proxy.pac"),
                    "proxy.pac": script}

        throws = 'function FindProxyForURL(u, h) { throw new Error("no"); }\n'
        broken = 'function FindProxyForURL(u, h) {\n'
        unusable = 'function FindProxyForURL(u, h) { return "PROXY"; }\n'
        failed = "the script failed; the browser connects directly"
        mandatory = "the script is mandatory (ProxyPacMandatory): the browser fails the request"
        # name, handler, files, args, stdout, exit, a text standard error holds
        cases = [
            ("Chromium: a script that throws", CHROMIUM, chromium(throws), [], "DIRECT", 0, failed),
            ("Chromium: a script that does not compile", CHROMIUM, chromium(broken), [], "DIRECT", 0, failed),
            ("Chromium: the whole list", CHROMIUM, chromium(throws), ["--all"], "DIRECT", 0, failed),
            ("Chromium: ProxyPacMandatory false", CHROMIUM, chromium(throws, False), [], "DIRECT", 0, failed),
            ("Chromium: ProxyPacMandatory", CHROMIUM, chromium(throws, True), [], "", 4, mandatory),
            ("Chromium: ProxyPacMandatory, the whole list", CHROMIUM, chromium(throws, True), ["--all"], "", 4,
             mandatory),
            ("Chromium: ProxyPacMandatory, an answer with nothing usable", CHROMIUM, chromium(unusable, True), [],
             "DIRECT", 0, ""),
            ("Chromium: an answer with nothing usable", CHROMIUM, chromium(unusable), ["--all"], "DIRECT", 0, ""),
            ("Firefox: a script that throws", FIREFOX, firefox(throws), [], "DIRECT", 0, failed),
            ("Firefox: an answer with nothing usable", FIREFOX, firefox(unusable), [], "DIRECT", 0, ""),
        ]
        for name, handler, files, args, answer, code, says in cases:
            with self.subTest(name):
                done, diagnostics = self.run_case(handler, files, {}, args + ["http://www.example.com/"])
                self.assertEqual(done.stdout.decode().strip(), answer, diagnostics)
                self.assertEqual(done.returncode, code, diagnostics)
                self.assertIn(says, done.stderr.decode())
        # --json keeps GetProxy's code and says what the browser does.
        done, _ = self.run_case(CHROMIUM, chromium(throws), {}, ["--json", "http://www.example.com/"])
        out = json.loads(done.stdout)
        self.assertEqual((out["result"], out["answer"], done.returncode), (-99, "DIRECT", 0))
        self.assertTrue(out["meaning"].endswith("; " + failed), out["meaning"])

    def test_steps_are_narrated(self):
        # Which profile and why, which file set a value, what a policy overrode,
        # and a malformed policy file by name.
        _, lines = self.run_case(FIREFOX, files_of(FIREFOX_CASES, "install's locked default wins over Default=1"),
                                 {}, ["http://www.example.com/"])
        self.assertIn("Default browser = Firefox", lines)
        self.assertIn("b.release", lines)
        _, lines = self.run_case(FIREFOX, files_of(FIREFOX_CASES, "a locked policy over the user's values"), {},
                                 ["http://www.example.com/"])
        self.assertIn("policies.json", lines)
        _, lines = self.run_case(CHROMIUM, files_of(CHROMIUM_CASES, "a malformed file is skipped, the others still count"),
                                 {}, ["http://www.example.com/"])
        self.assertIn("a-broken.json", lines)
        self.assertIn("Default browser = Chromium", lines)

    def test_sources_say_what_decides(self):
        # What `waypost sources` shows the support engineer: each source's line
        # and the one that decides, in text and as JSON.
        cases = [
            ("Firefox with a manual proxy", FIREFOX, FIREFOX_CASES[0][1], {},
             {"default browser": "firefox.desktop (Firefox, ", "Firefox": "present"}, "Firefox"),
            ("Chromium's policy", CHROMIUM, CHROMIUM_CASES[0][1], {},
             {"default browser": "chromium.desktop (Chromium, ", "Chromium": "present"}, "Chromium"),
            ("no browser named: the environment", "", {}, {"http_proxy": "http://env.corp.example:3128"},
             {"default browser": "none named", "Environment": "present", "Firefox": "absent"}, "System settings"),
        ]
        for name, handler, files, env, says, decides in cases:
            with self.subTest(name):
                done, _ = self.run_case(handler, files, env, [], command="sources")
                self.assertEqual(done.returncode, 0, done.stderr)
                lines = done.stdout.decode().splitlines()
                self.assertEqual(lines[-1], "decides: " + decides)
                shown = dict(line.split(": ", 1) for line in lines)
                for source, start in says.items():
                    self.assertTrue(shown[source].startswith(start), (source, shown[source]))
                done, _ = self.run_case(handler, files, env, ["--json"], command="sources")
                self.assertEqual(done.returncode, 0, done.stderr)
                (line,) = done.stdout.decode("ascii").splitlines()
                obj = json.loads(line)
                self.assertEqual(list(obj), ["url", "result", "meaning", "sources", "decides"])
                self.assertEqual((obj["result"], obj["meaning"], obj["decides"]), (1, "listed", decides))
                # Each run has its own scratch folder, which the lines name.
                self.assertEqual([s["name"] for s in obj["sources"]], [k for k in shown if k != "decides"])
                for source, start in says.items():
                    said = next(s["says"] for s in obj["sources"] if s["name"] == source)
                    self.assertTrue(said.startswith(start), (source, said))

    def test_sources_escape_what_the_files_say(self):
        done, _ = self.run_case("evil\x1b[2J.desktop", {}, {}, [], command="sources")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn(b"\x1b", done.stdout)
        self.assertIn(b"evil\\x1B[2J.desktop", done.stdout)

    def test_unreadable_profile_is_an_error(self):
        done, _ = self.run_case(FIREFOX, {}, {}, ["--profile", "@ROOT@/no-such-profile", "http://www.example.com/"])
        self.assertEqual(done.returncode, 2)
        self.assertIn(b"no-such-profile", done.stderr)
        self.assertEqual(done.stdout, b"")


if __name__ == "__main__":
    WAYPOST = os.path.abspath(sys.argv[1])
    SOURCE = sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
