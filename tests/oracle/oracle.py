#!/usr/bin/env python3
"""Asks the real Chromium, Firefox and curl the desktop cases of cases.py and
compares each answer with `waypost detect --all` reading the same settings.

    python3 tests/oracle/oracle.py --waypost build/tools/waypost/waypost [--only NAME]... [--json FILE]

Everything runs inside a private network and mount namespace (`unshare -rnm`)
that this script makes for itself: only `lo` exists, a private /etc/hosts
gives every made-up name of the cases a loopback address, a web server on
port 80 hands out the cases' scripts (`http://wpad/wpad.dat` included), and a
sink on the proxies' ports records what curl sends. Nothing leaves the
machine and no name is looked up through the machine's resolver.

Each row is one case, one consumer and one URL; the answer is the list of
entries to try in PAC words (PROXY h:p, HTTPS h:p, SOCKS4 h:p, SOCKS5 h:p,
DIRECT). Chromium's comes from its net-log, Firefox's from
nsIProtocolProxyService over Marionette, curl's from the connection it
opened. A row agrees when waypost's list equals the consumer's; for curl,
which tries one proxy and no list, when waypost's first entry is curl's.
Exit 0 when every row agrees, 1 otherwise; 2 when a consumer cannot be run.
ORACLE_KEEP=1 keeps the scratch trees (net-logs, profiles) and prints where.
"""
import argparse
import json
import os
import shutil
import socket
import socketserver
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import cases as case_table  # noqa: E402

ROOT = "@ROOT@"
MARIONETTE_PORT = 2828
# Every port a proxy of the cases listens on, and the defaults a reading may
# fill in (80 for Chromium, 1080 for curl and SOCKS, 443 for HTTPS).
SINK_PORTS = (443, 1080, 1081, 1085, 1086, 1087, 3128, 3129, 3130, 3131, 3132, 3133, 8080, 8081, 8082)
CURL_TIMEOUT_S = 5
BROWSER_TIMEOUT_S = 60


def expand(text, scratch):
    return text.replace(ROOT, scratch)


# ---------------------------------------------------------------- the network

class Sink:
    """What arrived on the sink's ports since the last clear: (address, port,
    first bytes), in order."""

    def __init__(self):
        self.lock = threading.Lock()
        self.seen = []

    def record(self, address, port, head):
        with self.lock:
            self.seen.append((address, port, head))

    def take(self):
        with self.lock:
            seen, self.seen = self.seen, []
        return seen


