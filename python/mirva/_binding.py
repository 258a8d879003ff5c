"""Finding, loading and unloading the library, and binding its ten exports
with their exact argument types."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from typing import Any, Dict, List, Optional, Tuple

from ctypes import POINTER, c_char, c_uint8, c_uint16, c_uint32, c_void_p

ENVIRONMENT_VARIABLE = "MIRVA_LIBRARY"
WINDOWS = sys.platform == "win32"

_u16p = POINTER(c_uint16)
_u32p = POINTER(c_uint32)
_text = ctypes.c_char_p
_buffer = POINTER(c_char)

# name -> argument types; every export returns an unsigned 16-bit code.
EXPORTS: Tuple[Tuple[str, Tuple[Any, ...]], ...] = (
    ("OuvrirSession", (_text, _text, _u16p, POINTER(c_uint8))),
    ("FermerSession", (c_uint16, _u16p)),
    ("DebutExclusivite", (_text, _buffer, _buffer, _u16p)),
    ("FinExclusivite", (c_uint16,)),
    ("EcritContexte", (c_uint16, c_uint16, c_void_p, _u16p)),
    ("LitContexte", (c_uint16, c_uint16, c_void_p, _u16p)),
    ("usDump", (c_uint16, c_uint16, _u16p, _u16p, c_void_p)),
    ("Echange", (c_uint16, c_uint16, c_void_p, _u32p, c_void_p, _u32p)),
    ("LireVersion", (_buffer, _u16p, c_void_p)),
    ("InitMirva", (c_uint16, c_uint16, _u16p)),
)


class LibraryNotFound(OSError):
    """The library could not be found or loaded; the message lists where it was looked for."""


def library_file_name() -> str:
    return "mirva.dll" if WINDOWS else "libmirva.so"


def candidates(path: Optional[str]) -> List[str]:
    """Where the library is looked for, in order: the explicit path, the
    ``MIRVA_LIBRARY`` variable, then the installed library by the system's rules."""
    if path is not None:
        return [os.fspath(path)]
    found = []
    if os.environ.get(ENVIRONMENT_VARIABLE):
        found.append(os.environ[ENVIRONMENT_VARIABLE])
    installed = ctypes.util.find_library("mirva")
    if installed:
        found.append(installed)
    found.append(library_file_name())  # the loader's own search path
    return found


def load(path: Optional[str]) -> Tuple[ctypes.CDLL, str]:
    """Loads the first candidate that loads; raises LibraryNotFound with every reason."""
    loader = ctypes.WinDLL if WINDOWS else ctypes.CDLL  # stdcall on Windows
    reasons = []
    for candidate in candidates(path):
        try:
            return loader(candidate), candidate
        except OSError as error:
            reasons.append(f"{candidate}: {error}")
    raise LibraryNotFound(
        "cannot load the mirva library ("
        + "; ".join(reasons)
        + f"); pass its path or set {ENVIRONMENT_VARIABLE}"
    )


def bind(dll: ctypes.CDLL, where: str) -> dict:
    """The ten exports with their argument types; names the first one missing."""
    functions = {}
    for name, argtypes in EXPORTS:
        try:
            function = getattr(dll, name)
        except AttributeError:
            raise LibraryNotFound(f"{where} has no export named {name} (is it the mirva library?)")
        function.argtypes = argtypes
        function.restype = c_uint16
        functions[name] = function
    return functions


def unload(dll: ctypes.CDLL) -> None:
    """Releases the library, which runs its unload teardown once no one else holds it."""
    import _ctypes

    if WINDOWS:
        _ctypes.FreeLibrary(dll._handle)  # type: ignore[attr-defined]
    else:
        _ctypes.dlclose(dll._handle)  # type: ignore[attr-defined]


_POINTING = ("WINDIR", "HOMEDRIVE", "HOMEPATH")


def point_at(config_dir: str) -> Dict[str, Optional[str]]:
    """Makes the library read ``config_dir/mirva.ini`` and load protocol libraries
    from there: it reads the environment when it is loaded, so this comes first.
    Returns what it changed, for ``restore``."""
    saved = {name: os.environ.get(name) for name in _POINTING}
    directory = os.path.abspath(config_dir)
    os.environ["WINDIR"] = directory
    if WINDOWS:
        # The per-user directory HOMEDRIVE + HOMEPATH + (WINDIR after its drive)
        # is then the directory again; the system's Windows directory must hold
        # no mirva.ini.
        os.environ["HOMEDRIVE"] = directory[:2]
        os.environ.pop("HOMEPATH", None)
    return saved


def restore(saved: Dict[str, Optional[str]]) -> None:
    """Puts back the variables ``point_at`` changed."""
    for name, value in saved.items():
        if value is None:
            os.environ.pop(name, None)
        else:
            os.environ[name] = value
