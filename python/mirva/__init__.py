"""mirva: the reader access manager from Python, over ctypes.

    import mirva
    with mirva.Library(config_dir="build/native/examples") as lib:
        with lib.open_session("APP", "LECT1") as session:
            with lib.exclusive([(session, "lad")]):
                reply = session.exchange(bytes.fromhex("00A4040009F04D4952564153494D"))

Every code other than ``MIRVA_OK`` is raised as a ``MirvaError`` of its family.
"""

from ._binding import LibraryNotFound
from .errors import (
    ArgumentError,
    CodeInfo,
    ConflictError,
    ExclusivityError,
    InitialisationError,
    MirvaError,
    NotFoundError,
    ProtocolError,
    UnavailableError,
    codes,
    describe,
    protocol_codes,
)
from .library import Context, Exclusivity, Level, Library, Session, Tree, Version
from .records import (
    AliasRecord,
    ChannelRecord,
    ClientRecord,
    IdentEntry,
    LadRecord,
    PadRecord,
    Record,
    SessionRecord,
    decode_record,
    parse_trace,
)

__version__ = "3.45.0"

__all__ = [
    "Library", "Session", "Exclusivity", "Level", "Tree", "Context", "Version",
    "LibraryNotFound", "MirvaError", "ArgumentError", "NotFoundError", "ExclusivityError",
    "ConflictError", "UnavailableError", "InitialisationError", "ProtocolError", "CodeInfo",
    "codes", "describe", "protocol_codes", "ClientRecord", "SessionRecord", "ChannelRecord",
    "PadRecord", "LadRecord", "AliasRecord", "IdentEntry", "Record", "decode_record",
    "parse_trace",
]
