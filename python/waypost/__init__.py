"""Which proxy the user's browser would use for a URL, from Python.

    >>> import waypost
    >>> waypost.lookup("https://www.example.com/")
    [Proxy(kind='http', host='proxy.corp.example', port=3128, uri='http://proxy.corp.example:3128')]

Answers come from libwaypost (through its C interface, with ctypes): the
default browser's settings as that browser reads them, exclusion lists and
proxy scripts included. One resolver per process and set of options serves
every thread.
"""
from __future__ import annotations

import ctypes
import json
import threading
from dataclasses import dataclass
from typing import Dict, List, Optional, Tuple
from urllib.parse import urlsplit

from . import _capi

__all__ = ["Proxy", "Explanation", "Source", "WaypostError", "Resolver", "lookup", "explain", "sources",
           "report_failure", "library_version"]

# The schemes of the URIs the library hands out.
_KINDS = ("direct", "http", "https", "socks4", "socks5")


class WaypostError(Exception):
    """A failure of the library: `code` is its code, `message` its words."""

    def __init__(self, code: int, message: str):
        super().__init__(f"{message} ({code})" if f"({code})" not in message else message)
        self.code = code
        self.message = message


@dataclass(frozen=True)
class Proxy:
    """One entry of the list to try: `kind` is "direct", "http", "https" (an
    HTTP proxy spoken to over TLS), "socks4" or "socks5"."""

    kind: str
    host: Optional[str]
    port: Optional[int]
    uri: str

    @classmethod
    def from_uri(cls, uri: str) -> "Proxy":
        parts = urlsplit(uri)
        kind = parts.scheme
        if kind == "direct":
            return cls("direct", None, None, uri)
        if kind not in _KINDS or not parts.hostname:
            raise WaypostError(-1, f"the library gave an entry it does not document: {uri!r}")
        return cls(kind, parts.hostname, parts.port, uri)

    @property
    def is_direct(self) -> bool:
        return self.kind == "direct"


@dataclass(frozen=True)
class Explanation:
    """A lookup's whole result: the proxies and how they were found.

    `code` is the detection's (1 answered, 0 undetermined, below 0 failed);
    `source` the configuration source that decided ("firefox", "system",
    ...); `decision` what its settings say ("manual", "script", ...; "" where
    the library does not tell); `reason` why, in one line; `failure` the
    failure's message for a negative code."""

    url: str
    code: int
    proxies: List[Proxy]
    source: str
    decision: str
    reason: str
    failure: str

    @property
    def answered(self) -> bool:
        return self.code > 0


@dataclass(frozen=True)
class Source:
    """A configuration source of this machine, as `waypost sources` lists it."""

    name: str
    says: str


def _check_url(url: object) -> bytes:
    if not isinstance(url, str):
        raise TypeError(f"url must be a str, not {type(url).__name__}")
    if not url:
        raise ValueError("url must not be empty")
    if "\0" in url:
        raise ValueError("url must not contain a NUL character")
    return url.encode("utf-8")


def _check_code(code: int) -> None:
    if code != _capi.WAYPOST_OK:
        raise WaypostError(code, _capi.text(_capi.library().waypost_strerror(code)))


