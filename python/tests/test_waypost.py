"""waypost's Python package against the real library: its answers equal
`waypost detect --all`, requests goes through the list in order, threads
share one resolver, and bad input raises instead of crashing."""
import json
import os
import subprocess
import sys
import threading

import pytest

import waypost
from waypost.requests import Session

PACKAGE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")

# What `waypost detect --all` prints for each kind of entry.
PAC_WORDS = {"direct": "DIRECT", "http": "PROXY", "https": "HTTPS", "socks4": "SOCKS4", "socks5": "SOCKS5"}

SCRIPT = """function FindProxyForURL(url, host) {
  if (dnsDomainIs(host, ".intranet.example")) return "DIRECT";
  return "PROXY script-proxy.corp.example:8080; SOCKS5 socks.corp.example:1080; DIRECT";
}
"""

GNOME_KEYFILE = "home/.config/glib-2.0/settings/keyfile"
GNOME = {"XDG_CURRENT_DESKTOP": "GNOME", "GSETTINGS_BACKEND": "keyfile"}


def gnome(mode, **keys):
    lines = ["[system/proxy]", f"mode='{mode}'"]
    for child in ("http", "https", "socks"):
        if child in keys:
            host, port = keys.pop(child)
            lines += [f"[system/proxy/{child}]", f"host='{host}'", f"port={port}"]
    lines[2:2] = [f"{name.replace('_', '-')}={value}" for name, value in keys.items()]
    return "\n".join(lines) + "\n"


