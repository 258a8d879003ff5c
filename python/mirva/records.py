"""The record images that ``usDump`` and the trace file hand out, decoded.

Records are packed and little-endian, laid out as ``include/mirva.h``
declares them; every field is decoded, reserved bytes included (they are
zero), so that nothing of the image is lost. Context handles mean nothing
outside the library's process and are kept only as numbers.
"""

from __future__ import annotations

import struct
from dataclasses import dataclass, field
from typing import ClassVar, Dict, List, Optional, Tuple, Type, Union

__all__ = [
    "ClientRecord",
    "SessionRecord",
    "ChannelRecord",
    "PadRecord",
    "LadRecord",
    "AliasRecord",
    "IdentEntry",
    "Record",
    "decode_record",
    "parse_trace",
    "TRACE_TAGS",
]

TRACE_TAGS = "$#-%@&"  # the tag byte of kinds 1 to 6 in a trace file


def _text(raw: bytes) -> str:
    """A NUL-terminated single-byte text field."""
    return raw.split(b"\0", 1)[0].decode("latin-1")


@dataclass(frozen=True)
class ClientRecord:
    """A client of the session tree (kind 1, tag ``$``, 60 bytes)."""

    KIND: ClassVar[int] = 1
    FORMAT: ClassVar[str] = "<17sH41s"
    client_name: str
    exclusivity_id: int
    reserved: bytes = field(repr=False)

    @classmethod
    def from_bytes(cls, raw: bytes) -> "ClientRecord":
        name, exclusivity, reserved = struct.unpack(cls.FORMAT, raw)
        return cls(_text(name), exclusivity, reserved)


@dataclass(frozen=True)
class SessionRecord:
    """A session under its client (kind 2, tag ``#``, 64 bytes)."""

    KIND: ClassVar[int] = 2
    FORMAT: ClassVar[str] = "<H9sIH2sH43s"
    session_number: int
    lad_name: str
    context: int  # handle inside the library's process
    context_size: int
    reserved1: bytes = field(repr=False)
    exclusivity_id: int
    reserved2: bytes = field(repr=False)

    @classmethod
    def from_bytes(cls, raw: bytes) -> "SessionRecord":
        number, lad, context, size, reserved1, exclusivity, reserved2 = struct.unpack(
            cls.FORMAT, raw
        )
        return cls(number, _text(lad), context, size, reserved1, exclusivity, reserved2)


@dataclass(frozen=True)
class ChannelRecord:
    """A channel of the resource tree (kind 3, tag ``-``, 90 bytes)."""

    KIND: ClassVar[int] = 3
    FORMAT: ClassVar[str] = "<B40sHHHHHH37s"
    channel_type: int
    index: str
    connection_type: int
    protocol: int
    exclusivity_id: int
    out_of_service: int
    session_count: int
    characteristics_length: int
    characteristics_area: bytes = field(repr=False)  # all 37 bytes; the first characteristics_length count

    @classmethod
    def from_bytes(cls, raw: bytes) -> "ChannelRecord":
        fields = struct.unpack(cls.FORMAT, raw)
        return cls(fields[0], _text(fields[1]), *fields[2:])

    @property
    def characteristics(self) -> bytes:
        """The significant bytes of the characteristics."""
        return self.characteristics_area[: min(self.characteristics_length, 37)]

    @property
    def characteristics_text(self) -> Optional[str]:
        """The characteristics as text when every byte is printable ASCII, else None."""
        data = self.characteristics
        if data and all(0x20 <= b < 0x7F for b in data):
            return data.decode("ascii")
        return None

    @property
    def index_number(self) -> int:
        """The index as the library passes it to protocol libraries: the leading
        digits of the text (after blanks and a sign), low 8 bits."""
        text = self.index.lstrip(" \t\n\v\f\r")
        negative = text[:1] == "-"
        if text[:1] in ("+", "-"):
            text = text[1:]
        digits = ""
        for char in text:
            if not "0" <= char <= "9":
                break
            digits += char
        value = int(digits) if digits else 0
        return (-value if negative else value) & 0xFF


