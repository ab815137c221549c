#!/usr/bin/env python3
"""A long-running `waypost` on a real network stack, each case in a network
namespace of its own (`unshare -rn`; loopback and a veth pair, both ends
inside), with the
script served over HTTP on 127.0.0.1 by a server inside the namespace:

- refresh: `waypost pac --urls -` with the script served with max-age=1 (and
  an ETag): after a change to the served file the new answer comes 10-12 s
  later (max-age is held to 10 s), never at every lookup;
- unchanged: the same with a file that does not change: the re-check after
  10 s is a conditional GET answered 304, and the started script stays;
- network change: `waypost detect --urls -` (Internet Explorer's AutoConfigURL,
  max-age=3600, so the script is never re-checked in the run): after a change
  to the file nothing changes, until an address is added to the veth; the new
  decision comes 2 s later.

The cases run at once, so the suite waits about 11 s for them. Lookups are
written to the process's standard input every 0.2 s and each answer is read
before the next: this also shows that every answer is flushed as its line is
read.

usage: long_running_namespace_test.py WAYPOST
Exits 77 (skipped) where a namespace or a veth pair cannot be made.
"""
import hashlib
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SKIPPED = 77
STEP = 0.2

VETH = [["ip", "link", "set", "lo", "up"],
        ["ip", "link", "add", "v0", "type", "veth", "peer", "name", "v1"],
        ["ip", "addr", "add", "192.0.2.55/24", "dev", "v0"],
        ["ip", "link", "set", "v0", "up"],
        ["ip", "link", "set", "v1", "up"],
        ["ip", "route", "add", "default", "dev", "v0"]]


def script(version):
    return "function FindProxyForURL(url, host) { return 'PROXY %s.corp.example:3128'; }\n" % version


class ScriptServer:
    """Serves one script at /proxy.pac with an ETag and the given
    Cache-Control; answers 304 to a matching If-None-Match."""

    def __init__(self, cache_control):
        self.body = b""
        self.cache_control = cache_control
        self.full = 0
        self.not_modified = 0
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = server.body
                etag = '"%s"' % hashlib.sha256(body).hexdigest()[:16]
                if self.headers.get("If-None-Match") == etag:
                    server.not_modified += 1
                    self.send_response(304)
                    self.send_header("ETag", etag)
                    self.end_headers()
                    return
                server.full += 1
                self.send_response(200)
                self.send_header("Content-Type", "application/x-ns-proxy-autoconfig")
                self.send_header("Cache-Control", server.cache_control)
                self.send_header("ETag", etag)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/proxy.pac" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()


def ask_until(process, expected, limit):
    """Writes a URL every STEP seconds and reads its answer, until the answer
    contains `expected` or `limit` seconds passed; the answers, with the
    monotonic time each came."""
    seen = []
    start = time.monotonic()
    while time.monotonic() - start < limit:
        process.stdin.write("http://www.example.com/\n")
        process.stdin.flush()
        line = process.stdout.readline()
        if not line:
            break
        seen.append((time.monotonic(), line.strip()))
        if expected is not None and expected in line:
            break
        time.sleep(STEP)
    return seen


def inner(case, waypost):
    """One case, run inside the namespace; prints one JSON line."""
    for command in VETH:
        if subprocess.run(command, capture_output=True).returncode != 0:
            print(json.dumps({"skip": "cannot run " + " ".join(command)}))
            return
    scratch = tempfile.mkdtemp()
    env = dict(os.environ, HOME=scratch, XDG_CACHE_HOME=os.path.join(scratch, "cache"))
    env.pop("WAYPOST_REGISTRY", None)
    server = ScriptServer("max-age=3600" if case == "network" else "max-age=1")
    server.body = script("one").encode()
    if case in ("refresh", "unchanged"):
        command = [waypost, "pac", "--pac", server.url, "--urls", "-", "--first", "-v"]
    else:
        reg = os.path.join(scratch, "ie.reg")
        with open(reg, "w") as f:
            f.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\n"
                    '"AutoConfigURL"="%s"\n' % server.url)
        env["WAYPOST_REGISTRY"] = reg
        command = [waypost, "detect", "--urls", "-", "-v"]
    log_path = os.path.join(scratch, "stderr.txt")
    result = {"case": case}
    with open(log_path, "w") as log:
        process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, env=env,
                                   text=True, bufsize=1)
        first = ask_until(process, "one", 5)
        result["first"] = first[-1][1] if first else ""
        if case != "unchanged":
            server.body = script("two").encode()
        changed = time.monotonic()
        if case == "unchanged":
            seen = ask_until(process, "two", 11.5)
        elif case == "refresh":
            seen = ask_until(process, "two", 16)
        else:
            before = ask_until(process, None, 3)
            result["before_change"] = sorted({answer for _, answer in before})
            subprocess.run(["ip", "addr", "add", "192.0.2.77/24", "dev", "v0"], check=True)
            changed = time.monotonic()
            seen = ask_until(process, "two", 8)
        new = [t for t, answer in seen if "two" in answer]
        result["delay_s"] = round(new[0] - changed, 2) if new else None
        result["lookups"] = len(first) + len(seen) + (len(before) if case == "network" else 0)
        result["last"] = seen[-1][1] if seen else ""
        process.stdin.close()
        result["exit"] = process.wait(timeout=20)
    result["fetches"] = server.full
    result["not_modified"] = server.not_modified
    with open(log_path) as f:
        log = f.read()
    result["network_lines"] = [l.split(": ", 1)[1] for l in log.splitlines() if "NetworkChange:" in l]
    result["refresh_lines"] = sorted({l.split(": ", 1)[1].split(";")[0] for l in log.splitlines()
                                      if "re-checking" in l or " changed: " in l or "not modified" in l})
    shutil.rmtree(scratch, ignore_errors=True)
    print(json.dumps(result))


