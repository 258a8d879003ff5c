"""Result codes as exceptions.

Every export of the library answers a 16-bit code. The package turns every
code but ``MIRVA_OK`` into an exception of the family the code belongs to,
with its name, its meaning and what to fix, all taken from the library's own
table (the one ``mirvactl codes`` prints, generated into ``_codes.py``).
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Dict, Optional, Tuple, Type

from . import _codes

__all__ = [
    "CodeInfo",
    "MirvaError",
    "ArgumentError",
    "NotFoundError",
    "ExclusivityError",
    "ConflictError",
    "UnavailableError",
    "InitialisationError",
    "ProtocolError",
    "ConfigurationNotFound",
    "ConfigurationInUse",
    "codes",
    "describe",
    "protocol_codes",
]


@dataclass(frozen=True)
class CodeInfo:
    """One entry of a code table."""

    code: int
    name: str
    meaning: str
    hint: str = ""


_TABLE: Dict[int, CodeInfo] = {
    code: CodeInfo(code, name, meaning, hint) for code, name, meaning, hint in _codes.RESULT_CODES
}


def codes() -> Tuple[CodeInfo, ...]:
    """The library's result codes in table order, as ``mirvactl codes`` lists them."""
    return tuple(_TABLE.values())


def describe(code: int) -> Optional[CodeInfo]:
    """The table entry of ``code``, or None for a value the library does not define."""
    return _TABLE.get(code)


def protocol_codes(protocol: str) -> Tuple[CodeInfo, ...]:
    """The code table of one of the project's protocol libraries ("pcsc", "simulator")."""
    try:
        entries = _codes.PROTOCOL_CODES[protocol]
    except KeyError:
        known = ", ".join(sorted(_codes.PROTOCOL_CODES))
        raise ValueError(f"no code table for protocol {protocol!r} (known: {known})") from None
    return tuple(CodeInfo(code, name, meaning) for code, name, meaning in entries)


class MirvaError(Exception):
    """A call answered a code other than ``MIRVA_OK``.

    Attributes: ``code`` (the 16-bit value), ``name`` (``MIRVA_E_...``, or the
    hex value for a protocol library's own code), ``meaning``, ``hint`` (what
    to fix, may be empty; fitted to the call where the table's is generic),
    ``call`` (the export that answered it), ``needed_size`` (for a buffer too
    small, the size the library asked for; else None), and for codes about the
    configuration ``config_path`` (the mirva.ini the library reads) and
    ``where`` (the section and key at fault, when known).
    """

    code: int
    name: str
    meaning: str
    hint: str
    call: Optional[str]
    needed_size: Optional[int]
    config_path: Optional[str] = None
    where: str = ""

    def __init__(self, code: int, call: Optional[str] = None, *, hint: Optional[str] = None,
                 needed_size: Optional[int] = None) -> None:
        info = describe(code)
        self.code = code
        self.call = call
        self.name = info.name if info else f"0x{code:04X}"
        self.meaning = info.meaning if info else "a protocol library's own result"
        self.hint = hint if hint is not None else (info.hint if info else "")
        self.needed_size = needed_size
        super().__init__(self._message())

    def at(self, config_path: str, where: str = "") -> "MirvaError":
        """Names the configuration file (and the section and key) in the error."""
        self.config_path = config_path
        self.where = where
        self.args = (self._message(),)
        return self

    def _message(self) -> str:
        number = f"0x{self.code:04X}"
        text = f"{number}: {self.meaning}" if self.name == number else \
            f"{number} {self.name}: {self.meaning}"
        if self.hint:
            text += f" (fix: {self.hint})"
        if self.config_path is not None:
            text += f"; configuration {self.config_path or '(none)'}"
            text += f", {self.where}" if self.where else ""
        return f"{self.call}: {text}" if self.call else text

    @staticmethod
    def from_code(code: int, call: Optional[str] = None, **details: object) -> "MirvaError":
        """The exception of the right family for ``code``; ``details`` are the
        keyword arguments of its class (``hint``, ``needed_size``, ...)."""
        if describe(code) is None:
            return ProtocolError(code, call, **details)  # type: ignore[arg-type]
        family = _FAMILIES.get(code)
        if family is None:
            family = InitialisationError if code & 0x8000 else MirvaError
        return family(code, call, **details)  # type: ignore[arg-type]


