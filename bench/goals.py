#!/usr/bin/env python3
"""Every speed goal of docs/performance.md in one run, each against a peer
doing the same work, in paired runs: the two commands alternate, and the
ratio is taken pair by pair, so that a machine whose speed drifts during
the run moves both sides of each ratio alike.

  goals.py --build DIR [--runs 31] [--batch-runs 9] [--only SUBSTRING]
           [--waypost OLDER_WAYPOST --install ITS_SOURCE_TREE]

DIR is a Release build with -DWAYPOST_BUILD_BENCH=ON. The peers:
  pacparser_local   libpacparser reading the script file itself, linked
                    against nothing else (as pactester does);
  pacparser_urls    libpacparser with the script downloaded through libcurl,
                    for the rows where waypost downloads it too;
  waypost over HTTP the same script served on 127.0.0.1, for the row that
                    says a local script is as fast as a downloaded one;
  first_answer      both in one process, for the in-process rows.
With --pac-resolver MODULES (a folder with the npm packages pac-resolver 7
and @tootallnate/quickjs-emscripten 0.23) and --libproxy (Debian's `proxy`
tool of libproxy 0.4 with its WebKit script runner), the local-script batch
rows are also run against those, without a goal.

Whole processes are timed from outside: CPU is the child's own user and
system time (a busy machine disturbs it least), wall a monotonic clock
around the run. Each row prints the median of the per-pair ratios and their
range, and whether the median meets the goal (judged on CPU time; the wall
ratio is shown beside it). Both programs' answers are compared where they
answer the same URLs. Prints a Markdown table.

Caches (the engine's start-up cache included) live in a scratch folder that
each row's first, uncounted, runs fill, as a user's first run fills theirs.
"""
import argparse
import datetime
import http.server
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
URL = "http://www.example.com/index.html"


def run_child(cmd, env, stdin=None, may_fail=False):
    """(wall s, CPU s of the process, its standard output). The child is
    reaped here, for its own resource usage. A failed run ends the
    benchmark, or with `may_fail` gives None."""
    start = time.perf_counter()
    source = open(stdin, "rb") if stdin else subprocess.DEVNULL
    proc = subprocess.Popen(cmd, env=env, stdin=source, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if stdin:
        source.close()
    chunks, errs = [], []
    reader = threading.Thread(target=lambda: errs.append(proc.stderr.read()))
    reader.start()
    while True:
        data = proc.stdout.read(65536)
        if not data:
            break
        chunks.append(data)
    reader.join()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    wall = time.perf_counter() - start
    if proc.returncode != 0 and may_fail:
        return None
    if proc.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (proc.returncode, " ".join(cmd),
                                          b"".join(errs).decode(errors="replace")[-2000:]))
    return wall, usage.ru_utime + usage.ru_stime, b"".join(chunks).decode(errors="replace")


class Row:
    """One goal: A (waypost) against B (the peer).

    kind "time": the goal is A/B at most `goal` (a start-up);
    kind "speed": the goal is B/A at least `goal` (A takes less);
    goal None: shown without a verdict. B may read `b_stdin` and run in
    its own environment `b_env`.
    """

    def __init__(self, name, a, b, kind, goal, runs, same_answers, stretch=None, b_stdin=None, b_env=None):
        self.name, self.a, self.b, self.kind, self.goal = name, a, b, kind, goal
        self.runs, self.same_answers, self.stretch = runs, same_answers, stretch
        self.b_stdin, self.b_env = b_stdin, b_env
        self.failed = 0


def ratio(kind, a, b):
    return a / b if kind == "time" else b / a


def measure(row, env):
    """Per-pair ratios and times; a peer without a goal may fail a run (libproxy's
    script runner crashes now and then), which drops that pair and is counted."""
    b_env = row.b_env or env
    may_fail = row.goal is None
    run_child(row.a, env)  # uncounted: fills the caches
    run_child(row.b, b_env, row.b_stdin, may_fail)
    cpu, wall, seconds = [], [], {"a": [], "b": []}
    differ = 0
    row.failed = 0
    for _ in range(row.runs):
        wa, ca, oa = run_child(row.a, env)
        got = run_child(row.b, b_env, row.b_stdin, may_fail)
        if got is None:
            row.failed += 1
            continue
        wb, cb, ob = got
        cpu.append(ratio(row.kind, ca, cb))
        wall.append(ratio(row.kind, wa, wb))
        seconds["a"].append((ca, wa))
        seconds["b"].append((cb, wb))
        if row.same_answers:
            differ = max(differ, sum(1 for x, y in zip(oa.splitlines(), ob.splitlines()) if x != y) +
                         abs(len(oa.splitlines()) - len(ob.splitlines())))
    return cpu, wall, seconds, differ