def outer(waypost):
    unshare = shutil.which("unshare")
    if unshare is None or shutil.which("ip") is None:
        print("SKIPPED: no unshare or ip command")
        return SKIPPED
    # unshare -rn: a user namespace maps the caller to root of a new network
    # namespace (nested too: the suite itself runs as root inside one). Where
    # user namespaces are refused, root can still make the network namespace.
    prefix = [unshare, "--map-root-user", "--net"]
    probe = subprocess.run(prefix + ["true"], capture_output=True, text=True)
    if probe.returncode != 0 and os.geteuid() == 0:
        prefix = [unshare, "--net"]
        probe = subprocess.run(prefix + ["true"], capture_output=True, text=True)
    if probe.returncode != 0:
        print("SKIPPED: unshare refused: " + probe.stderr.strip())
        return SKIPPED
    runs = [subprocess.Popen(prefix + [sys.executable, os.path.abspath(__file__), "--inner", case, waypost],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            for case in ("refresh", "unchanged", "network")]
    results = {}
    for run in runs:
        out, err = run.communicate(timeout=90)
        lines = [l for l in out.splitlines() if l.startswith("{")]
        if run.returncode != 0 or not lines:
            print("FAIL: a case did not run: exit %d\n%s%s" % (run.returncode, out, err))
            return 1
        result = json.loads(lines[-1])
        if "skip" in result:
            print("SKIPPED: " + result["skip"])
            return SKIPPED
        results[result["case"]] = result
    failures = 0

    def check(ok, text):
        nonlocal failures
        print(("ok   " if ok else "FAIL ") + text)
        failures += not ok

    r = results["refresh"]
    print("refresh: " + json.dumps(r))
    check(r["first"] == "PROXY one.corp.example:3128", "refresh: first answer " + r["first"])
    check(r["delay_s"] is not None and 9.5 <= r["delay_s"] <= 12.5,
          "refresh: new answer %s s after the change (10-12 s: max-age=1 is held to 10 s)" % r["delay_s"])
    check(r["fetches"] == 2, "refresh: %d fetches for %d lookups (one at the start, one re-check)"
          % (r["fetches"], r["lookups"]))
    check(r["exit"] == 0, "refresh: exit %d" % r["exit"])

    u = results["unchanged"]
    print("unchanged: " + json.dumps(u))
    check({answer for answer in [u["first"], u["last"]]} == {"PROXY one.corp.example:3128"},
          "unchanged: the same answer throughout: " + u["last"])
    check(u["fetches"] == 1 and u["not_modified"] == 1,
          "unchanged: %d full fetch and %d answered 304 in %d lookups over 11.5 s"
          % (u["fetches"], u["not_modified"], u["lookups"]))
    check(any("not modified" in l for l in u["refresh_lines"]), "unchanged: -v shows the re-check: %s"
          % u["refresh_lines"])

    n = results["network"]
    print("network: " + json.dumps(n))
    check(n["first"] == "PROXY one.corp.example:3128", "network: first answer " + n["first"])
    check(n["before_change"] == ["PROXY one.corp.example:3128"],
          "network: a changed file alone changes nothing (max-age=3600): %s" % n["before_change"])
    check(n["delay_s"] is not None and 1.9 <= n["delay_s"] <= 3.0,
          "network: new decision %s s after the address was added (2 s)" % n["delay_s"])
    check(n["fetches"] == 2, "network: %d fetches (one on each network)" % n["fetches"])
    check(any("dropping the kept script" in l for l in n["network_lines"]),
          "network: -v says what the change dropped: %s" % n["network_lines"])
    check(n["exit"] == 0, "network: exit %d" % n["exit"])
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--inner":
        inner(sys.argv[2], sys.argv[3])
        sys.exit(0)
    sys.exit(outer(sys.argv[1]))
