"""A scratch tree for `waypost detect` runs: a fake home and a fake root
(WAYPOST_SYSROOT) holding the files a case names, and a clean environment, so
that nothing of the machine's own desktop, browsers or proxy variables
reaches the answer.

    with FakeDesktop(waypost, {"home/.config/kioslaverc": "..."}, {"XDG_CURRENT_DESKTOP": "KDE"}) as desk:
        done = desk.run("detect", "http://www.example.com/")

"@ROOT@" in a file's text, an argument or a variable's value stands for the
scratch tree's folder.
"""
import os
import subprocess
import tempfile

import private_net

ROOT = "@ROOT@"

# Passed through so that a sanitizer build keeps its settings.
_KEPT = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


class FakeDesktop:
    def __init__(self, waypost, files, env=None):
        self.waypost = waypost
        self.files = files
        self.extra = env or {}
        self.scratch = None
        self.env = None
        self._dir = None

    def __enter__(self):
        self._dir = tempfile.TemporaryDirectory()
        self.scratch = self._dir.name
        for path, text in self.files.items():
            full = os.path.join(self.scratch, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(self.expand(text))
        for folder in ("home", "root"):
            os.makedirs(os.path.join(self.scratch, folder), exist_ok=True)
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.path.join(self.scratch, "home"),
                    "WAYPOST_SYSROOT": os.path.join(self.scratch, "root"), "TMPDIR": self.scratch,
                    # Firefox's reading asks GSettings in every session: never the machine's dconf.
                    "GSETTINGS_BACKEND": "memory"}
        for name in _KEPT:
            if name in os.environ:
                self.env[name] = os.environ[name]
        self.env.update({name: self.expand(value) for name, value in self.extra.items()})
        return self

    def __exit__(self, *exc):
        self._dir.cleanup()
        return False

    def expand(self, text):
        return text.replace(ROOT, self.scratch)

    def run(self, *args):
        """Runs waypost with `args` ("@ROOT@" expanded) in the clean environment."""
        return subprocess.run([self.waypost] + [self.expand(a) for a in args], capture_output=True, env=self.env,
                              timeout=60)

    def run_private(self, *args, serve=None):
        """As run, in a network of its own where "wpad" is 127.0.0.1 (see
        private_net); `serve` is what its web server on port 80 holds."""
        return private_net.run([self.waypost] + [self.expand(a) for a in args], self.env, serve=serve)