SINK = Sink()


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        self.request.settimeout(3)
        address, port = self.request.getsockname()[:2]
        head = b""
        try:
            while len(head) < 4096:
                chunk = self.request.recv(4096)
                if not chunk:
                    break
                head += chunk
                if head[:1] in (b"\x04", b"\x05", b"\x16") or b"\r\n\r\n" in head:
                    break
        except OSError:
            pass
        line = head.split(b"\r\n", 1)[0].decode("latin-1")
        parts = line.split(" ")
        # The scripts, fetched directly from the web server.
        if port == 80 and len(parts) == 3 and parts[1] in case_table.SERVED:
            body = case_table.SERVED[parts[1]].encode()
            kind = b"text/html" if parts[1].endswith(".html") else b"application/x-ns-proxy-autoconfig"
            self.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: " + kind + b"\r\n"
                                 b"Content-Length: " + str(len(body)).encode() + b"\r\nConnection: close\r\n\r\n"
                                 + body)
            return
        SINK.record(address, port, head[:512])
        try:
            if head[:1] == b"\x05":
                self.request.sendall(b"\x05\xff")  # no acceptable method
            elif head[:1] == b"\x04":
                self.request.sendall(b"\x00\x5b\x00\x00\x00\x00\x00\x00")  # refused
            elif head[:1] != b"\x16":
                self.request.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        except OSError:
            pass


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def start_servers():
    servers = []
    for port in (80,) + SINK_PORTS:
        server = Server(("0.0.0.0", port), Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        servers.append(server)
    return servers


def classify(address, port, head):
    """An entry in PAC words for one connection the sink saw."""
    name = {v: k for k, v in case_table.HOSTS.items() if v.startswith("127.0.1.")}.get(address, address)
    if head[:1] == b"\x04":
        return "SOCKS4 %s:%d" % (name, port)
    if head[:1] == b"\x05":
        return "SOCKS5 %s:%d" % (name, port)
    if head[:1] == b"\x16":
        return "DIRECT" if port == 443 and address == "127.0.0.1" else "HTTPS %s:%d" % (name, port)
    parts = head.split(b"\r\n", 1)[0].decode("latin-1").split(" ")
    if len(parts) == 3 and (parts[0] == "CONNECT" or "://" in parts[1]):
        return "PROXY %s:%d" % (name, port)
    return "DIRECT"


def enter_namespace(scratch):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    hosts = os.path.join(scratch, "hosts")
    with open(hosts, "w") as f:
        f.write("127.0.0.1 localhost\n::1 localhost\n")
        for name, address in case_table.HOSTS.items():
            f.write("%s %s\n" % (address, name))
    subprocess.run(["mount", "--bind", hosts, "/etc/hosts"], check=True)


# ---------------------------------------------------------------- a case's tree

def build_tree(case, scratch):
    folder = os.path.join(scratch, case["name"])
    if os.path.exists(folder):
        shutil.rmtree(folder)
    for sub in ("home", "root", "profile"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    for path, text in case["files"].items():
        full = os.path.join(folder, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(expand(text, folder))
    env = {"PATH": "/usr/bin:/bin", "HOME": os.path.join(folder, "home"), "TMPDIR": folder, "LANG": "C.UTF-8"}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    env.update({name: expand(value, folder) for name, value in case["env"].items()})
    return folder, env


# ---------------------------------------------------------------- the consumers

def chromium_answers(case, folder, env, urls):
    page = os.path.join(folder, "page.html")
    with open(page, "w") as f:
        f.write("<html><body>" + "".join('<img src="%s">' % u for u in urls) + "</body></html>\n")
    netlog = os.path.join(folder, "chromium-netlog.json")
    # The page itself comes from loopback, which Chromium never proxies.
    case_table.SERVED["/page-" + case["name"] + ".html"] = open(page).read()
    cmd = ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
           "--disable-background-networking", "--disable-component-update",
           "--disable-features=HttpsUpgrades,HttpsFirstBalancedModeAutoEnable",
           "--user-data-dir=" + os.path.join(folder, "chromium-profile"), "--log-net-log=" + netlog,
           "--dump-dom", "http://127.0.0.1/page-" + case["name"] + ".html"]
    try:
        subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "chromium.err"), "w"),
                       timeout=BROWSER_TIMEOUT_S)
    except subprocess.TimeoutExpired:
        pass
    text = open(netlog).read().rstrip() if os.path.exists(netlog) else ""
    if not text:
        return {u: None for u in urls}
    if not text.endswith("}"):
        text = text.rstrip(",") + "]}"
    log = json.loads(text)
    names = {v: k for k, v in log["constants"]["logEventTypes"].items()}
    url_of = {}
    found = {}
    for event in log["events"]:
        kind = names.get(event["type"])
        source = event["source"]["id"]
        params = event.get("params") or {}
        if kind == "HTTP_STREAM_JOB_CONTROLLER" and "url" in params:
            url_of[source] = params["url"]
        elif kind == "PROXY_RESOLUTION_SERVICE_RESOLVED_PROXY_LIST" and source in url_of:
            found.setdefault(url_of[source], params.get("proxy_info", ""))
    return {u: chromium_list(found[u]) if u in found else None for u in urls}


def chromium_list(info):
    entries = []
    for item in info.split(";"):
        item = item.strip()
        if not item:
            continue
        if item in ("DIRECT", "direct://"):
            entries.append("DIRECT")
        elif item.startswith("SOCKS "):
            entries.append("SOCKS4 " + item[6:])
        else:
            entries.append(item)
    return entries


def marionette_send(sock, msg_id, command, params):
    data = json.dumps([0, msg_id, command, params]).encode()
    sock.sendall(str(len(data)).encode() + b":" + data)


