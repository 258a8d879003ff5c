"""mirva: the reader access manager from Python, over ctypes.

    import mirva
    print([reader.names for reader in mirva.readers("build/native/examples")])
    with mirva.Library(config_dir="build/native/examples") as lib:
        with lib.open_session("APP", "LECT1") as session, session.exclusive():
            reply = session.exchange("00A4040009F04D4952564153494D")
            print(reply.sw == 0x9000, reply.data.hex())

Every code other than ``MIRVA_OK`` is raised as a ``MirvaError`` of its family.
"""

from ._binding import LibraryNotFound
from .errors import (
    ArgumentError,
    CodeInfo,
    ConfigurationInUse,
    ConfigurationNotFound,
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
from .readers import Channel, Reader, configuration_path, readers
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
from .reply import Reply

__version__ = "3.45.0"

__all__ = [
    "Library", "Session", "Exclusivity", "Level", "Tree", "Context", "Version", "Reply",
    "Reader", "Channel", "readers", "configuration_path",
    "LibraryNotFound", "MirvaError", "ArgumentError", "NotFoundError", "ExclusivityError",
    "ConflictError", "UnavailableError", "InitialisationError", "ProtocolError", "CodeInfo",
    "ConfigurationNotFound", "ConfigurationInUse",
    "codes", "describe", "protocol_codes", "ClientRecord", "SessionRecord", "ChannelRecord",
    "PadRecord", "LadRecord", "AliasRecord", "IdentEntry", "Record", "decode_record",
    "parse_trace",
]
