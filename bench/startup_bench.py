#!/usr/bin/env python3
"""Start to first answer, against libpacparser in the same run.

Whole process, one URL, alternating the two programs run by run:
  pac     `waypost pac --pac small.pac --url URL` against
          `pacparser_urls file://small.pac ONE_URL_FILE`;
  detect  `waypost detect --registry examples/ie-manual/registry.reg URL`
          (no script, no download) against the same pacparser run.
In process (bench/first_answer): a new detector on a new thread to its first
answer, the process's first and the median of the later ones, against
libpacparser's init, parse and first answer.

  startup_bench.py --build build-bench [--runs 15]

Prints, for the whole processes, the medians of the per-pair ratios of CPU
time (user and system; a busy machine disturbs it less) and of wall time;
in process, the medians in milliseconds and their ratio.
Caches (the engine's start-up cache included) live in a scratch folder that
the first, uncounted, run fills, as a user's first run fills theirs.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
URL = "http://www.example.com/index.html"


def timed(cmd, env):
    """(wall ms, CPU ms of the process, its output)."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = proc.stdout.read()  # both are a few lines
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)  # reaped here, for its resource usage
    proc.returncode = os.waitstatus_to_exitcode(status)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), err.decode(errors="replace")))
    cpu = (usage.ru_utime + usage.ru_stime) * 1000
    return elapsed * 1000, cpu, out.decode()


def pair(name, a, b, env, runs):
    timed(a, env)
    timed(b, env)
    wall, cpu = [], []
    for _ in range(runs):
        wa, ca, _ = timed(a, env)
        wb, cb, _ = timed(b, env)
        wall.append(wa / wb)
        cpu.append(ca / cb)
    print("%-8s waypost/pacparser: CPU %.2f, wall %.2f (medians of the per-pair ratios)"
          % (name, statistics.median(cpu), statistics.median(wall)))


def in_process(program, script, env, runs):
    firsts = {"waypost": [], "pacparser": []}
    laters = {"waypost": [], "pacparser": []}
    for _ in range(runs + 1):
        for which in ("waypost", "pacparser"):
            out = timed([program, which, script, URL], env)[2]
            fields = dict(item.split("=") for item in out.split())
            firsts[which].append(int(fields["first_us"]) / 1000)
            laters[which].append(int(fields["later_median_us"]) / 1000)
    for label, table in (("first", firsts), ("later", laters)):
        w = statistics.median(table["waypost"][1:])
        p = statistics.median(table["pacparser"][1:])
        print("%-8s waypost %7.2f ms  pacparser %7.2f ms  ratio %.2f" % ("in/" + label, w, p, w / p))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    waypost = os.path.join(args.build, "tools", "waypost", "waypost")
    pacparser = os.path.join(args.build, "bench", "pacparser_urls")
    first_answer = os.path.join(args.build, "bench", "first_answer")
    scratch = tempfile.mkdtemp()
    try:
        script = os.path.join(scratch, "small.pac")
        shutil.copy(os.path.join(HERE, "small.pac"), script)
        one_url = os.path.join(scratch, "one-url.txt")
        with open(one_url, "w") as f:
            f.write(URL + "\n")
        env = dict(os.environ, QUORIN_INSTALL=ROOT, XDG_CACHE_HOME=os.path.join(scratch, "cache"),
                   HOME=scratch)
        env.pop("WAYPOST_ENGINE_CACHE_DIR", None)
        peer = [pacparser, "file://" + script, one_url]
        pair("pac", [waypost, "pac", "--pac", script, "--url", URL], peer, env, args.runs)
        registry = os.path.join(ROOT, "examples", "ie-manual", "registry.reg")
        pair("detect", [waypost, "detect", "--registry", registry, URL], peer, env, args.runs)
        if os.path.exists(first_answer):
            in_process(first_answer, script, env, max(3, args.runs // 3))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