def marionette_recv(sock):
    buf = b""
    while b":" not in buf:
        chunk = sock.recv(4096)
        if not chunk:
            raise OSError("Marionette closed the connection")
        buf += chunk
    size, rest = buf.split(b":", 1)
    size = int(size)
    while len(rest) < size:
        chunk = sock.recv(65536)
        if not chunk:
            raise OSError("Marionette closed the connection")
        rest += chunk
    return json.loads(rest[:size])


RESOLVE = r"""
const [urls, done] = [arguments[0], arguments[arguments.length - 1]];
const { NetUtil } = ChromeUtils.importESModule("resource://gre/modules/NetUtil.sys.mjs");
const pps = Cc["@mozilla.org/network/protocol-proxy-service;1"].getService(Ci.nsIProtocolProxyService);
const out = {};
let left = urls.length;
for (const url of urls) {
  const channel = NetUtil.newChannel({uri: url, loadUsingSystemPrincipal: true});
  pps.asyncResolve(channel, 0, {onProxyAvailable(request, c, info, status) {
    const list = [];
    for (let p = info; p; p = p.failoverProxy) list.push([p.type, p.host, p.port]);
    out[url] = list;
    if (--left == 0) done(out);
  }});
}
"""

FIREFOX_PREFS = """user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("marionette.port", %d);
""" % MARIONETTE_PORT


