"""Reading mirva.ini as the library does: the results of the Windows profile
functions (GetPrivateProfileStringA, GetPrivateProfileIntA), odd corners
included, so that what Python lists is what the library builds.

A file that starts with a UTF-8 or UTF-16 byte order mark is read in the
ANSI code page 1252 (a character it lacks becomes '?'); any other file byte
for byte. Lines end at CR or LF; blanks around names and values go; a
section header runs from '[' to the last ']' of its line; only the first
section and the first key of a name count; names compare without regard to
ASCII case; a line without '=' is a key without value.
"""

from __future__ import annotations

import os
import re
import stat
from typing import Dict, Iterator, Optional

__all__ = ["Profile", "read_profile"]

_BLANKS = b" \t\n\v\f\r\x1a"
_LINE_ENDS = re.compile(rb"[\r\n]+")
# The integer reads go through a text buffer of this size.
_INTEGER_TEXT = 30


# Code points of 0x80..0x9F that code page 1252 leaves as the same byte.
_SAME_IN_1252 = frozenset((0x81, 0x8D, 0x8F, 0x90, 0x9D))


def _to_ansi(code_point: int) -> bytes:
    if code_point < 0x80 or 0xA0 <= code_point <= 0xFF or code_point in _SAME_IN_1252:
        return bytes((code_point,))
    if code_point > 0xFFFF:
        return b"??"  # two UTF-16 units, neither in the code page
    try:
        return chr(code_point).encode("cp1252")
    except UnicodeEncodeError:
        return b"?"


def _decode_to_ansi(data: bytes) -> bytes:
    if data.startswith(b"\xef\xbb\xbf"):
        return b"".join(_utf8_to_ansi(data, 3))
    for mark, order in ((b"\xff\xfe", "little"), (b"\xfe\xff", "big")):
        if data.startswith(mark):
            # Unit by unit: a surrogate pair gives two '?', a last odd byte nothing.
            return b"".join(_to_ansi(int.from_bytes(data[i:i + 2], order))
                            for i in range(2, len(data) - 1, 2))
    return data


def _following_bytes(lead: int) -> int:
    if 0xC2 <= lead <= 0xDF:
        return 1
    if 0xE0 <= lead <= 0xEF:
        return 2
    return 3 if 0xF0 <= lead <= 0xF4 else 0


def _utf8_to_ansi(data: bytes, i: int) -> Iterator[bytes]:
    """One '?' per broken sequence: the bytes read up to the fault go with it."""
    while i < len(data):
        lead = data[i]
        i += 1
        if lead < 0x80:
            yield bytes((lead,))
            continue
        following = _following_bytes(lead)
        if following == 0 or len(data) - i < following:
            i = i if following == 0 else len(data)  # a sequence cut by the end of the file
            yield b"?"
            continue
        code_point, valid = lead & (0x3F >> following), True
        for n in range(following):
            if data[i] & 0xC0 != 0x80:
                valid = False
                break
            code_point = (code_point << 6) | (data[i] & 0x3F)
            i += 1
            if n == 0 and following == 3 and not 0x10 <= code_point < 0x110:
                valid = False  # overlong, or beyond U+10FFFF
            elif n == 0 and following == 2 and (code_point < 0x20 or 0x360 <= code_point < 0x380):
                valid = False  # overlong, or a surrogate
            if not valid:
                break
        yield _to_ansi(code_point) if valid else b"?"


def _fold(name: bytes) -> bytes:
    return name.lower()  # ASCII letters only; other bytes of the code page stay distinct


def _up_to_nul(text: bytes) -> bytes:
    return text.split(b"\0", 1)[0]


class Profile:
    """One parsed file; ``None`` text stands for a file that is not there."""

    def __init__(self, text: Optional[bytes]) -> None:
        self.present = text is not None
        self._sections: Dict[bytes, Dict[bytes, Optional[bytes]]] = {}
        if text is not None:
            self._parse(_decode_to_ansi(text))

    def _parse(self, ansi: bytes) -> None:
        current: Optional[Dict[bytes, Optional[bytes]]] = self._sections.setdefault(b"", {})
        for line in _LINE_ENDS.split(ansi):
            line = line.strip(_BLANKS)
            if not line:
                continue
            if line[:1] == b"[":
                close = line.rfind(b"]")
                if close < 0:
                    continue  # a header without ']': its keys stay in the section before
                name = _fold(_up_to_nul(line[1:close].strip(_BLANKS)))
                current = None if name in self._sections else self._sections.setdefault(name, {})
                continue
            if current is None:
                continue
            name, equals, value = line.partition(b"=")
            key = _fold(_up_to_nul(name.strip(_BLANKS) if equals else name))
            current.setdefault(key, _up_to_nul(value.strip(_BLANKS)) if equals else None)

    def _find(self, section: str, key: str) -> Optional[bytes]:
        keys = self._sections.get(_fold(section.encode("latin-1").strip(_BLANKS)), {})
        return keys.get(_fold(key.encode("latin-1").strip(_BLANKS)))

    def text(self, section: str, key: str, default: str, size: int) -> bytes:
        """GetPrivateProfileStringA into a buffer of ``size`` bytes."""
        value = self._find(section, key)
        if value is None:
            value = default.encode("latin-1")
            while len(value) > 1 and value.endswith(b" "):
                value = value[:-1]
        quoted = len(value) >= 2 and value[:1] in (b'"', b"'") and value[-1:] == value[:1]
        if quoted:
            value = value[1:]  # the closing quote goes after the cut
        length = min(len(value), size - 1)
        if quoted and size >= len(value) and length > 0:
            length -= 1
        return value[:length]

    def integer(self, section: str, key: str, default: int) -> int:
        """GetPrivateProfileIntA, as the signed 32-bit value the library compares."""
        digits = self.text(section, key, "", _INTEGER_TEXT)
        value = default if not digits else _to_integer(digits)
        value &= 0xFFFFFFFF
        return value - (1 << 32) if value & 0x80000000 else value


def _to_integer(text: bytes) -> int:
    """Control characters and blanks first, one sign, a lower-case 0b/0o/0x
    prefix, then digits up to the first other character; wraps at 32 bits."""
    i = 0
    while i < len(text) and text[i] <= 0x20:
        i += 1
    negative = False
    if i < len(text) and text[i] in b"+-":
        negative = text[i] == ord("-")
        i += 1
    base = 10
    if i + 1 < len(text) and text[i] == ord("0"):
        base = {ord("b"): 2, ord("o"): 8, ord("x"): 16}.get(text[i + 1], 10)
        if base != 10:
            i += 2
    value = 0
    for c in text[i:]:
        digit = int(chr(c), 36) if chr(c).isascii() and chr(c).isalnum() else -1
        if digit < 0 or digit >= base:
            break
        value = (value * base + digit) & 0xFFFFFFFF
    return (-value) & 0xFFFFFFFF if negative else value


def read_profile(path: str) -> Profile:
    """The file as the library reads it; anything but a readable regular file
    reads as missing."""
    try:
        fd = os.open(path, os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_CLOEXEC", 0))
    except OSError:
        return Profile(None)
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return Profile(None)
        with os.fdopen(fd, "rb", closefd=False) as stream:
            return Profile(stream.read())
    except OSError:
        return Profile(None)
    finally:
        os.close(fd)
