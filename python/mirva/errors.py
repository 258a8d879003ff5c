"""Result codes as exceptions.

Every export of the library answers a 16-bit code. The package turns every
code but ``MIRVA_OK`` into an exception of the family the code belongs to,
with its name, its meaning and what to fix, all taken from the library's own
table (the one ``mirvactl codes`` prints, generated into ``_codes.py``).
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Dict, Optional, Tuple, Type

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
    to fix, may be empty) and ``call`` (the export that answered it).
    """

    code: int
    name: str
    meaning: str
    hint: str
    call: Optional[str]

    def __init__(self, code: int, call: Optional[str] = None) -> None:
        info = describe(code)
        self.code = code
        self.call = call
        self.name = info.name if info else f"0x{code:04X}"
        self.meaning = info.meaning if info else "a protocol library's own result"
        self.hint = info.hint if info else ""
        super().__init__(self._message())

    def _message(self) -> str:
        number = f"0x{self.code:04X}"
        text = f"{number}: {self.meaning}" if self.name == number else \
            f"{number} {self.name}: {self.meaning}"
        if self.hint:
            text += f" (fix: {self.hint})"
        return f"{self.call}: {text}" if self.call else text

    @staticmethod
    def from_code(code: int, call: Optional[str] = None) -> "MirvaError":
        """The exception of the right family for ``code``."""
        if describe(code) is None:
            return ProtocolError(code, call)
        family = _FAMILIES.get(code)
        if family is None:
            family = InitialisationError if code & 0x8000 else MirvaError
        return family(code, call)


class ArgumentError(MirvaError, ValueError):
    """The call's arguments were refused: invalid (0x4000) or of a wrong size (0x0010)."""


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
    ) -> None:
        self.holder_client = holder_client
        self.holder_lad = holder_lad
        self.exclusivity = exclusivity
        super().__init__(code, call)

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


class ProtocolError(MirvaError):
    """A protocol library's own result, passed on unchanged by the library.

    ``candidates`` lists what the project's protocol libraries mean by this
    value, as (protocol, name, meaning) tuples; which one applies depends on
    the channel's protocol library.
    """

    candidates: Tuple[Tuple[str, str, str], ...]

    def __init__(self, code: int, call: Optional[str] = None) -> None:
        self.candidates = tuple(
            (protocol, name, meaning)
            for protocol, entries in sorted(_codes.PROTOCOL_CODES.items())
            for value, name, meaning in entries
            if value == code
        )
        super().__init__(code, call)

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
