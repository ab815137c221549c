"""Fixtures: the library and command line under test, a fake home and root,
and loopback servers (a web server for scripts and origins, a recording
proxy).

WAYPOST_LIBRARY names the libwaypost.so.0 to test and WAYPOST_CLI the
`waypost` built beside it.
"""
import http.server
import os
import shutil
import socket
import sys
import threading

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


@pytest.fixture
def cli():
    path = os.environ.get("WAYPOST_CLI") or shutil.which("waypost")
    if not path:
        pytest.skip("no waypost command (set WAYPOST_CLI)")
    return path


@pytest.fixture
def desktop(tmp_path, monkeypatch):
    """A clean environment with a fake home and root: returns a function
    that writes a file under the scratch folder and gives its path."""
    for name in list(os.environ):
        if name.lower().endswith("_proxy") or name.startswith(("XDG_", "GSETTINGS", "KDE", "WAYPOST_SYSROOT",
                                                                   "WAYPOST_REGISTRY", "WINEPREFIX")):
            monkeypatch.delenv(name, raising=False)
    (tmp_path / "home").mkdir()
    (tmp_path / "root").mkdir()
    monkeypatch.setenv("HOME", str(tmp_path / "home"))
    monkeypatch.setenv("WAYPOST_SYSROOT", str(tmp_path / "root"))
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path / "cache"))

    def write(relative, text):
        path = tmp_path / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
        return str(path)

    write.root = tmp_path
    return write


class _Site(http.server.BaseHTTPRequestHandler):
    pages = {}

    def do_GET(self):
        body = self.pages.get(self.path)
        self.send_response(200 if body is not None else 404)
        self.send_header("Content-Length", str(len(body or b"")))
        self.end_headers()
        self.wfile.write(body or b"")

    def log_message(self, *args):
        pass


class _RecordingProxy(http.server.BaseHTTPRequestHandler):
    """A forward proxy for plain HTTP that records each request's target and
    Proxy-Authorization, and asks for Basic when `credentials` is set."""

    protocol_version = "HTTP/1.1"
    seen = None
    credentials = None

    def do_GET(self):
        auth = self.headers.get("Proxy-Authorization")
        self.seen.append((self.path, auth))
        if self.credentials is not None and auth != self.credentials:
            body = b"proxy authentication required"
            self.send_response(407)
            self.send_header("Proxy-Authenticate", 'Basic realm="test"')
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        body = b"through the proxy: " + self.path.encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def _serve(handler):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


@pytest.fixture
def site():
    handler = type("Site", (_Site,), {"pages": {}})
    server = _serve(handler)
    server.pages = handler.pages
    server.base = f"http://127.0.0.1:{server.server_address[1]}"
    yield server
    server.shutdown()
    server.server_close()


@pytest.fixture
def recording_proxy():
    handler = type("Proxy", (_RecordingProxy,), {"seen": [], "credentials": None})
    server = _serve(handler)
    server.handler = handler
    server.port = server.server_address[1]
    yield server
    server.shutdown()
    server.server_close()


@pytest.fixture
def closed_port():
    """A loopback port nothing listens on."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
