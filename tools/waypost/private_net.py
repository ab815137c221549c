"""Runs a command in a network of its own: a new network namespace with only
loopback, and a private /etc/hosts bind-mounted in a new mount namespace, so
that names such as "wpad" resolve to loopback without the machine's resolver
ever being asked, and nothing the command does can leave the machine.

    done = private_net.run(["waypost", "detect", url], env, serve={"wpad.dat": script})

`serve` maps file names to contents served over HTTP on 127.0.0.1:80 inside
the namespace (port 80 is ours there); without it nothing listens, so a
download is refused at once. `unavailable()` says why the namespace cannot be
made here, or None.

Run as a program, this file is the part inside the namespace:
    private_net.py --hosts FILE [--serve DIR] -- COMMAND...
"""
import functools
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading

_HERE = os.path.abspath(__file__)


def _outer_command():
    # As root in the current namespace, map nothing: the inner part is root
    # already. Elsewhere map the caller to root of the new user namespace.
    unshare = shutil.which("unshare")
    if unshare is None:
        return None
    return [unshare, "--net", "--mount"] + ([] if os.geteuid() == 0 else ["--map-root-user"])


@functools.lru_cache(maxsize=None)
def unavailable():
    """Why a private network cannot be made here, or None."""
    outer = _outer_command()
    if outer is None:
        return "no unshare command"
    if shutil.which("ip") is None:
        return "no ip command"
    try:
        done = subprocess.run(outer + ["true"], capture_output=True, timeout=20)
    except (OSError, subprocess.TimeoutExpired) as e:
        return f"unshare failed: {e}"
    if done.returncode != 0:
        return "unshare refused: " + done.stderr.decode("utf-8", "replace").strip()
    return None


def run(command, env, hosts=None, serve=None, timeout=60):
    """Runs `command` with `env` in a private network; returns the finished
    process with its output captured. `hosts` maps names to addresses for the
    private /etc/hosts ("wpad" and "localhost" map to 127.0.0.1 unless given)."""
    names = {"localhost": "127.0.0.1", "wpad": "127.0.0.1", **(hosts or {})}
    with tempfile.TemporaryDirectory() as scratch:
        hosts_file = os.path.join(scratch, "hosts")
        with open(hosts_file, "w") as f:
            f.writelines(f"{address} {name}\n" for name, address in names.items())
        inner = [sys.executable, _HERE, "--hosts", hosts_file]
        if serve is not None:
            site = os.path.join(scratch, "site")
            os.mkdir(site)
            for name, text in serve.items():
                with open(os.path.join(site, name), "w") as f:
                    f.write(text)
            inner += ["--serve", site]
        return subprocess.run(_outer_command() + inner + ["--"] + list(command), capture_output=True, env=env,
                              timeout=timeout)


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def _inside(argv):
    split = argv.index("--")
    options, command = argv[:split], argv[split + 1:]
    hosts = options[options.index("--hosts") + 1]
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    subprocess.run(["mount", "--bind", hosts, "/etc/hosts"], check=True)
    if "--serve" in options:
        site = options[options.index("--serve") + 1]
        handler = functools.partial(_QuietHandler, directory=site)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 80), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdout.flush()
    return subprocess.run(command).returncode


if __name__ == "__main__":
    sys.exit(_inside(sys.argv[1:]))