class ArgumentError(MirvaError, ValueError):
    """The call's arguments were refused: invalid (0x4000) or of a wrong size (0x0010).
    For a buffer too small, ``needed_size`` is the size it needs."""


class NotFoundError(MirvaError, LookupError):
    """No such LAD (0x2000), session or exclusivity number (0x1000), or nothing stored (0x0020)."""


class ExclusivityError(MirvaError):
    """The session lacks the exclusivity the call needs (0x0008)."""


class ConflictError(ExclusivityError):
    """An exclusivity conflict (0x0004).

    ``holder_client`` and ``holder_lad`` name who holds the reader when
    ``DebutExclusivite`` was refused; ``exclusivity`` is the number of the
    exclusivity that keeps a session from closing.
    """

    holder_client: str = ""
    holder_lad: str = ""
    exclusivity: int = 0

    def __init__(
        self,
        code: int,
        call: Optional[str] = None,
        holder_client: str = "",
        holder_lad: str = "",
        exclusivity: int = 0,
        **details: Any,
    ) -> None:
        self.holder_client = holder_client
        self.holder_lad = holder_lad
        self.exclusivity = exclusivity
        super().__init__(code, call, **details)

    def _message(self) -> str:
        text = super()._message()
        if self.holder_client or self.holder_lad:
            text += f"; held by client {self.holder_client} on {self.holder_lad}"
        if self.exclusivity:
            text += f"; held by exclusivity {self.exclusivity}"
        return text


class UnavailableError(MirvaError):
    """The work cannot be done now: out of service, exhausted, already open, a failed step."""


class InitialisationError(MirvaError):
    """The library could not initialise from its configuration, or a channel could not be
    brought up (the codes from 0x8001). Every later call answers the same code."""


class ConfigurationNotFound(InitialisationError, FileNotFoundError):
    """``Library(config_dir=...)`` names a directory without a readable mirva.ini:
    the 0x8001 the library would answer at its first call, raised at once.
    ``filename`` and ``config_path`` are the file that was looked for."""

    def __init__(self, path: str, reason: str) -> None:
        super().__init__(0x8001, hint=reason)
        self.filename = path
        self.at(path)

    def __str__(self) -> str:
        return str(self.args[0])  # not OSError's "[Errno ...]" form


class ConfigurationInUse(RuntimeError):
    """The library is loaded already with another configuration: it keeps one
    state per process, read from one mirva.ini. Close the open ``Library``
    first. ``loaded`` and ``requested`` are the two files."""

    def __init__(self, library: str, loaded: str, requested: str) -> None:
        self.library = library
        self.loaded = loaded
        self.requested = requested
        super().__init__(
            f"{library} is already loaded in this process with the configuration {loaded}; "
            f"it keeps one state per process, so it cannot also read {requested}: close the "
            "open Library first")


class ProtocolError(MirvaError):
    """A protocol library's own result, passed on unchanged by the library.

    ``candidates`` lists what the project's protocol libraries mean by this
    value, as (protocol, name, meaning) tuples; which one applies depends on
    the channel's protocol library.
    """

    candidates: Tuple[Tuple[str, str, str], ...]

    def __init__(self, code: int, call: Optional[str] = None, **details: Any) -> None:
        self.candidates = tuple(
            (protocol, name, meaning)
            for protocol, entries in sorted(_codes.PROTOCOL_CODES.items())
            for value, name, meaning in entries
            if value == code
        )
        super().__init__(code, call, **details)

    def _message(self) -> str:
        text = super()._message()
        if self.candidates:
            text += "; " + ", ".join(f"{p}: {n} ({m})" for p, n, m in self.candidates)
        return text


_FAMILIES: Dict[int, Type[MirvaError]] = {
    0x0001: UnavailableError,
    0x0002: UnavailableError,
    0x0004: ConflictError,
    0x0008: ExclusivityError,
    0x0010: ArgumentError,
    0x0020: NotFoundError,
    0x0200: UnavailableError,
    0x0800: UnavailableError,
    0x1000: NotFoundError,
    0x2000: NotFoundError,
    0x4000: ArgumentError,
}
