#!/usr/bin/env python3
"""Time and peak memory of every row of the hostile-script table.

Each row (script and host, read from waypost/pac/hostile_scripts_test.cc) is
one detection in a process of its own: `waypost pac --pac SCRIPT --url
http://HOST/index.html` with WAYPOST_PAC_TIMEOUT_MS set to the limit. The peer
is the same detection of a well-behaved script (testdata/direct.js) in the same
run; each row is reported as its time and peak resident memory beyond the
peer's. The goal: no row takes more than the limit plus one second beyond the
peer, and none grows the process by more than 256 MB.

  bench/hostile_bench.py BUILD_DIR [--limit-ms 1000] [--repeat 3] [--only TEXT]

Prints a Markdown table; exits 1 when a row misses the goal.
"""

import argparse
import os
import re
import subprocess
import sys
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HOSTILE = os.path.join(SOURCE, "waypost", "pac", "testdata", "hostile")
TABLE = os.path.join(SOURCE, "waypost", "pac", "hostile_scripts_test.cc")
GOAL_EXTRA_S = 1.0
GOAL_GROWTH_MB = 256


def rows():
    text = open(TABLE, encoding="utf-8").read()
    body = text[text.index("const Case kCases[]"):]
    body = body[:body.index("};")]
    return re.findall(r'\{"([^"]+)", "([^"]+)",', body)


def run_once(waypost, script, host, limit_ms):
    env = dict(os.environ, QUORIN_INSTALL=SOURCE, WAYPOST_PAC_TIMEOUT_MS=str(limit_ms))
    start = time.monotonic()
    proc = subprocess.Popen([waypost, "pac", "--pac", script, "--url", "http://%s/index.html" % host],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.monotonic() - start
    return elapsed, usage.ru_maxrss / 1024.0, os.waitstatus_to_exitcode(status)


def measure(waypost, script, host, limit_ms, repeat):
    runs = [run_once(waypost, script, host, limit_ms) for _ in range(repeat)]
    runs.sort()
    elapsed, rss, code = runs[len(runs) // 2]
    return elapsed, max(r[1] for r in runs), code


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build_dir")
    parser.add_argument("--limit-ms", type=int, default=1000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--only", default="", help="only the rows whose script name holds TEXT")
    args = parser.parse_args()
    waypost = os.path.join(args.build_dir, "tools", "waypost", "waypost")

    peer_s, peer_mb, _ = measure(waypost, os.path.join(SOURCE, "waypost", "pac", "testdata", "direct.js"),
                                 "a.example.com", args.limit_ms, args.repeat)
    print("Limit %d ms; peer (direct.js): %.2f s, %.0f MB peak. Median of %d runs; peak is the largest."
          % (args.limit_ms, peer_s, peer_mb, args.repeat))
    print()
    print("| script | host | exit | time beyond peer (s) | x limit | peak beyond peer (MB) | goal |")
    print("|---|---|---|---|---|---|---|")
    missed = 0
    for script, host in rows():
        if args.only not in script:
            continue
        elapsed, rss, code = measure(waypost, os.path.join(HOSTILE, script), host, args.limit_ms, args.repeat)
        extra_s = elapsed - peer_s
        growth = rss - peer_mb
        ok = extra_s <= args.limit_ms / 1000.0 + GOAL_EXTRA_S and growth <= GOAL_GROWTH_MB
        missed += 0 if ok else 1
        print("| %s | %s | %d | %.2f | %.2f | %.0f | %s |"
              % (script, host, code, extra_s, extra_s * 1000.0 / args.limit_ms, growth, "met" if ok else "MISSED"))
    sys.exit(1 if missed else 0)


if __name__ == "__main__":
    main()
