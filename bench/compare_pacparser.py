#!/usr/bin/env python3
"""Whole-process comparison of `waypost pac --urls` with libpacparser.

Serves bench/small.pac and the generated large.pac over loopback HTTP
(python3 -m http.server on 127.0.0.1), then runs both programs on the same
URL lists, alternating, and prints medians and ratios:

  answers/s    from the first answer to the last (start-up excluded), by wall
               clock and by the process's own CPU time (user + system, all
               threads), which a busy machine disturbs less;
  first answer process start to its first answer line (line-buffered output
               through stdbuf), wall clock, and the CPU that took;
  memory       resident set after 10% and after 90% of the answers, and the
               peak.

  compare_pacparser.py --waypost build/tools/waypost/waypost \\
      --pacparser build/bench/pacparser_urls [--runs 3]

Both programs must give the same answers; mismatches are counted and shown.
The goals' whole-process pairs (start-up and exit included, local scripts
against a peer that reads the file itself) are bench/goals.py's.
"""
import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def memory_kb(pid):
    """(resident now, resident high-water mark) of a running process."""
    found = {}
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(("VmRSS:", "VmHWM:")):
                    found[line[:5]] = int(line.split()[1])
    except OSError:
        pass
    return found.get("VmRSS", 0), found.get("VmHWM", 0)


def run(cmd, expected_lines, line_buffered=False, sample_at=()):
    """Runs cmd; returns timings, CPU seconds, RSS samples and the output."""
    if line_buffered:
        cmd = ["stdbuf", "-oL"] + cmd
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
    chunks = []
    lines = 0
    first = None  # (time, lines in the first chunk)
    samples = {}
    pending = sorted(sample_at)
    while True:
        data = proc.stdout.read(65536)
        if not data:
            break
        now = time.monotonic()
        chunks.append(data)
        lines += data.count(b"\n")
        if first is None:
            first = (now, lines)
        while pending and lines >= pending[0]:
            samples[pending.pop(0)] = memory_kb(proc.pid)
    end = time.monotonic()
    _, status, usage = os.wait4(proc.pid, 0)
    out = b"".join(chunks).decode("utf-8", "replace").split("\n")[:-1]
    if lines != expected_lines:
        sys.exit("%s gave %d lines, expected %d (status %d)" % (cmd, lines, expected_lines, status))
    return {
        "wall": end - start,
        "first": first[0] - start,
        "rate_wall": (lines - first[1]) / max(end - first[0], 1e-9) if lines > first[1] else 0.0,
        "cpu": usage.ru_utime + usage.ru_stime,
        "samples": samples,
        "answers": out,
    }


def median(values):
    return statistics.median(values) if values else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--waypost", required=True)
    parser.add_argument("--pacparser", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--small-urls", type=int, default=100000)
    parser.add_argument("--large-urls", type=int, default=3000,
                        help="libpacparser manages about a hundred a second on the large script")
    parser.add_argument("--first-runs", type=int, default=15)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="waypost-compare-")
    env = dict(os.environ)
    server = None
    try:
        subprocess.run([sys.executable, os.path.join(HERE, "make_corpus.py"), work, "--urls",
                        str(max(args.small_urls, args.large_urls))], check=True)
        shutil.copy(os.path.join(HERE, "small.pac"), work)
        with open(os.path.join(work, "urls.txt")) as f:
            urls = f.read().splitlines()
        lists = {}
        for name, n in (("small", args.small_urls), ("large", args.large_urls), ("one", 1)):
            lists[name] = os.path.join(work, "urls-%s.txt" % name)
            with open(lists[name], "w") as f:
                f.write("\n".join(urls[:n]) + "\n")

        port = free_port()
        server = subprocess.Popen([sys.executable, "-m", "http.server", "--bind", "127.0.0.1", str(port),
                                   "--directory", work], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.1).close()
                break
            except OSError:
                time.sleep(0.05)
        base = "http://127.0.0.1:%d/" % port

        def commands(script, url_list):
            return {
                "waypost": [args.waypost, "pac", "--pac", base + script, "--urls", url_list],
                "pacparser": [args.pacparser, base + script, url_list],
            }

        results = {}
        for script, n in (("small", args.small_urls), ("large", args.large_urls)):
            cmds = commands(script + ".pac", lists[script])
            first_cmds = commands(script + ".pac", lists["one"])
            marks = (n // 10, n * 9 // 10)  # the last read may come after the exit
            for who in ("waypost", "pacparser"):
                results[(script, who)] = {"rate_wall": [], "rate_cpu": [], "first_ms": [], "first_cpu": [],
                                          "first_cpu_ms": [], "rss10": [], "rss100": [], "peak": []}
            for _ in range(args.first_runs):
                for who in ("waypost", "pacparser"):
                    r = run(first_cmds[who], 1, line_buffered=True)
                    results[(script, who)]["first_ms"].append(r["first"] * 1000)
                    results[(script, who)]["first_cpu"].append(r["cpu"])
                    results[(script, who)]["first_cpu_ms"].append(r["cpu"] * 1000)
            answers = {}
            for _ in range(args.runs):
                for who in ("waypost", "pacparser"):
                    r = run(cmds[who], n, sample_at=marks)
                    res = results[(script, who)]
                    res["rate_wall"].append(r["rate_wall"])
                    start_cpu = median(res["first_cpu"])
                    res["rate_cpu"].append((n - 1) / max(r["cpu"] - start_cpu, 1e-9))
                    # ru_maxrss would include this script's own size, kept
                    # across exec; the process's high-water mark does not.
                    res["rss10"].append(r["samples"].get(marks[0], (0, 0))[0])
                    res["rss100"].append(r["samples"].get(marks[1], (0, 0))[0])
                    res["peak"].append(r["samples"].get(marks[1], (0, 0))[1])
                    answers[who] = r["answers"]
            mismatches = sum(1 for a, b in zip(answers["waypost"], answers["pacparser"]) if a != b)
            results[(script, "mismatches")] = mismatches

        def row(label, key, script, fmt, higher_is_better=True):
            w = median(results[(script, "waypost")][key])
            p = median(results[(script, "pacparser")][key])
            ratio = (w / p if higher_is_better else p / w) if p and w else float("nan")
            print("| %-38s | %14s | %14s | %7.2fx |" % (label, fmt % w, fmt % p, ratio))

        print()
        print("Medians; ratio = how many times better waypost is (above 1: waypost better).")
        print("| %-38s | %14s | %14s | %8s |" % ("figure", "waypost", "libpacparser", "ratio"))
        print("|%s|%s|%s|%s|" % ("-" * 40, "-" * 16, "-" * 16, "-" * 10))
        for script, n in (("small", args.small_urls), ("large", args.large_urls)):
            row("%s: answers/s (CPU)" % script, "rate_cpu", script, "%.0f")
            row("%s: answers/s (wall)" % script, "rate_wall", script, "%.0f")
            row("%s: start to first answer, ms (wall)" % script, "first_ms", script, "%.1f", False)
            row("%s: one-answer process, CPU ms" % script, "first_cpu_ms", script, "%.1f", False)
            row("%s: RSS KB after %d answers" % (script, n // 10), "rss10", script, "%.0f", False)
            row("%s: RSS KB after %d answers" % (script, n * 9 // 10), "rss100", script, "%.0f", False)
            row("%s: peak RSS KB (to %d answers)" % (script, n * 9 // 10), "peak", script, "%.0f", False)
        print()
        for script in ("small", "large"):
            print("%s: answers that differ between the two: %d" % (script, results[(script, "mismatches")]))
    finally:
        if server is not None:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