class Resolver:
    """A resolver with its own options; safe to use from any number of
    threads at once. `browser` is "default", "ie", "netscape", "mozilla",
    "firefox", "chrome" or "system"; `profile` a Firefox profile folder;
    `sysroot` a folder to read machine-wide files under; `registry_files`
    Windows registry exports; `script_timeout_ms` the proxy script's time
    limit."""

    def __init__(self, *, browser: Optional[str] = None, profile: Optional[str] = None,
                 sysroot: Optional[str] = None, registry_files: Tuple[str, ...] = (),
                 script_timeout_ms: Optional[int] = None):
        lib = _capi.library()
        self._lib = lib
        self._handle = None
        options = lib.waypost_options_new()
        if not options:
            raise MemoryError("waypost_options_new")
        try:
            for setter, value in (("waypost_options_set_browser", browser), ("waypost_options_set_profile", profile),
                                  ("waypost_options_set_sysroot", sysroot)):
                if value is not None:
                    if not isinstance(value, str):
                        raise TypeError(f"{setter[len('waypost_options_set_'):]} must be a str")
                    _check_code(getattr(lib, setter)(options, value.encode("utf-8")))
            for file in registry_files:
                _check_code(lib.waypost_options_add_registry_file(options, file.encode("utf-8")))
            if script_timeout_ms is not None:
                _check_code(lib.waypost_options_set_script_timeout(options, int(script_timeout_ms)))
            handle = _capi.ResolverP()
            _check_code(lib.waypost_resolver_new(options, ctypes.byref(handle)))
            self._handle = handle
        finally:
            lib.waypost_options_free(options)

    def close(self) -> None:
        """Frees the resolver; only when no lookup on it is under way."""
        if self._handle:
            self._lib.waypost_resolver_free(self._handle)
            self._handle = None

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    def __enter__(self) -> "Resolver":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def explain(self, url: str) -> Explanation:
        """The whole result of looking `url` up."""
        raw = _check_url(url)
        if not self._handle:
            raise ValueError("the resolver is closed")
        lib = self._lib
        result = _capi.ResultP()
        _check_code(lib.waypost_resolver_lookup(self._handle, raw, ctypes.byref(result)))
        try:
            proxies = []
            array = lib.waypost_result_proxies(result)
            index = 0
            while array and array[index] is not None:
                proxies.append(Proxy.from_uri(_capi.text(array[index])))
                index += 1
            decision = _capi.text(lib.waypost_result_decision(result)) if _capi.has("waypost_result_decision") else ""
            return Explanation(url=url, code=lib.waypost_result_code(result), proxies=proxies,
                               source=_capi.text(lib.waypost_result_source(result)), decision=decision,
                               reason=_capi.text(lib.waypost_result_reason(result)),
                               failure=_capi.text(lib.waypost_result_failure(result)))
        finally:
            lib.waypost_result_free(result)

    def lookup(self, url: str) -> List[Proxy]:
        """The proxies to try for `url`, in order; [] when the settings leave
        it undetermined. Raises WaypostError when the detection failed."""
        found = self.explain(url)
        if found.code < 0 and not found.proxies:
            raise WaypostError(found.code, found.failure or f"detection failed ({found.code})")
        return found.proxies

    def report_failure(self, proxy: Proxy) -> None:
        """Tells the resolver that `proxy` could not be used: it goes to the end
        of the lists it hands out for a while, as browsers do."""
        if proxy.is_direct or not _capi.has("waypost_resolver_report_failure") or not self._handle:
            return
        self._lib.waypost_resolver_report_failure(self._handle, proxy.uri.encode("utf-8"))


_resolvers: Dict[Tuple[Optional[str], Optional[str]], Resolver] = {}
_resolvers_lock = threading.Lock()


def _resolver(browser: Optional[str], profile: Optional[str]) -> Resolver:
    key = (browser, profile)
    with _resolvers_lock:
        found = _resolvers.get(key)
        if found is None:
            found = _resolvers[key] = Resolver(browser=browser, profile=profile)
        return found


def lookup(url: str, *, browser: Optional[str] = None, profile: Optional[str] = None) -> List[Proxy]:
    """The proxies the browser would try for `url`, in order (see Resolver.lookup)."""
    _check_url(url)
    return _resolver(browser, profile).lookup(url)


def explain(url: str, *, browser: Optional[str] = None, profile: Optional[str] = None) -> Explanation:
    """How the proxies for `url` were found: source, decision, why, failure."""
    _check_url(url)
    return _resolver(browser, profile).explain(url)


def report_failure(proxy: Proxy, *, browser: Optional[str] = None, profile: Optional[str] = None) -> None:
    """Reports `proxy` as failed to the process's resolver for these options."""
    _resolver(browser, profile).report_failure(proxy)


def sources() -> List[Source]:
    """The configuration sources of this machine, in the order `waypost
    sources` lists them."""
    lib = _capi.library()
    if not _capi.has("waypost_sources_json"):
        raise WaypostError(-1, "this libwaypost cannot list its sources (waypost_sources_json is missing)")
    raw = lib.waypost_sources_json(None)
    if not raw:
        raise MemoryError("waypost_sources_json")
    try:
        listed = json.loads(ctypes.string_at(raw).decode("utf-8", "replace"))
    finally:
        lib.waypost_string_free(raw)
    return [Source(item["name"], item["says"]) for item in listed.get("sources", [])]


def library_version() -> str:
    return _capi.text(_capi.library().waypost_version())
