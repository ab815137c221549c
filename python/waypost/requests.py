"""requests with the browser's proxy for each URL.

    from waypost.requests import Session
    with Session() as session:
        session.get("https://www.example.com/")

Each request asks Waypost for the list to try and tries it in order, as a
browser does: a proxy that cannot be connected to is reported to the
resolver (it then goes last for a while) and the next entry is tried. A
request that names `proxies=` itself keeps them.

Proxy credentials (`proxy_auth=(user, password)`) go to a proxy only after it
answered 407 and asked for Basic: never in a first request, and never to a
proxy that asks for another scheme. NTLM and Negotiate are not offered here;
see the package's README.
"""
from __future__ import annotations

import http.client
from typing import Mapping, Optional, Tuple
from urllib.parse import quote, urlsplit

import requests as _requests
from requests.adapters import HTTPAdapter
from requests.exceptions import ConnectionError, ConnectTimeout, InvalidSchema, ProxyError
from requests.sessions import merge_setting

from . import Proxy, Resolver, _resolver

__all__ = ["ProxyAdapter", "Session"]

_DIRECT = Proxy("direct", None, None, "direct://")
# SOCKS as browsers speak it: the proxy resolves the destination's name.
_REQUESTS_SCHEME = {"http": "http", "https": "https", "socks4": "socks4a", "socks5": "socks5h"}


def _connect_failed(error: BaseException) -> bool:
    """Whether `error` means the proxy (or the server) was never reached, so
    that nothing of the request was sent and the next entry may be tried."""
    if isinstance(error, (ProxyError, ConnectTimeout)):
        return True
    seen = set()
    cause: Optional[BaseException] = error
    while cause is not None and id(cause) not in seen:
        seen.add(id(cause))
        if type(cause).__name__ in ("NewConnectionError", "ConnectTimeoutError", "ProxyError", "ConnectionRefusedError"):
            return True
        for inner in getattr(cause, "args", ()):
            if isinstance(inner, BaseException) and id(inner) not in seen:
                cause = inner
                break
        else:
            cause = cause.__cause__ or cause.__context__
    return False


def _asks_for_basic(values) -> bool:
    return any(value.strip().lower().startswith("basic") for value in values)


class ProxyAdapter(HTTPAdapter):
    """An adapter that sends each request through the entries Waypost finds
    for its URL, in order."""

    def __init__(self, resolver: Optional[Resolver] = None, *, browser: Optional[str] = None,
                 profile: Optional[str] = None, proxy_auth: Optional[Tuple[str, str]] = None, **kwargs):
        super().__init__(**kwargs)
        self.resolver = resolver if resolver is not None else _resolver(browser, profile)
        self.proxy_auth = proxy_auth

    def _proxy_uri(self, entry: Proxy, with_credentials: bool) -> str:
        scheme = _REQUESTS_SCHEME[entry.kind]
        host = f"[{entry.host}]" if entry.host and ":" in entry.host else entry.host
        credentials = ""
        if with_credentials and self.proxy_auth is not None:
            user, password = self.proxy_auth
            credentials = f"{quote(user, safe='')}:{quote(password, safe='')}@"
        return f"{scheme}://{credentials}{host}:{entry.port}"

    def _tunnel_asks_for_basic(self, entry: Proxy, url: str, timeout) -> bool:
        # A refused CONNECT reaches us without its headers: ask once more,
        # by hand, which schemes the proxy offers.
        target = urlsplit(url)
        port = target.port or 443
        connection_type = http.client.HTTPSConnection if entry.kind == "https" else http.client.HTTPConnection
        probe_timeout = timeout[0] if isinstance(timeout, tuple) else timeout
        connection = connection_type(entry.host, entry.port, timeout=probe_timeout or 10)
        try:
            connection.request("CONNECT", f"{target.hostname}:{port}", headers={"Host": f"{target.hostname}:{port}"})
            response = connection.getresponse()
            return response.status == 407 and _asks_for_basic(response.headers.get_all("Proxy-Authenticate") or [])
        except (OSError, http.client.HTTPException):
            return False
        finally:
            connection.close()

    def _send_through(self, entry: Proxy, request, **kwargs):
        if entry.is_direct:
            return super().send(request, proxies={}, **kwargs)
        scheme = urlsplit(request.url).scheme
        try:
            response = super().send(request, proxies={scheme: self._proxy_uri(entry, False)}, **kwargs)
        except ProxyError as error:
            if (self.proxy_auth is None or "407" not in str(error) or
                    not self._tunnel_asks_for_basic(entry, request.url, kwargs.get("timeout"))):
                raise
            return super().send(request, proxies={scheme: self._proxy_uri(entry, True)}, **kwargs)
        if (response.status_code == 407 and self.proxy_auth is not None and
                _asks_for_basic(response.raw.headers.getlist("Proxy-Authenticate")
                                if hasattr(response.raw.headers, "getlist")
                                else [response.headers.get("Proxy-Authenticate", "")])):
            response.close()
            request.headers.pop("Proxy-Authorization", None)
            return super().send(request, proxies={scheme: self._proxy_uri(entry, True)}, **kwargs)
        return response

    def send(self, request, stream=False, timeout=None, verify=True, cert=None, proxies=None):
        kwargs = dict(stream=stream, timeout=timeout, verify=verify, cert=cert)
        scheme = urlsplit(request.url).scheme
        if proxies and (proxies.get(scheme) or proxies.get("all")):
            return super().send(request, proxies=proxies, **kwargs)
        entries = self.resolver.lookup(request.url) or [_DIRECT]
        last_error: Optional[BaseException] = None
        for entry in entries:
            try:
                return self._send_through(entry, request, **kwargs)
            except InvalidSchema as error:
                # SOCKS without PySocks: this entry cannot be used here.
                last_error = error
            except ConnectionError as error:
                if not _connect_failed(error):
                    raise
                self.resolver.report_failure(entry)
                last_error = error
        assert last_error is not None
        raise last_error


class Session(_requests.Session):
    """A requests session whose proxies are the browser's, chosen per URL.
    `proxy_auth` is (user, password) for a proxy that asks for Basic."""

    def __init__(self, *, resolver: Optional[Resolver] = None, browser: Optional[str] = None,
                 profile: Optional[str] = None, proxy_auth: Optional[Tuple[str, str]] = None):
        super().__init__()
        adapter = ProxyAdapter(resolver, browser=browser, profile=profile, proxy_auth=proxy_auth)
        self.mount("http://", adapter)
        self.mount("https://", adapter)

    # The environment's proxy variables are among the settings Waypost reads,
    # the way the browser reads them; requests' own reading of them would
    # override that. Proxies given to the session or the request still count.
    def merge_environment_settings(self, url, proxies, stream, verify, cert):
        settings = super().merge_environment_settings(url, proxies, stream, verify, cert)
        settings["proxies"] = merge_setting(proxies, self.proxies)
        return settings

    def rebuild_proxies(self, prepared_request, proxies: Optional[Mapping[str, str]]):
        prepared_request.headers.pop("Proxy-Authorization", None)
        return dict(merge_setting(proxies, self.proxies) or {})
