#!/usr/bin/env python3
"""`waypost pac` against scripts served on 127.0.0.1: the libcurl download
callback (limits, HTTP errors, the private cache folder), .ins files, the
kept download across `--urls`, and the output modes.

usage: pac_cli_test.py WAYPOST SOURCE_DIR
"""
import http.server
import os
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

WAYPOST = None
SOURCE = None

THREE_ENTRIES = (
    "function FindProxyForURL(url, host) {\n"
    "  if (host == 'direct.example') return 'DIRECT';\n"
    "  if (host == 'long.example') { var s = 'PROXY p:1'; while (s.length < 5000) s += '; PROXY p:1'; return s; }\n"
    "  if (host == 'broken.example') return '';\n"
    "  if (host == 'socks.example') return 'SOCKS s:1080';\n"
    "  return 'PROXY p1:3128; PROXY p2:8080; DIRECT';\n"
    "}\n")


class Server:
    """A tiny origin on 127.0.0.1 with an ephemeral port; counts requests."""

    def __init__(self):
        self.counts = {}
        self.stop = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def send(self, code, body, headers=(), length=True):
                data = body.encode() if isinstance(body, str) else body
                self.send_response(code)
                for name, value in headers:
                    self.send_header(name, value)
                if length:
                    self.send_header("Content-Length", str(len(data)))
                else:
                    self.send_header("Connection", "close")
                self.end_headers()
                try:
                    self.wfile.write(data)
                except (BrokenPipeError, ConnectionResetError):
                    pass
                if not length:
                    self.close_connection = True

            def do_GET(self):
                path = self.path.split("?")[0]
                server.counts[path] = server.counts.get(path, 0) + 1
                base = "http://127.0.0.1:%d" % server.port
                if path == "/proxy.pac":
                    self.send(200, THREE_ENTRIES)
                elif path == "/slow.pac":
                    server.stop.wait(10)  # longer than the test's time-out
                    self.send(200, THREE_ENTRIES)
                elif path == "/big.pac":
                    self.send(200, "/" * 100000)
                elif path == "/big-unsized.pac":
                    self.send(200, "/" * 100000, length=False)
                elif path == "/redirect.pac":
                    self.send(302, "", [("Location", base + "/proxy.pac")])
                elif path == "/redirect-file.pac":
                    self.send(302, "", [("Location", "file:///etc/hostname")])
                elif path == "/proxy.ins":
                    self.send(200, "[URL]\r\nAutoConfigJSURL=%s/proxy.pac\r\n" % base)
                elif path == "/slow-script.pac":
                    self.send(200, "function FindProxyForURL(url, host) {\n"
                                   "  var t = Date.now(); while (Date.now() - t < 300) {}\n"
                                   "  return 'PROXY p1:3128';\n}\n")
                elif path == "/no-content.pac":
                    self.send(204, "", length=False)
                elif path == "/redirect-nowhere.pac":
                    self.send(302, THREE_ENTRIES)
                elif path == "/local-script.ins":
                    self.send(200, "[URL]\r\nAutoConfigJSURL=file:///etc/hostname\r\n")
                elif path == "/relative.ins":
                    self.send(200, "[URL]\r\nAutoConfigJSURL=127.0.0.1:%d/proxy.pac\r\n" % server.port)
                else:
                    self.send(404, "not here")

        class QuietServer(http.server.ThreadingHTTPServer):
            def handle_error(self, request, client_address):
                pass  # the client hangs up on purpose when an answer is too large

        self.httpd = QuietServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def close(self):
        self.stop.set()
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join(5)


class PacCommandTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.root = self.scratch.name
        self.home = os.path.join(self.root, "home")
        self.tmp = os.path.join(self.root, "tmp")
        os.mkdir(self.home)
        os.mkdir(self.tmp)
        self.env = {k: v for k, v in os.environ.items()
                    if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "xdg_cache_home")}
        self.env.update({"HOME": self.home, "TMPDIR": self.tmp,
                         "WAYPOST_DOWNLOAD_CONNECT_MS": "2000", "WAYPOST_DOWNLOAD_TIMEOUT_MS": "5000"})
        self.server.counts.clear()

    def tearDown(self):
        self.scratch.cleanup()

    def run_pac(self, *args, stdin=None, env=None, timeout=60):
        done = subprocess.run([WAYPOST, "pac"] + list(args), input=stdin, capture_output=True, text=True,
                              env=env or self.env, timeout=timeout)
        return done.returncode, done.stdout, done.stderr

    def cache(self):
        return os.path.join(self.home, ".cache", "waypost")

    # --- usage -------------------------------------------------------------

    def test_usage_errors_exit_2(self):
        cases = [
            ("no --pac", ["--url", "http://x/"], "waypost pac: --pac is required"),
            ("no url", ["--pac", "a.pac"], "waypost pac: expected one of --url URL and --urls FILE"),
            ("both url forms", ["--pac", "a.pac", "--url", "http://x/", "--urls", "-"],
             "waypost pac: --url excludes --urls"),
            ("two modes", ["--pac", "a.pac", "--url", "http://x/", "--list", "--first"],
             "waypost pac: --list excludes --first"),
            ("unknown option", ["--pac", "a.pac", "--url", "http://x/", "--frob"],
             "waypost pac: The following argument was not expected: --frob"),
            ("missing value", ["--pac", "a.pac", "--url"], "waypost pac: --url: 1 required URL missing"),
            ("--pac twice", ["--pac", "a.pac", "--pac=b.pac", "--url", "http://x/"],
             "waypost pac: --pac: At Most 1 required but received 2"),
        ]
        for label, args, message in cases:
            with self.subTest(label):
                rc, out, err = self.run_pac(*args)
                self.assertEqual(rc, 2, err)
                self.assertEqual(out, "")
                self.assertEqual(err.splitlines()[0], message)

    def test_both_option_forms(self):
        script = os.path.join(self.root, "p.pac")
        with open(script, "w") as f:
            f.write(THREE_ENTRIES)
        for args in (["--pac", script, "--url", "http://a.example/"],
                     ["--pac=" + script, "--url=http://a.example/"],
                     ["--url=http://a.example/", "-v", "--pac", script]):
            with self.subTest(" ".join(args)):
                rc, out, err = self.run_pac(*args)
                self.assertEqual((rc, out), (0, "PROXY p1:3128; PROXY p2:8080; DIRECT\n"), err)

    # --- the download callback ----------------------------------------------

    def test_download_failures_exit_4_with_the_detail(self):
        cases = [
            ("not found", "/missing.pac", "HTTP status 404"),
            ("too large, announced", "/big.pac", "larger than 10000 bytes"),
            ("too large, unannounced", "/big-unsized.pac", "larger than 10000 bytes"),
            ("redirect to a local file", "/redirect-file.pac", "Protocol"),
            # Only a 2xx body is a script.
            ("no content", "/no-content.pac", "HTTP status 204"),
            ("redirect without Location", "/redirect-nowhere.pac", "HTTP status 302"),
        ]
        env = dict(self.env, WAYPOST_DOWNLOAD_MAX_BYTES="10000")
        for label, path, detail in cases:
            with self.subTest(label):
                rc, out, err = self.run_pac("-v", "--pac", self.server.url(path), "--url", "http://x/", env=env)
                self.assertEqual(rc, 4, err)
                self.assertEqual(out, "")
                lines = err.splitlines()
                self.assertIn("ProxyDebugMessage(0): Unable to download pac file, ", lines[-2])
                self.assertIn(detail, lines[-2])
                self.assertEqual(lines[-1], "Failed to download configuration file (-2)")
                self.assertEqual([n for n in os.listdir(self.cache()) if n.startswith("partial-")], [],
                                 "no partial file is left")

    def test_script_that_cannot_be_fetched_is_tried_once(self):
        rc, out, err = self.run_pac("--pac", self.server.url("/missing.pac"), "--urls", "-",
                                    stdin="http://a/\nhttp://b/\nhttp://c/\n")
        self.assertEqual((rc, out), (4, "\n\n\n"))
        self.assertEqual(err.splitlines(), ["http://%s/: Failed to download configuration file (-2): "
                                            "cannot download the script: HTTP status 404" % h for h in "abc"])
        self.assertEqual(self.server.counts.get("/missing.pac"), 1)

    def test_slow_answer_is_cut_off(self):
        env = dict(self.env, WAYPOST_DOWNLOAD_TIMEOUT_MS="500")
        start = time.monotonic()
        rc, _, err = self.run_pac("-v", "--pac", self.server.url("/slow.pac"), "--url", "http://x/", env=env)
        elapsed = time.monotonic() - start
        self.assertEqual(rc, 4, err)
        self.assertIn("timed out", err)
        self.assertLess(elapsed, 8, "the total limit stops the transfer")

    def test_refused_connection(self):
        import socket
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        rc, _, err = self.run_pac("-v", "--pac", "http://127.0.0.1:%d/p.pac" % port, "--url", "http://x/")
        self.assertEqual(rc, 4, err)
        self.assertIn("Unable to download pac file, Failed to connect", err)

    def test_cache_folder_is_private(self):
        xdg = os.path.join(self.root, "xdg")
        os.mkdir(xdg, 0o755)
        os.mkdir(os.path.join(xdg, "waypost"), 0o755)  # made by an older version, too open
        env = dict(self.env, XDG_CACHE_HOME=xdg)
        rc, out, err = self.run_pac("--pac", self.server.url("/proxy.pac"), "--url", "http://x/", env=env)
        self.assertEqual((rc, out), (0, "PROXY p1:3128; PROXY p2:8080; DIRECT\n"), err)
        folder = os.path.join(xdg, "waypost")
        self.assertEqual(stat.S_IMODE(os.lstat(folder).st_mode), 0o700)
        names = os.listdir(folder)
        self.assertEqual(len(names), 1, names)
        self.assertTrue(names[0].endswith(".download"))
        with open(os.path.join(folder, names[0])) as f:
            self.assertEqual(f.read(), THREE_ENTRIES)
        # Under HOME when XDG_CACHE_HOME is unset, made with mode 0700.
        self.run_pac("--pac", self.server.url("/proxy.pac"), "--url", "http://x/")
        self.assertEqual(stat.S_IMODE(os.lstat(self.cache()).st_mode), 0o700)
        self.assertEqual(len(os.listdir(self.cache())), 1)
        # The same URL again replaces the file instead of adding one.
        self.run_pac("--pac", self.server.url("/proxy.pac"), "--url", "http://x/")
        self.assertEqual(len(os.listdir(self.cache())), 1)

    def test_unusable_cache_folder_falls_back_to_a_temporary_one(self):
        target = os.path.join(self.root, "elsewhere")
        os.mkdir(target)
        xdg = os.path.join(self.root, "xdg")
        os.mkdir(xdg)
        os.symlink(target, os.path.join(xdg, "waypost"))  # a link is never followed
        cases = [
            ("link", dict(self.env, XDG_CACHE_HOME=xdg)),
            ("no home", {k: v for k, v in self.env.items() if k != "HOME"}),
        ]
        for label, env in cases:
            with self.subTest(label):
                rc, out, err = self.run_pac("--pac", self.server.url("/proxy.pac"), "--url", "http://x/",
                                            env=env)
                self.assertEqual((rc, out), (0, "PROXY p1:3128; PROXY p2:8080; DIRECT\n"), err)
                self.assertEqual(os.listdir(target), [])
                self.assertEqual(os.listdir(self.tmp), [], "the temporary folder goes at exit")

    # --- .ins files -----------------------------------------------------------

    def test_ins_file_names_the_script(self):
        cases = [
            ("absolute", "/proxy.ins", self.server.url("/proxy.pac"), False),
            ("no scheme", "/relative.ins", "127.0.0.1:%d/proxy.pac" % self.server.port, True),
        ]
        for label, path, named, prefixed in cases:
            with self.subTest(label):
                self.server.counts.clear()
                rc, out, err = self.run_pac("-v", "--pac", self.server.url(path), "--url", "http://x/")
                lines = err.splitlines()
                self.assertEqual(lines[0], "ProxyDebugMessage(0): pac url: " + self.server.url(path))
                self.assertEqual(lines[1], "ProxyDebugMessage(0): File is .ins, downloading to locate real PAC URL")
                if prefixed:
                    self.assertEqual(lines[2], "ProxyDebugMessage(0): Adding http:// prefix to the url")
                self.assertIn("ProxyDebugMessage(0): Found AutoConfigJSURL: " + named, lines)
                self.assertEqual((rc, out), (0, "PROXY p1:3128; PROXY p2:8080; DIRECT\n"))
                self.assertEqual(self.server.counts.get(path), 1)
                self.assertEqual(self.server.counts.get("/proxy.pac"), 1)

    def test_local_ins_file(self):
        ins = os.path.join(self.root, "local.INS")
        with open(ins, "w") as f:
            f.write("[url]\nautoconfigjsurl = %s\n" % self.server.url("/proxy.pac"))
        rc, out, err = self.run_pac("-v", "--pac", ins, "--url", "http://x/", "--first")
        self.assertIn("Found AutoConfigJSURL: " + self.server.url("/proxy.pac"), err)
        self.assertEqual((rc, out), (0, "PROXY p1:3128\n"))
        self.assertEqual(self.server.counts.get("/proxy.pac"), 1)

    def test_ins_file_that_cannot_be_fetched(self):
        url = self.server.url("/missing.ins")
        rc, out, err = self.run_pac("-v", "--pac", url, "--url", "http://x/")
        self.assertEqual(rc, 4, err)
        self.assertEqual(out, "")
        self.assertEqual(err.splitlines()[-2],
                         "ProxyDebugMessage(0): GetProxyPACURL: URLDownloadToCacheFile failed for " + url)
        self.assertEqual(err.splitlines()[-1], "Failed to download configuration file (-2)")

    # --- answers -------------------------------------------------------------

    def test_remote_ins_may_not_name_a_local_script(self):
        rc, out, err = self.run_pac("-v", "--pac", self.server.url("/local-script.ins"), "--url", "http://x/")
        self.assertEqual((rc, out), (4, ""))
        self.assertIn("a remote .ins file may only name a remote script, not file:///etc/hostname", err)

    def test_local_ins_that_is_a_fifo_is_refused_at_once(self):
        fifo = os.path.join(self.root, "proxy.ins")
        os.mkfifo(fifo)
        started = time.monotonic()
        rc, out, err = self.run_pac("-v", "--pac", "file://" + fifo, "--url", "http://x/", timeout=30)
        self.assertEqual(rc, 4, err)
        self.assertIn("is not a regular file", err)
        self.assertLess(time.monotonic() - started, 20, "no wait on the FIFO")

    def test_closed_output_leaves_no_script_copy(self):
        urls = "".join("http://h%d.example/\n" % i for i in range(20000))
        child = subprocess.Popen([WAYPOST, "pac", "--pac", self.server.url("/proxy.pac"), "--urls", "-"],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 env=self.env)
        writer = threading.Thread(target=lambda: (child.stdin.write(urls.encode()), child.stdin.close()),
                                  daemon=True)
        writer.start()
        self.assertTrue(child.stdout.readline().startswith(b"PROXY"))
        child.stdout.close()  # the reader goes away, as `| head -1` does
        child.wait(timeout=120)
        writer.join(10)
        self.assertNotEqual(child.returncode, -13, "not killed by SIGPIPE")
        self.assertEqual(os.listdir(self.tmp), [], "no copy and no run folder left")

    def test_signals_leave_no_script_copy(self):
        signals = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)

        def default_signals():
            # A background job may start with these ignored; ignored they stay ignored.
            for sig in signals:
                signal.signal(sig, signal.SIG_DFL)

        for sig in signals:
            with self.subTest(sig):
                urls = "".join("http://h%d.example/\n" % i for i in range(100))
                child = subprocess.Popen([WAYPOST, "pac", "--pac", self.server.url("/slow-script.pac"), "--urls", "-"],
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=subprocess.DEVNULL, env=self.env, preexec_fn=default_signals)
                child.stdin.write(urls.encode())
                child.stdin.close()
                # Signalled once the private copy of the script exists.
                copies = []
                for _ in range(1000):
                    copies = [os.path.join(d, n) for d, _, names in os.walk(self.tmp) for n in names
                              if n.startswith("nsPac")]
                    if copies:
                        break
                    time.sleep(0.01)
                self.assertTrue(copies, "the run kept a copy of the script")
                child.send_signal(sig)
                child.wait(timeout=60)
                child.stdout.close()
                self.assertEqual(child.returncode, -sig)
                self.assertEqual(os.listdir(self.tmp), [], "no copy and no run folder left")

    def test_cache_is_bounded(self):
        for i in range(40):
            rc, out, err = self.run_pac("--pac", self.server.url("/proxy.pac?v=%d" % i), "--url", "http://x/")
            self.assertEqual(rc, 0, err)
        names = os.listdir(self.cache())
        self.assertEqual(len([n for n in names if n.endswith(".download")]), 32)
        # A partial file of a killed run goes once it is old.
        stale = os.path.join(self.cache(), "partial-stale1")
        with open(stale, "w") as f:
            f.write("half")
        os.utime(stale, (time.time() - 7200, time.time() - 7200))
        rc, out, err = self.run_pac("--pac", self.server.url("/proxy.pac?v=last"), "--url", "http://x/")
        self.assertEqual(rc, 0, err)
        self.assertFalse(os.path.exists(stale))

    def test_output_modes(self):
        cases = [
            ("raw", [], "PROXY p1:3128; PROXY p2:8080; DIRECT"),
            ("raw named", ["--raw"], "PROXY p1:3128; PROXY p2:8080; DIRECT"),
            ("list", ["--list"], "PROXY p1:3128; PROXY p2:8080; DIRECT"),
            ("first", ["--first"], "PROXY p1:3128"),
        ]
        for label, mode, expected in cases:
            with self.subTest(label):
                rc, out, err = self.run_pac("--pac", self.server.url("/proxy.pac"), "--url", "http://a.example/",
                                            *mode)
                self.assertEqual((rc, out), (0, expected + "\n"), err)
        rc, out, _ = self.run_pac("--pac", self.server.url("/proxy.pac"), "--url", "http://direct.example/",
                                  "--first")
        self.assertEqual((rc, out), (0, "DIRECT\n"))

    def test_many_urls_share_one_download(self):
        urls = "# comment\nhttp://a.example/\n\nhttps://direct.example/x\r\nhttp://broken.example/\n" \
               "http://long.example/\nhttp://socks.example/\n"
        rc, out, err = self.run_pac("--pac", self.server.url("/redirect.pac"), "--urls", "-", stdin=urls)
        lines = out.split("\n")
        self.assertEqual(lines[0], "PROXY p1:3128; PROXY p2:8080; DIRECT")
        self.assertEqual(lines[1], "DIRECT")
        self.assertEqual(lines[2], "", "a failed URL keeps its line")
        self.assertTrue(lines[3].startswith("PROXY p:1; PROXY p:1") and len(lines[3]) >= 5000)
        self.assertEqual(lines[4], "SOCKS s:1080")
        self.assertEqual(len(lines), 6)
        self.assertEqual(rc, 4)
        self.assertIn("http://broken.example/: Error detecting proxy (-99)", err)
        self.assertEqual(self.server.counts.get("/redirect.pac"), 1)
        self.assertEqual(self.server.counts.get("/proxy.pac"), 1, "one download for all URLs")

    def test_unusable_answer_for_the_list_forms(self):
        for mode in ("--list", "--first"):
            with self.subTest(mode):
                rc, out, err = self.run_pac("--pac", self.server.url("/proxy.pac"), "--url",
                                            "http://socks.example/", mode)
                self.assertEqual((rc, out, err), (4, "", "Error detecting proxy (1)\n"))

    def test_local_script_by_path(self):
        script = os.path.join(self.root, "local proxy.pac")
        with open(script, "w") as f:
            f.write(THREE_ENTRIES)
        rc, out, err = self.run_pac("--pac", script, "--url", "http://direct.example/")
        self.assertEqual((rc, out), (0, "DIRECT\n"), err)
        rc, out, err = self.run_pac("--pac", os.path.relpath(script), "--url", "http://a.example/", "--first")
        self.assertEqual((rc, out), (0, "PROXY p1:3128\n"), err)


if __name__ == "__main__":
    WAYPOST = os.path.abspath(sys.argv[1])
    SOURCE = sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"])