def firefox_answers(case, folder, env, urls):
    profile = os.path.join(folder, "firefox-profile")
    os.makedirs(profile, exist_ok=True)
    with open(os.path.join(profile, "user.js"), "w") as f:
        f.write(FIREFOX_PREFS)
    proc = subprocess.Popen(["firefox-esr", "--headless", "--marionette", "-remote-allow-system-access", "-no-remote",
                             "-profile", profile], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    answers = {u: None for u in urls}
    try:
        sock = None
        deadline = time.time() + BROWSER_TIMEOUT_S
        while time.time() < deadline and sock is None:
            try:
                sock = socket.create_connection(("127.0.0.1", MARIONETTE_PORT), timeout=BROWSER_TIMEOUT_S)
            except OSError:
                time.sleep(0.1)
        if sock is None:
            return answers
        marionette_recv(sock)
        msg_id = 0
        for command, params in (("WebDriver:NewSession", {}), ("Marionette:SetContext", {"value": "chrome"})):
            msg_id += 1
            marionette_send(sock, msg_id, command, params)
            marionette_recv(sock)
        for _ in range(50):  # the first window may be replaced while it starts
            msg_id += 1
            marionette_send(sock, msg_id, "WebDriver:ExecuteAsyncScript",
                            {"script": RESOLVE, "args": [urls], "scriptTimeout": 30000})
            reply = marionette_recv(sock)
            if reply[2] and reply[2].get("error") == "no such window":
                time.sleep(0.2)
                continue
            if reply[2]:
                break
            for url, chain in reply[3]["value"].items():
                answers[url] = [firefox_entry(t, h, p) for t, h, p in chain] or ["DIRECT"]
            break
        msg_id += 1
        marionette_send(sock, msg_id, "Marionette:Quit", {})
        try:
            marionette_recv(sock)
        except OSError:
            pass
    finally:
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    return answers


def firefox_entry(kind, host, port):
    words = {"http": "PROXY", "https": "HTTPS", "socks": "SOCKS5", "socks4": "SOCKS4"}
    if kind == "direct":
        return "DIRECT"
    return "%s %s:%d" % (words.get(kind, kind.upper()), host, port)


def curl_answers(case, folder, env, urls):
    answers = {}
    for url in urls:
        SINK.take()
        done = subprocess.run(["curl", "-s", "-o", "/dev/null", "-v", "--max-time", str(CURL_TIMEOUT_S), url],
                              env=env, capture_output=True, timeout=CURL_TIMEOUT_S + 5)
        time.sleep(0.05)
        seen = SINK.take()
        if seen:
            answers[url] = [classify(*seen[0])]
            continue
        err = done.stderr.decode("latin-1")
        if "Unsupported proxy" in err or "Could not resolve proxy" in err:
            answers[url] = ["FAILS"]
        else:
            answers[url] = ["DIRECT"]
    return answers


CONSUMERS = {"chromium": chromium_answers, "firefox": firefox_answers, "curl": curl_answers}
WAYPOST_BROWSER = {"chromium": ["--browser", "chrome"], "firefox": ["--browser", "firefox"],
                   "curl": ["--browser", "system"]}


def waypost_answers(waypost, consumer, folder, env, urls):
    args = list(WAYPOST_BROWSER[consumer])
    if consumer == "firefox":
        profile = os.path.join(folder, "profile")
        with open(os.path.join(profile, "user.js"), "w") as f:
            f.write(FIREFOX_PREFS)
        args += ["--profile", profile]
    answers = {}
    for url in urls:
        done = subprocess.run([waypost, "detect", "--all"] + args + [url], env=env, capture_output=True, timeout=60)
        lines = [line.strip() for line in done.stdout.decode().splitlines() if line.strip()]
        if done.returncode == 4:
            lines = ["FAILS"]
        answers[url] = lines or ["UNDETERMINED"]
    return answers


def agrees(consumer, real, ours):
    if real is None:
        return False
    if consumer == "curl":
        return ours[:1] == real[:1] or (real == ["FAILS"] and ours[:1] in (["UNDETERMINED"], ["FAILS"]))
    return ours == real


# ---------------------------------------------------------------- main

def run_inside(args):
    scratch = tempfile.mkdtemp(prefix="waypost-oracle-")
    try:
        enter_namespace(scratch)
        start_servers()
        rows = []
        for case in case_table.CASES:
            if args.only and case["name"] not in args.only:
                continue
            for consumer in case["ask"]:
                if args.consumers and consumer not in args.consumers:
                    continue
                folder, env = build_tree(case, scratch)
                urls = case["urls"]
                real = CONSUMERS[consumer](case, folder, env, urls)
                ours = waypost_answers(args.waypost, consumer, folder, env, urls)
                for url in urls:
                    row = {"case": case["name"], "rule": case["rule"], "consumer": consumer, "url": url,
                           "real": real[url], "waypost": ours[url], "agrees": agrees(consumer, real[url], ours[url])}
                    rows.append(row)
                    mark = "ok  " if row["agrees"] else "DIFF"
                    print("%s %-26s %-8s %-30s %-40s waypost: %s" % (
                        mark, case["name"], consumer, url, "; ".join(real[url] or ["(no answer)"]),
                        "; ".join(ours[url])), flush=True)
        agreed = sum(1 for r in rows if r["agrees"])
        print("%d rows, %d agree, %d differ" % (len(rows), agreed, len(rows) - agreed))
        if args.json:
            with open(args.json, "w") as f:
                json.dump(rows, f, indent=1)
        return 0 if agreed == len(rows) else 1
    finally:
        if not os.environ.get("ORACLE_KEEP"):
            shutil.rmtree(scratch, ignore_errors=True)
        else:
            print("kept", scratch)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--waypost", required=True, help="the waypost program to compare")
    parser.add_argument("--only", action="append", help="run only this case (may repeat)")
    parser.add_argument("--consumer", dest="consumers", action="append", choices=sorted(CONSUMERS),
                        help="ask only this consumer (may repeat)")
    parser.add_argument("--json", help="write the rows to this file")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    args.waypost = os.path.abspath(args.waypost)
    if args.json:
        args.json = os.path.abspath(args.json)
    if args.inside:
        return run_inside(args)
    for program in ("chromium", "firefox-esr", "curl", "unshare", "ip"):
        if shutil.which(program) is None:
            print("oracle: %s is not installed (apt-get install -y chromium firefox-esr curl)" % program,
                  file=sys.stderr)
            return 2
    return subprocess.call(["unshare", "-rnm", sys.executable, os.path.abspath(__file__), "--inside"] + sys.argv[1:])


if __name__ == "__main__":
    sys.exit(main())