@dataclass(frozen=True)
class PadRecord:
    """A PAD of a channel (kind 4, tag ``%``, 44 bytes)."""

    KIND: ClassVar[int] = 4
    FORMAT: ClassVar[str] = "<BH41s"
    pad_number: int
    exclusivity_id: int
    reserved: bytes = field(repr=False)

    @classmethod
    def from_bytes(cls, raw: bytes) -> "PadRecord":
        return cls(*struct.unpack(cls.FORMAT, raw))


@dataclass(frozen=True)
class LadRecord:
    """A logical reader of a PAD (kind 5, tag ``@``, 50 bytes).

    ``exchange_state``: 0 last exchange ok (or none), 1 failed, 2 under way
    or protocol not ready.
    """

    KIND: ClassVar[int] = 5
    FORMAT: ClassVar[str] = "<BHIHH39s"
    lad_number: int
    exclusivity_id: int
    context: int  # handle inside the library's process
    context_size: int
    exchange_state: int
    reserved: bytes = field(repr=False)

    @classmethod
    def from_bytes(cls, raw: bytes) -> "LadRecord":
        return cls(*struct.unpack(cls.FORMAT, raw))


@dataclass(frozen=True)
class AliasRecord:
    """One name of a LAD (kind 6, tag ``&``, 11 bytes): index 0 is its main name."""

    KIND: ClassVar[int] = 6
    FORMAT: ClassVar[str] = "<H9s"
    alias_index: int
    name: str

    @classmethod
    def from_bytes(cls, raw: bytes) -> "AliasRecord":
        index, name = struct.unpack(cls.FORMAT, raw)
        return cls(index, _text(name))


@dataclass(frozen=True)
class IdentEntry:
    """A protocol library that identified itself at initialisation (8 bytes)."""

    FORMAT: ClassVar[str] = "<I4s"
    protocol: int
    version: str  # four characters, for example "0345"

    @classmethod
    def from_bytes(cls, raw: bytes) -> "IdentEntry":
        protocol, version = struct.unpack(cls.FORMAT, raw)
        return cls(protocol, version.decode("latin-1"))


Record = Union[ClientRecord, SessionRecord, ChannelRecord, PadRecord, LadRecord, AliasRecord]
_KINDS: Tuple[Type[Record], ...] = (
    ClientRecord,
    SessionRecord,
    ChannelRecord,
    PadRecord,
    LadRecord,
    AliasRecord,
)
_BY_SIZE: Dict[int, Type[Record]] = {struct.calcsize(k.FORMAT): k for k in _KINDS}
assert len(_BY_SIZE) == len(_KINDS), "record sizes tell the kinds apart"


def record_size(kind: Type[Record]) -> int:
    """The size of a kind's record image in bytes."""
    return struct.calcsize(kind.FORMAT)


def decode_record(raw: bytes) -> Record:
    """Decodes one record image; its size says its kind (``usDump`` gives no kind)."""
    kind = _BY_SIZE.get(len(raw))
    if kind is None:
        raise ValueError(f"{len(raw)} bytes are no record image")
    return kind.from_bytes(bytes(raw))


def parse_trace(data: bytes) -> List[Record]:
    """The records of a trace file (``mirva.trc``): the session tree, then the
    resource tree, each record after its tag byte."""
    records: List[Record] = []
    offset = 0
    while offset < len(data):
        tag = chr(data[offset])
        position = TRACE_TAGS.find(tag)
        if position < 0:
            raise ValueError(f"offset {offset}: byte {data[offset]} is not a record tag")
        kind = _KINDS[position]
        size = record_size(kind)
        raw = data[offset + 1 : offset + 1 + size]
        if len(raw) != size:
            raise ValueError(
                f"offset {offset}: record {tag!r} needs {size} bytes, the file ends after {len(raw)}"
            )
        records.append(kind.from_bytes(raw))
        offset += 1 + size
    return records
