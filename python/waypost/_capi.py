"""ctypes declarations of libwaypost's C interface (waypost/capi/resolver.h).

The library is found as the dynamic loader finds libwaypost.so.0, unless
WAYPOST_LIBRARY names the file to load (a build tree's, for instance).
"""
from __future__ import annotations

import ctypes
import os
import threading
from typing import Optional

SONAME = "libwaypost.so.0"

WAYPOST_OK = 0


class _Options(ctypes.Structure):
    pass


class _Resolver(ctypes.Structure):
    pass


class _Result(ctypes.Structure):
    pass


OptionsP = ctypes.POINTER(_Options)
ResolverP = ctypes.POINTER(_Resolver)
ResultP = ctypes.POINTER(_Result)

_lock = threading.Lock()
_lib: Optional[ctypes.CDLL] = None


def _declare(lib: ctypes.CDLL) -> None:
    c_char_p, c_int = ctypes.c_char_p, ctypes.c_int
    table = {
        "waypost_strerror": (c_char_p, [c_int]),
        "waypost_version": (c_char_p, []),
        "waypost_options_new": (OptionsP, []),
        "waypost_options_free": (None, [OptionsP]),
        "waypost_options_set_browser": (c_int, [OptionsP, c_char_p]),
        "waypost_options_set_profile": (c_int, [OptionsP, c_char_p]),
        "waypost_options_set_sysroot": (c_int, [OptionsP, c_char_p]),
        "waypost_options_add_registry_file": (c_int, [OptionsP, c_char_p]),
        "waypost_options_set_script_timeout": (c_int, [OptionsP, ctypes.c_uint]),
        "waypost_resolver_new": (c_int, [OptionsP, ctypes.POINTER(ResolverP)]),
        "waypost_resolver_free": (None, [ResolverP]),
        "waypost_resolver_lookup": (c_int, [ResolverP, c_char_p, ctypes.POINTER(ResultP)]),
        "waypost_result_free": (None, [ResultP]),
        "waypost_result_proxies": (ctypes.POINTER(c_char_p), [ResultP]),
        "waypost_result_code": (c_int, [ResultP]),
        "waypost_result_source": (c_char_p, [ResultP]),
        "waypost_result_reason": (c_char_p, [ResultP]),
        "waypost_result_failure": (c_char_p, [ResultP]),
    }
    # Later additions to the interface: used where the library has them.
    optional = {
        "waypost_result_decision": (c_char_p, [ResultP]),
        "waypost_resolver_report_failure": (c_int, [ResolverP, c_char_p]),
        "waypost_sources_json": (ctypes.c_void_p, [OptionsP]),
        "waypost_string_free": (None, [ctypes.c_void_p]),
    }
    for name, (restype, argtypes) in table.items():
        fn = getattr(lib, name)
        fn.restype, fn.argtypes = restype, argtypes
    for name, (restype, argtypes) in optional.items():
        fn = getattr(lib, name, None)
        if fn is not None:
            fn.restype, fn.argtypes = restype, argtypes


def library() -> ctypes.CDLL:
    """The loaded library, loaded on first use."""
    global _lib
    with _lock:
        if _lib is None:
            lib = ctypes.CDLL(os.environ.get("WAYPOST_LIBRARY") or SONAME)
            _declare(lib)
            _lib = lib
        return _lib


def has(name: str) -> bool:
    return hasattr(library(), name)


def text(value: Optional[bytes]) -> str:
    return value.decode("utf-8", "replace") if value else ""
