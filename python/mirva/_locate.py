"""Where the library finds mirva.ini, by the library's own rules: in the
Windows directory when the file is there, otherwise in the per-user directory
HOMEDRIVE + HOMEPATH + (WINDIR without its drive). The library decides it
once, from the environment it sees when it is loaded; so does ``Library``.

Natively the Windows directory is ``$WINDIR`` when set and not empty, else
``/etc/mirva``; from a Windows Python it is the system's. Paths are cut at
259 characters, as the library's buffers cut them.
"""

from __future__ import annotations

import os
import stat
import sys
from dataclasses import dataclass
from typing import Mapping, Optional

__all__ = ["Location", "locate", "is_regular_file"]

WINDOWS = sys.platform == "win32"
SEPARATOR = "\\" if WINDOWS else "/"
INI_FILE_NAME = "mirva.ini"
_PATH_SIZE = 260  # 259 characters and the terminator


@dataclass(frozen=True)
class Location:
    """Where the library looks: ``ini_path`` is the file it reads."""

    ini_path: str
    windows_ini: str  # looked at first
    per_user_ini: str  # read when the first is not a regular file
    per_user: bool


def _windows_directory(environ: Mapping[str, str]) -> str:
    if WINDOWS:
        import ctypes

        buffer = ctypes.create_string_buffer(_PATH_SIZE)
        length = ctypes.windll.kernel32.GetWindowsDirectoryA(buffer, _PATH_SIZE)  # type: ignore
        return buffer.value.decode("mbcs") if 0 < length < _PATH_SIZE else ""
    value = environ.get("WINDIR") or "/etc/mirva"
    return value if len(value) < _PATH_SIZE else ""


def _join(a: str, b: str) -> str:
    a = a[:_PATH_SIZE - 1]
    return a + b[:_PATH_SIZE - 1 - len(a)]


def _with_separator(text: str) -> str:
    text = text[:_PATH_SIZE - 1]
    if not text or text.endswith(SEPARATOR) or len(text) + 1 >= _PATH_SIZE:
        return text
    return text + SEPARATOR


def is_regular_file(path: str) -> bool:
    """A readable regular file: what the library takes for a configuration file."""
    try:
        fd = os.open(path, os.O_RDONLY | getattr(os, "O_NONBLOCK", 0))
    except OSError:
        return False
    try:
        return stat.S_ISREG(os.fstat(fd).st_mode)
    finally:
        os.close(fd)


def locate(environ: Optional[Mapping[str, str]] = None) -> Optional[Location]:
    """Where the library, loaded now with ``environ`` (default: this process's),
    reads mirva.ini; None when it cannot have the Windows directory (it then
    refuses to load)."""
    env = os.environ if environ is None else environ
    system = _windows_directory(env)
    if not system:
        return None
    system = _with_separator(system)
    windows_ini = _join(system, INI_FILE_NAME)

    def value(name: str) -> str:
        return env.get(name, "")[:_PATH_SIZE - 1]

    windows = value("WINDIR")
    without_drive = windows[2:] if len(windows) > 1 and windows[1] == ":" else windows
    per_user_dir = _with_separator(_join(_join(value("HOMEDRIVE"), value("HOMEPATH")),
                                         without_drive))
    # Without a per-user directory (every variable empty) the library reads
    # nothing, never a mirva.ini of the current directory: the Windows
    # directory's is then the only file it names.
    per_user_ini = _join(per_user_dir, INI_FILE_NAME) if per_user_dir else windows_ini
    per_user = not is_regular_file(windows_ini)
    return Location(per_user_ini if per_user else windows_ini, windows_ini, per_user_ini,
                    per_user)
