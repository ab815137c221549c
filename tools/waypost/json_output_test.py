#!/usr/bin/env python3
"""The --json shape of each subcommand, as the README documents it: one
object per answer, its keys in a fixed order, exit codes as without --json.

usage: json_output_test.py WAYPOST SOURCE_DIR
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

WAYPOST = None
SOURCE = None

SCRIPT = ("function FindProxyForURL(url, host) {\n"
          "  if (host == 'direct.example') return 'DIRECT';\n"
          "  if (host == 'evil.example') return 'PROXY e\\u00e9\\x1b[2J:1';\n"
          "  if (host == 'fail.example') return nothing();\n"
          "  return 'PROXY p1:3128; DIRECT';\n"
          "}\n")


class JsonOutputTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.root = self.scratch.name
        self.script = os.path.join(self.root, "proxy.pac")
        with open(self.script, "w") as f:
            f.write(SCRIPT)
        self.reg = os.path.join(SOURCE, "examples/ie-manual/registry.reg")
        self.env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        self.env["HOME"] = self.root

    def tearDown(self):
        self.scratch.cleanup()

    def run_json(self, args, stdin=b""):
        done = subprocess.run([WAYPOST] + args, input=stdin, capture_output=True, env=self.env, timeout=60)
        out = done.stdout.decode("ascii")  # ASCII only, whatever the answer holds
        return done.returncode, [json.loads(line) for line in out.splitlines()], done.stderr

    def test_shapes(self):
        script_url = "file://" + self.script
        cases = [
            ("detect", ["detect", "--json", "--registry", self.reg, "http://www.example.com/"], 0,
             [{"url": "http://www.example.com/", "result": 1, "meaning": "answered",
               "answer": "PROXY proxy.corp.example:8080",
               "proxy": {"host": "proxy.corp.example", "port": 8080}, "source": "Internet Explorer",
               "decision": None}]),
            ("detect bypassed", ["detect", "--json", "--registry", self.reg, "http://build.corp.example/"], 0,
             [{"url": "http://build.corp.example/", "result": 1, "meaning": "answered", "answer": "DIRECT",
               "proxy": None, "source": "Internet Explorer", "decision": None}]),
            ("pac raw", ["pac", "--json", "--pac", self.script, "--url", "http://a.example/"], 0,
             [{"url": "http://a.example/", "result": 0, "meaning": "answered", "answer": "PROXY p1:3128; DIRECT",
               "source": script_url}]),
            ("pac list", ["pac", "--json", "--list", "--pac", self.script, "--url", "http://a.example/"], 0,
             [{"url": "http://a.example/", "result": 0, "meaning": "answered", "answer": "PROXY p1:3128; DIRECT",
               "list": [{"type": "PROXY", "host": "p1", "port": 3128}, {"type": "DIRECT"}],
               "source": script_url}]),
            ("pac failure", ["pac", "--json", "--first", "--pac", self.script, "--url", "http://fail.example/"], 4,
             [{"url": "http://fail.example/", "result": -99,
               "meaning": "Error detecting proxy (-99): script error on line 4: ReferenceError: nothing is not "
                          "defined", "answer": None, "list": None, "source": script_url}]),
            ("pac control characters", ["pac", "--json", "--pac", self.script, "--url", "http://evil.example/"], 0,
             [{"url": "http://evil.example/", "result": 0, "meaning": "answered",
               "answer": "PROXY e\u00e9\x1b[2J:1", "source": script_url}]),
            ("host", ["host", "--json", "http://a.example:81/x?y"], 0,
             [{"url": "http://a.example:81/x?y", "result": 1, "meaning": "split", "host": "a.example", "port": 81,
               "path": "/x?y"}]),
            ("host without colon", ["host", "--json", "nocolon"], 4,
             [{"url": "nocolon", "result": 0, "meaning": "the URL has no ':'", "host": None, "port": None,
               "path": None}]),
        ]
        for label, args, want_rc, want in cases:
            with self.subTest(label):
                rc, objects, err = self.run_json(args)
                self.assertEqual(rc, want_rc, err)
                self.assertEqual(objects, want)
                for got, expected in zip(objects, want):
                    self.assertEqual(list(got), list(expected), "keys in the documented order")

    def test_one_object_per_url(self):
        rc, objects, _ = self.run_json(["pac", "--json", "--pac", self.script, "--urls", "-"],
                                       stdin=b"http://a.example/\nhttp://fail.example/\nhttp://direct.example/\n")
        self.assertEqual(rc, 4)
        self.assertEqual([(o["url"], o["result"], o["answer"]) for o in objects],
                         [("http://a.example/", 0, "PROXY p1:3128; DIRECT"), ("http://fail.example/", -99, None),
                          ("http://direct.example/", 0, "DIRECT")])

    def test_verbose_diagnostics_go_into_the_object(self):
        rc, objects, err = self.run_json(["detect", "-v", "--json", "--registry", self.reg, "http://www.example.com/"])
        self.assertEqual((rc, err), (0, b""))
        self.assertEqual(objects[0]["diagnostics"][:2],
                         ["GetProxy: Detecting proxy for 'http://www.example.com/", "Default browser = Internet Explorer"])
        self.assertEqual(list(objects[0])[-1], "diagnostics")

    def test_source_is_the_one_that_decided(self):
        # "source" comes from the library's result, never from the wording of
        # a diagnostic: a browser chosen by hand is the source even though the
        # diagnostics name the desktop's default first.
        env = dict(self.env, WAYPOST_SYSROOT=os.path.join(self.root, "root"))
        for browser, source in [("default", "system settings"), ("firefox", "Firefox"), ("chrome", "Chromium"),
                                ("system", "system settings")]:
            with self.subTest(browser):
                done = subprocess.run([WAYPOST, "detect", "--json", "-v", "--browser", browser,
                                       "http://www.example.com/"], capture_output=True, env=env, timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                out = json.loads(done.stdout)
                self.assertEqual(out["source"], source)
                if browser != "default":
                    self.assertIn("Default browser = system settings", out["diagnostics"])
        rc, objects, err = self.run_json(["detect", "--json", "--browser", "netscape", "--registry", self.reg,
                                          "http://www.example.com/"])
        self.assertEqual(objects[0]["source"], "Netscape", err)
        self.assertIsNone(objects[0]["decision"], "Netscape answers from its own settings")
        # A reading's decision is rendered as its kind.
        os.makedirs(os.path.join(self.root, "root/etc/sysconfig"))
        with open(os.path.join(self.root, "root/etc/sysconfig/proxy"), "w") as f:
            f.write('PROXY_ENABLED="yes"\nHTTP_PROXY="http://p.example:3128"\n')
        done = subprocess.run([WAYPOST, "detect", "--json", "http://www.example.com/"], capture_output=True, env=env,
                              timeout=60)
        out = json.loads(done.stdout)
        self.assertEqual((out["answer"], out["source"], out["decision"]),
                         ("PROXY p.example:3128", "system settings", "manual"), done.stderr)

    def test_connection_test(self):
        rc, objects, _ = self.run_json(["test", "--json", "http://127.0.0.1:1/"])
        self.assertEqual(rc, 4)
        self.assertEqual(list(objects[0]), ["url", "result", "meaning", "source", "output"])
        self.assertEqual((objects[0]["meaning"], objects[0]["source"]), ("no HTTP answer", "direct"))
        self.assertIn("==> Test complete.", objects[0]["output"])


if __name__ == "__main__":
    WAYPOST = os.path.abspath(sys.argv[1])
    SOURCE = sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"])