def in_process_rows(first_answer, script, env, runs):
    """The in-process start-up rows: a new detector on a new thread to its
    first answer, the process's first and the median of the later ones,
    against libpacparser's init, parse and first answer; the pairs are one
    process of each, alternating."""
    first, later = [], []
    for i in range(runs + 1):
        got = {}
        for who in ("waypost", "pacparser"):
            out = run_child([first_answer, who, script, URL], env)[2]
            got[who] = dict(item.split("=") for item in out.split())
        if i == 0:
            continue  # fills the caches
        first.append(int(got["waypost"]["first_us"]) / int(got["pacparser"]["first_us"]))
        later.append(int(got["waypost"]["later_median_us"]) / int(got["pacparser"]["later_median_us"]))
    return first, later


def shown(values):
    return "%.2f (%.2f-%.2f)" % (statistics.median(values), min(values), max(values))


def verdict(kind, goal, value, stretch=None, failed=0):
    if goal is None:
        return "no goal" + (", the peer failed %d runs" % failed if failed else "")
    met = value <= goal if kind == "time" else value >= goal
    text = "met" if met else "**not met**"
    if stretch is not None:
        text += ", stretch %s" % ("met" if (value <= stretch if kind == "time" else value >= stretch)
                                  else "not met")
    return text


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=31, help="pairs for each one-URL row")
    parser.add_argument("--batch-runs", type=int, default=9, help="pairs for each row of many URLs")
    parser.add_argument("--only", help="run only the rows whose name holds this text")
    parser.add_argument("--waypost", help="another waypost program (an older tree's) against the same peers")
    parser.add_argument("--install", default=ROOT, help="the folder holding etc/proxy-prelude.js for it")
    parser.add_argument("--pac-resolver", metavar="MODULES", help="also against pac-resolver (node)")
    parser.add_argument("--libproxy", action="store_true", help="also against libproxy 0.4's proxy tool")
    args = parser.parse_args()

    waypost = args.waypost or os.path.join(args.build, "tools", "waypost", "waypost")
    local_peer = os.path.join(args.build, "bench", "pacparser_local")
    download_peer = os.path.join(args.build, "bench", "pacparser_urls")
    first_answer = os.path.join(args.build, "bench", "first_answer")
    for program in (waypost, local_peer, download_peer):
        if not os.access(program, os.X_OK):
            sys.exit("not built: %s (configure with -DWAYPOST_BUILD_BENCH=ON)" % program)

    scratch = tempfile.mkdtemp(prefix="waypost-goals-")
    server = None
    try:
        subprocess.run([sys.executable, os.path.join(HERE, "make_corpus.py"), scratch, "--urls", "10000"],
                       check=True, stdout=subprocess.DEVNULL)
        small = os.path.join(scratch, "small.pac")
        large = os.path.join(scratch, "large.pac")
        shutil.copy(os.path.join(HERE, "small.pac"), small)
        with open(os.path.join(scratch, "urls.txt")) as f:
            urls = f.read().splitlines()
        lists = {}
        for n in (1000, 10000):
            lists[n] = os.path.join(scratch, "urls-%d.txt" % n)
            with open(lists[n], "w") as f:
                f.write("\n".join(urls[:n]) + "\n")
        # The scripts are older than the runs, as a deployed script is (a
        # file changed within the last second is compared by content).
        old = time.time() - 60
        for path in (small, large):
            os.utime(path, (old, old))

        handler = lambda *a, **k: Quiet(*a, directory=scratch, **k)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        base = "http://127.0.0.1:%d/" % server.server_address[1]

        env = dict(os.environ, QUORIN_INSTALL=args.install, XDG_CACHE_HOME=os.path.join(scratch, "cache"),
                   HOME=scratch)
        env.pop("WAYPOST_ENGINE_CACHE_DIR", None)
        registry = os.path.join(ROOT, "examples", "ie-manual", "registry.reg")
        one, batch = args.runs, args.batch_runs

        def pac(script, *rest):
            return [waypost, "pac", "--pac", script] + list(rest)

        rows = [
            Row("`waypost detect --registry examples/ie-manual/registry.reg URL` / `pacparser_local small.pac --url URL`",
                [waypost, "detect", "--registry", registry, URL], [local_peer, small, "--url", URL],
                "time", 1.2, one, False),
            Row("`waypost pac --pac small.pac --url URL` / `pacparser_local small.pac --url URL`",
                pac(small, "--url", URL), [local_peer, small, "--url", URL], "time", 3.0, one, True, stretch=2.0),
            Row("local small script, 10,000 URLs: `pacparser_local` / `waypost pac --pac small.pac --urls`",
                pac(small, "--urls", lists[10000]), [local_peer, small, lists[10000]], "speed", 3.0, batch, True),
            Row("local large script, 1,000 URLs: `pacparser_local` / `waypost pac --pac large.pac --urls`",
                pac(large, "--urls", lists[1000]), [local_peer, large, lists[1000]], "speed", 10.0, batch, True),
            Row("small script, 10,000 URLs: waypost over HTTP / waypost on the local file",
                pac(small, "--urls", lists[10000]), pac(base + "small.pac", "--urls", lists[10000]), "speed", 1.0,
                batch, True),
            Row("HTTP small script, 10,000 URLs: `pacparser_urls` / `waypost pac --pac URL --urls`",
                pac(base + "small.pac", "--urls", lists[10000]), [download_peer, base + "small.pac", lists[10000]],
                "speed", 3.0, batch, True),
            Row("HTTP large script, 1,000 URLs: `pacparser_urls` / `waypost pac --pac URL --urls`",
                pac(base + "large.pac", "--urls", lists[1000]), [download_peer, base + "large.pac", lists[1000]],
                "speed", 10.0, batch, True),
        ]
        if args.pac_resolver:
            node = [shutil.which("node") or "node", os.path.join(HERE, "pac_resolver_urls.mjs"), args.pac_resolver]
            for script, name, n in ((small, "small", 10000), (large, "large", 1000)):
                rows.append(Row("local %s script, %s URLs: pac-resolver (node) / waypost" % (name, format(n, ",")),
                                pac(script, "--urls", lists[n]), node + [script, lists[n]], "speed", None,
                                batch, True))
        if args.libproxy:
            # Its environment module reads a script named as pac+file://.
            for script, name, n in ((small, "small", 10000), (large, "large", 1000)):
                url = "pac+file://" + script
                px_env = {"PATH": env.get("PATH", "/usr/bin:/bin"), "HOME": scratch, "http_proxy": url,
                          "https_proxy": url, "ftp_proxy": url}
                rows.append(Row("local %s script, %s URLs: libproxy 0.4 `proxy` / waypost" % (name, format(n, ",")),
                                pac(script, "--urls", lists[n]), [shutil.which("proxy") or "proxy"], "speed", None,
                                batch, False, b_stdin=lists[n], b_env=px_env))
        if args.only:
            rows = [r for r in rows if args.only in r.name]

        cores = os.cpu_count()
        load = os.getloadavg()[0]
        print("%s UTC, %d cores, load average %.1f at the start; build %s"
              % (datetime.datetime.utcnow().strftime("%Y-%m-%d %H:%M"), cores, load, args.build))
        print()
        print("| goal | ratio, CPU: median (range) | wall | pairs | answers differ | |")
        print("|---|---|---|---|---|---|")
        for row in rows:
            cpu, wall, seconds, differ = measure(row, env)
            if not cpu:
                print("| %s | | | 0 | | the peer failed every run |" % row.name)
                continue
            a_cpu = statistics.median(s[0] for s in seconds["a"])
            b_cpu = statistics.median(s[0] for s in seconds["b"])
            goal = "" if row.goal is None else ", %s %.1f" % ("at most" if row.kind == "time" else "at least", row.goal)
            print("| %s%s | %s | %s | %d | %s | %s (%.1f ms against %.1f ms CPU) |"
                  % (row.name, goal, shown(cpu), shown(wall), len(cpu),
                     differ if row.same_answers else "", verdict(row.kind, row.goal, statistics.median(cpu),
                                                                 row.stretch, row.failed),
                     a_cpu * 1000, b_cpu * 1000))
            sys.stdout.flush()
        if (not args.only or "in process" in args.only) and os.path.exists(first_answer) and not args.waypost:
            first, later = in_process_rows(first_answer, small, env, max(5, one // 3))
            for label, values in (("the process's first answer", first), ("a later new detector", later)):
                print("| in process, %s / libpacparser's, at most 1.5 | %s | | %d | | %s |"
                      % (label, shown(values), len(values), verdict("time", 1.5, statistics.median(values))))
        print()
        print("load average %.1f at the end" % os.getloadavg()[0])
    finally:
        if server is not None:
            server.shutdown()
            server.server_close()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
