#!/usr/bin/env python3
"""What the user sees when a file they named cannot be read, through each
subcommand that reads one; control characters of outside text on the
terminal; write errors on standard output.

usage: input_errors_test.py WAYPOST SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile
import threading
import unittest

WAYPOST = None
SOURCE = None

SCRIPT = b"function FindProxyForURL(url, host) { return 'PROXY p1:3128'; }\n"
NOBODY = 65534


def read(path):
    with open(path, "rb") as f:
        return f.read()


def kinds():
    """(kind, what the file is, the reason shown) for the bad inputs."""
    return [
        ("missing", None, "No such file or directory"),
        ("unreadable", "unreadable", "Permission denied"),
        ("directory", "dir", "Is a directory"),
        ("empty", b"", "the file is empty"),
        ("fifo", "fifo", "not a regular file"),
    ]


class InputErrorsTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.root = self.scratch.name
        # Readable by an unprivileged user, for the permission case run as root.
        os.chmod(self.root, 0o755)
        self.home = os.path.join(self.root, "home")
        os.mkdir(self.home)
        self.env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        self.env.update({"HOME": self.home, "WAYPOST_REGISTRY": os.path.join(self.root, "none.reg")})
        self.script = self.write(b"good.pac", SCRIPT)
        self.reg = self.write(b"good.reg", read(os.path.join(SOURCE, "tools/waypost/testdata/default-none.reg")))

    def tearDown(self):
        self.scratch.cleanup()

    def write(self, name, data):
        path = os.path.join(os.fsencode(self.root), name)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, 0o644)
        return path

    def make(self, name, what):
        """The bad input `what` at root/name; its path as bytes."""
        path = os.path.join(os.fsencode(self.root), name)
        if what is None:
            return path
        if what == "dir":
            os.mkdir(path)
        elif what == "fifo":
            os.mkfifo(path)
        elif what == "unreadable":
            self.write(name, SCRIPT)
            os.chmod(path, 0o600 if os.geteuid() == 0 else 0)
        else:
            self.write(name, what)
        return path

    def run_waypost(self, args, as_nobody=False, stdin=b""):
        argv = [WAYPOST] + args
        if as_nobody:
            argv = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"] + argv
        done = subprocess.run(argv, input=stdin, capture_output=True, env=self.env, timeout=60)
        return done.returncode, done.stdout, done.stderr

    def permission_case_runs(self):
        """Root reads any file, so the permission case runs as nobody; it needs
        the built program to be reachable by that user."""
        if os.geteuid() != 0:
            return True
        try:
            rc, _, _ = self.run_waypost(["--version"], as_nobody=True)
        except OSError:
            return False
        return rc == 0

    # Each subcommand that reads a named file: the arguments around the path.
    COMMANDS = [
        ("pac --pac", lambda self, p: ["pac", "--pac", p, "--url", "http://x/"]),
        ("pac --urls", lambda self, p: ["pac", "--pac", self.script, "--urls", p]),
        ("detect --registry", lambda self, p: ["detect", "--registry", p, "http://x/"]),
        ("test --pac", lambda self, p: ["test", "--pac", p, "http://127.0.0.1:1/"]),
    ]

    def test_bad_inputs_through_each_subcommand(self):
        for command, args in self.COMMANDS:
            for kind, what, reason in kinds():
                # A list of URLs is read as a stream: a FIFO is read (below),
                # an empty list has no URLs.
                if command == "pac --urls" and kind == "fifo":
                    continue
                if command == "pac --urls" and kind == "empty":
                    reason = "no URLs in the list"
                name = ("%s-%s" % (command.replace(" ", ""), kind)).encode()
                with self.subTest(command=command, kind=kind):
                    as_nobody = kind == "unreadable" and os.geteuid() == 0
                    if kind == "unreadable" and not self.permission_case_runs():
                        self.skipTest("running as root, and user nobody cannot reach the built program")
                    path = self.make(name, what)
                    rc, out, err = self.run_waypost(args(self, path), as_nobody=as_nobody)
                    sub = command.split()[0]
                    self.assertEqual((rc, out), (2, b""), err)
                    self.assertEqual(err.decode(errors="replace").splitlines()[0],
                                     "waypost %s: %s: %s" % (sub, os.fsdecode(path), reason))

    def test_names_that_are_not_utf8(self):
        bad = b"caf\xe9-\xff"
        # A missing file: the name is shown with its bytes as they are.
        missing = os.path.join(os.fsencode(self.root), bad + b".pac")
        rc, out, err = self.run_waypost(["pac", "--pac", missing, "--url", "http://x/"])
        self.assertEqual(rc, 2, err)
        self.assertEqual(err.splitlines()[0], b"waypost pac: " + missing + b": No such file or directory")
        # Files that exist are read whatever their names' bytes.
        script = self.write(bad + b".pac", SCRIPT)
        urls = self.write(bad + b".txt", b"http://a/\n")
        reg = self.write(bad + b".reg", read(self.reg))
        cases = [
            ("script", ["pac", "--pac", script, "--url", "http://x/"], b"PROXY p1:3128\n"),
            ("url list", ["pac", "--pac", self.script, "--urls", urls], b"PROXY p1:3128\n"),
            ("registry", ["detect", "--registry", reg, "http://www.example.com/"], b"PROXY proxy.corp.example:8080\n"),
        ]
        for label, args, want in cases:
            with self.subTest(label):
                rc, out, err = self.run_waypost(args)
                self.assertEqual((rc, out), (0, want), err)

    def test_url_list_from_a_fifo(self):
        fifo = self.make(b"urls.fifo", "fifo")

        def feed():
            with open(fifo, "wb") as f:
                f.write(b"http://a/\nhttp://b/\n")
        writer = threading.Thread(target=feed)
        writer.start()
        rc, out, err = self.run_waypost(["pac", "--pac", self.script, "--urls", fifo])
        writer.join(10)
        self.assertEqual((rc, out), (0, b"PROXY p1:3128\nPROXY p1:3128\n"), err)

    def test_failing_script_says_why_in_one_line(self):
        cases = [
            ("syntax error", b"function FindProxyForURL(u, h) {\n  return 'DIRECT' +;\n}\n", {},
             "Error detecting proxy (-99): script error on line 2: SyntaxError: expected expression, got ';'"),
            ("exception", b"function FindProxyForURL(u, h) {\n\n  return nothing();\n}\n", {},
             "Error detecting proxy (-99): script error on line 3: ReferenceError: nothing is not defined"),
            ("time-out", b"function FindProxyForURL(u, h) { for (;;) {} }\n", {"WAYPOST_PAC_TIMEOUT_MS": "300"},
             "Error detecting proxy (-99): script error on line 1: script stopped after "),
            ("no function", b"var x = 1;\n", {},
             "Error detecting proxy (-99): script error: FindProxyForURL is not defined"),
        ]
        for label, text, env, want in cases:
            with self.subTest(label):
                script = self.write(label.replace(" ", "-").encode() + b".pac", text)
                self.env.update(env)
                rc, out, err = self.run_waypost(["pac", "--pac", script, "--url", "http://x/"])
                lines = err.decode().splitlines()
                self.assertEqual((rc, out, len(lines)), (4, b"", 1), err)
                self.assertTrue(lines[0].startswith(want), lines[0])
                # -v keeps the engine's own lines and the plain closing line.
                rc, _, err = self.run_waypost(["pac", "-v", "--pac", script, "--url", "http://x/"])
                lines = err.decode().splitlines()
                self.assertEqual(rc, 4, err)
                self.assertEqual(lines[-1], "Error detecting proxy (-99)", err)
                self.assertTrue(any(line.startswith("ProxyDebugMessage(1): Javascript error") for line in lines))

    def test_control_characters_are_escaped(self):
        script = self.write(b"evil.pac", b"function FindProxyForURL(u, h) {\n"
                                         b"  alert('\\x1b]0;owned\\x07');\n"
                                         b"  if (h == 'fail.example') throw 'bad\\x1b[2J';\n"
                                         b"  return 'PROXY a\\x1b[31m:1;\\r\\nDIRECT';\n}\n")
        cases = [
            ("answer", ["pac", "--pac", script, "--url", "http://x/"], 0,
             b"PROXY a\\x1B[31m:1;\\x0D\\x0ADIRECT\n", None),
            ("answers of a list", ["pac", "--pac", script, "--urls", "-"], 0,
             b"PROXY a\\x1B[31m:1;\\x0D\\x0ADIRECT\n", b"http://x/\n"),
            ("error", ["pac", "--pac", script, "--url", "http://fail.example/"], 4, b"", None),
            ("diagnostics", ["pac", "-v", "--pac", script, "--url", "http://x/"], 0, None, None),
            ("host", ["host", "http://a\x1b[2Jb/p\x1b[0m"], 0, b"host=a\\x1B[2Jb port=80 path=/p\\x1B[0m\n", None),
        ]
        for label, args, want_rc, want_out, stdin in cases:
            with self.subTest(label):
                rc, out, err = self.run_waypost(args, stdin=stdin or b"")
                self.assertEqual(rc, want_rc, err)
                if want_out is not None:
                    self.assertEqual(out, want_out)
                for stream in (out, err):
                    self.assertNotIn(b"\x1b", stream)
                    self.assertNotIn(b"\x07", stream)
                    self.assertNotIn(b"\r", stream)
        rc, _, err = self.run_waypost(["pac", "-v", "--pac", script, "--url", "http://x/"])
        self.assertIn(b"\\x1B]0;owned\\x07", err, "the alert is shown, escaped")

    def test_usage_errors_escape_the_arguments_they_quote(self):
        cases = [
            ("a choice of the parser", ["detect", "--browser", "\x1b]0;retitled\x07", "http://x/"],
             b"\\x1B]0;retitled\\x07"),
            ("an unknown command", ["\x1b[2Jwipe"], b"unknown command '\\x1B[2Jwipe'"),
            ("an argument too many", ["host", "http://a/", "extra\x1b[31m"], b"extra\\x1B[31m"),
        ]
        for label, args, shown in cases:
            with self.subTest(label):
                rc, out, err = self.run_waypost(args)
                self.assertEqual(rc, 2, err)
                self.assertNotIn(b"\x1b", err)
                self.assertNotIn(b"\x07", err)
                if shown is not None:
                    self.assertIn(shown, err)

    def test_closed_standard_descriptors_read_and_write_nothing_else(self):
        """A caller that closed 0, 1 or 2 gets them on /dev/null: the run's own
        files never take their place."""
        def run_closed(fds, args):
            done = subprocess.run([WAYPOST] + args, capture_output=False, env=self.env, timeout=60,
                                  stdin=subprocess.PIPE if 0 not in fds else None,
                                  stdout=subprocess.PIPE if 1 not in fds else None,
                                  stderr=subprocess.PIPE if 2 not in fds else None,
                                  preexec_fn=lambda: [os.close(fd) for fd in fds], input=None)
            return done.returncode, done.stdout, done.stderr
        # Standard input closed: an empty list, not the run folder.
        rc, out, err = run_closed([0], ["pac", "--pac", self.script, "--urls", "-"])
        self.assertEqual(rc, 2, err)
        self.assertIn(b"-: no URLs in the list", err)
        # Standard output closed: the answer goes nowhere, and that is no error.
        rc, _, err = run_closed([1], ["host", "http://a.example/"])
        self.assertEqual((rc, err), (0, b""))
        # Both closed, and the error stream too: still the answer's exit status.
        rc, _, _ = run_closed([0, 1, 2], ["pac", "--pac", self.script, "--url", "http://x/"])
        self.assertEqual(rc, 0)

    def test_url_lines_longer_than_a_browser_takes_are_skipped(self):
        too_long = b"http://a.example/" + b"x" * (2 * 1024 * 1024)
        urls = self.write(b"urls.txt", b"http://one.example/\n" + too_long + b"\n# note\nhttp://two.example/\n" +
                          too_long + b"\r\n\nhttp://three.example/")
        rc, out, err = self.run_waypost(["pac", "--pac", self.script, "--urls", urls])
        self.assertEqual(rc, 4, err)
        self.assertEqual(out, b"PROXY p1:3128\n\nPROXY p1:3128\n\nPROXY p1:3128\n")
        self.assertEqual(err.count(b"\n"), 1, err[:300])
        self.assertIn(b"line 2 is longer than 2097152 bytes", err)
        # At the limit a line is still a URL.
        at_limit = b"http://a.example/" + b"x" * (2 * 1024 * 1024 - len(b"http://a.example/"))
        urls = self.write(b"limit.txt", at_limit + b"\n")
        rc, out, err = self.run_waypost(["pac", "--pac", self.script, "--urls", urls])
        self.assertEqual((rc, out), (0, b"PROXY p1:3128\n"), err[:300])

    def test_write_errors_fail(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        cases = [
            ("host", ["host", "http://a/"]),
            ("pac", ["pac", "--pac", self.script, "--url", "http://x/"]),
            ("detect", ["detect", "--registry", self.reg, "http://www.example.com/"]),
            ("help", ["--help"]),
            ("version", ["--version"]),
        ]
        for label, args in cases:
            with self.subTest(label):
                with open("/dev/full", "wb") as full:
                    done = subprocess.run([WAYPOST] + args, stdout=full, stderr=subprocess.PIPE, env=self.env,
                                          timeout=60)
                self.assertEqual(done.returncode, 4, done.stderr)
                self.assertEqual(done.stderr.decode().splitlines()[-1],
                                 "waypost: cannot write standard output: No space left on device")


if __name__ == "__main__":
    WAYPOST = os.path.abspath(sys.argv[1])
    SOURCE = sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"])