def lookup_in_child(url, env):
    """waypost.lookup in a process of its own (GIO keeps the first settings
    backend it loads for the life of a process), in PAC words."""
    code = ("import sys, waypost\n"
            "print('\\n'.join(' '.join([{}[p.kind]] + ([f'{{p.host}}:{{p.port}}'] if p.host else []))"
            " for p in waypost.lookup(sys.argv[1])))\n").format(PAC_WORDS)
    done = subprocess.run([sys.executable, "-c", code, url], env={**os.environ, **env, "PYTHONPATH": PACKAGE_DIR},
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


def detect_all(cli, url, env):
    done = subprocess.run([cli, "detect", "--all", url], env={**os.environ, **env}, capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


CASES = [
    # (label, files, environment, url)
    ("environment: http_proxy", {}, {"http_proxy": "http://env-proxy.corp.example:3128"},
     "http://www.example.com/"),
    ("environment: no_proxy", {}, {"http_proxy": "http://env-proxy.corp.example:3128", "no_proxy": "example.com"},
     "http://www.example.com/"),
    ("GNOME manual", {GNOME_KEYFILE: gnome("manual", http=("gnome-proxy.corp.example", 3128),
                                           https=("gnome-secure.corp.example", 3129))},
     GNOME, "https://www.example.com/"),
    ("GNOME manual, ignored host", {GNOME_KEYFILE: gnome("manual", http=("gnome-proxy.corp.example", 3128),
                                                         ignore_hosts="['*.example.com']")},
     GNOME, "http://www.example.com/"),
    ("GNOME script on loopback", {GNOME_KEYFILE: "@SCRIPT@"}, GNOME, "http://www.example.com/"),
    ("GNOME script on loopback, direct", {GNOME_KEYFILE: "@SCRIPT@"}, GNOME, "http://wiki.intranet.example/"),
]


@pytest.mark.parametrize("label,files,env,url", CASES, ids=[c[0] for c in CASES])
def test_lookup_answers_as_detect_all(label, files, env, url, desktop, cli, site):
    site.pages["/proxy.pac"] = SCRIPT.encode()
    for path, text in files.items():
        text = text.replace("@SCRIPT@", gnome("auto", autoconfig_url=f"'{site.base}/proxy.pac'"))
        desktop(path, text)
    env = {**env, "XDG_CONFIG_HOME": str(desktop.root / "home/.config")}
    expected = detect_all(cli, url, env)
    assert expected
    assert lookup_in_child(url, env) == expected


def test_explain_names_the_source(desktop, monkeypatch):
    monkeypatch.setenv("http_proxy", "http://env-proxy.corp.example:3128")
    found = waypost.Resolver(browser="system").explain("http://www.example.com/")
    assert found.answered and found.code == 1
    assert found.source == "system"
    assert [p.uri for p in found.proxies] == ["http://env-proxy.corp.example:3128"]
    assert found.proxies[0] == waypost.Proxy("http", "env-proxy.corp.example", 3128, "http://env-proxy.corp.example:3128")


def test_a_failed_detection_raises_with_the_librarys_code(desktop):
    registry = desktop("ie.reg", "Windows Registry Editor Version 5.00\r\n\r\n"
                       "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\r\n"
                       "\"AutoConfigURL\"=\"file:///no/such/proxy.pac\"\r\n")
    resolver = waypost.Resolver(browser="ie", registry_files=(registry,))
    found = resolver.explain("http://www.example.com/")
    assert found.code < 0 and found.failure
    if found.proxies:  # what the browser does instead: lookup hands that out
        assert resolver.lookup("http://www.example.com/") == found.proxies
    else:
        with pytest.raises(waypost.WaypostError) as raised:
            resolver.lookup("http://www.example.com/")
        assert raised.value.code == found.code and raised.value.message == found.failure


@pytest.mark.parametrize("url,error", [(None, TypeError), (b"http://a.example/", TypeError), (42, TypeError),
                                       ("", ValueError), ("http://a\0.example/", ValueError)])
def test_bad_urls_raise_clear_exceptions(url, error, desktop):
    with pytest.raises(error):
        waypost.lookup(url)


@pytest.mark.parametrize("url", ["not a url", "http://", "://", "http://[::1", "x" * 100000])
def test_odd_urls_never_crash(url, desktop):
    try:
        waypost.Resolver(browser="system").lookup(url)
    except waypost.WaypostError as error:
        assert error.message


def test_unknown_browser_is_refused(desktop):
    with pytest.raises(waypost.WaypostError) as raised:
        waypost.Resolver(browser="netscape6")
    assert raised.value.code < 0 and "browser" in raised.value.message.lower()


def test_threads_share_one_resolver(desktop, monkeypatch):
    monkeypatch.setenv("http_proxy", "http://env-proxy.corp.example:3128")
    monkeypatch.setenv("no_proxy", "intranet.example")
    resolver = waypost.Resolver(browser="system")
    urls = [f"http://host{i}.example.com/" for i in range(10)] + [f"http://h{i}.intranet.example/" for i in range(10)]
    expected = {url: resolver.lookup(url) for url in urls}
    failures = []

    def work(offset):
        for i in range(200):
            url = urls[(i + offset) % len(urls)]
            got = resolver.lookup(url)
            if got != expected[url]:
                failures.append((url, got))

    threads = [threading.Thread(target=work, args=(n,)) for n in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=120)
    assert not any(thread.is_alive() for thread in threads)
    assert failures == []
    # The module's own functions share one resolver across threads too.
    assert waypost.lookup(urls[0], browser="system") == expected[urls[0]]


def script_session(desktop, site, monkeypatch, script, **session):
    """A session whose resolver answers from `script`, served on loopback and
    named by Internet Explorer's AutoConfigURL."""
    site.pages["/proxy.pac"] = script.encode()
    monkeypatch.setenv("http_proxy", "")
    return Session(resolver=waypost.Resolver(browser="ie", registry_files=(desktop("ie.reg", (
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\r\n"
        f"\"AutoConfigURL\"=\"{site.base}/proxy.pac\"\r\n")),)), **session)


def test_session_falls_back_to_the_next_proxy(desktop, site, recording_proxy, closed_port, monkeypatch):
    site.pages["/hello"] = b"hello from the origin"
    script = ("function FindProxyForURL(url, host) { return "
              f"\"PROXY 127.0.0.1:{closed_port}; PROXY 127.0.0.1:{recording_proxy.port}\"; }}")
    with script_session(desktop, site, monkeypatch, script) as session:
        response = session.get("http://origin.example/hello", timeout=10)
        # The proxy that failed was reported: the resolver now hands it out last.
        resolver = session.get_adapter("http://").resolver
        assert [p.port for p in resolver.lookup("http://origin.example/hello")] == [recording_proxy.port, closed_port]
    assert response.status_code == 200
    assert response.text == "through the proxy: http://origin.example/hello"
    assert recording_proxy.handler.seen == [("http://origin.example/hello", None)]


def test_session_sends_basic_only_after_the_proxy_asks(desktop, site, recording_proxy, monkeypatch):
    import base64
    recording_proxy.handler.credentials = "Basic " + base64.b64encode(b"alice:hunter2").decode()
    script = f"function FindProxyForURL(url, host) {{ return \"PROXY 127.0.0.1:{recording_proxy.port}\"; }}"
    with script_session(desktop, site, monkeypatch, script, proxy_auth=("alice", "hunter2")) as session:
        response = session.get("http://origin.example/a", timeout=10)
    assert response.status_code == 200
    seen = recording_proxy.handler.seen
    assert seen[0] == ("http://origin.example/a", None), "credentials in the first request"
    assert seen[1] == ("http://origin.example/a", recording_proxy.handler.credentials)
    assert len(seen) == 2


def test_session_keeps_a_proxy_the_request_names(desktop, site, recording_proxy, closed_port, monkeypatch):
    script = f"function FindProxyForURL(url, host) {{ return \"PROXY 127.0.0.1:{closed_port}\"; }}"
    with script_session(desktop, site, monkeypatch, script) as session:
        response = session.get("http://origin.example/b", timeout=10,
                               proxies={"http": f"http://127.0.0.1:{recording_proxy.port}"})
    assert response.status_code == 200
    assert recording_proxy.handler.seen == [("http://origin.example/b", None)]


@pytest.mark.skipif(not hasattr(waypost._capi.library(), "waypost_sources_json"),
                    reason="this libwaypost cannot list its sources")
def test_sources_lists_what_waypost_sources_lists(desktop, cli, monkeypatch):
    monkeypatch.setenv("http_proxy", "http://env-proxy.corp.example:3128")
    done = subprocess.run([cli, "sources", "--json"], capture_output=True, text=True, timeout=60)
    listed = json.loads(done.stdout)["sources"]
    assert [(s.name, s.says) for s in waypost.sources()] == [(s["name"], s["says"]) for s in listed]
