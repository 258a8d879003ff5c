"""The library's ten exports as a Python object: sessions and exclusivities
are context managers, every code other than ``MIRVA_OK`` is an exception."""

from __future__ import annotations

import ctypes
import enum
import os
import threading
from dataclasses import dataclass
from typing import Dict, Iterable, List, Optional, Sequence, Tuple, Union

from . import _binding, _locate
from ._arguments import BytesLike, data_bytes, name_bytes, unsigned
from .errors import ConfigurationInUse, ConfigurationNotFound, ConflictError, MirvaError
from ._profile import read_profile
from .readers import Reader, read_readers
from .records import IdentEntry, Record, decode_record
from .reply import Reply

__all__ = ["Library", "Session", "Exclusivity", "Level", "Tree", "Context", "Version"]

CLIENT_NAME_MAX = 16
LAD_NAME_MAX = 8
_OK = 0x0000
_CONFLICT = 0x0004
_SIZE = 0x0010
_NOTHING = 0x0020
_NO_CONFIG = 0x8001
# The codes of reading mirva.ini, whose section and key Python can name.
_READING_CODES = frozenset((0x8001, 0x8003, 0x8004, 0x8005, 0x8007, 0x800D, 0x800F, 0x8010,
                            0x8011))


class Level(enum.IntEnum):
    """What an exclusivity reserves around a session's LAD."""

    CHANNEL = 1
    PAD = 2
    LAD = 3


class Tree(enum.IntEnum):
    """The trees ``usDump`` reads."""

    SESSION = 1
    RESOURCE = 2


class Context(enum.IntEnum):
    """The context blocks: one per session, one per LAD."""

    SESSION = 1
    LAD = 2


@dataclass(frozen=True)
class Version:
    """``LireVersion``: the library's version ("03.45") and the protocol
    libraries that identified themselves."""

    library: str
    protocols: Tuple[IdentEntry, ...]


class _Loaded:
    """The libraries loaded in this process, by handle: where each reads its
    configuration and how many ``Library`` objects use it. The library keeps
    one state per process, so a second ``Library`` shares the first's."""

    lock = threading.Lock()
    by_handle: Dict[int, Tuple[Optional[_locate.Location], int]] = {}
    # The trace file's name, which InitMirva sets for the whole process.
    trace_names: Dict[int, str] = {}


def _same_file(a: str, b: str) -> bool:
    return os.path.normcase(os.path.realpath(a)) == os.path.normcase(os.path.realpath(b))


def _requested_ini(config_dir: str) -> str:
    """config_dir's mirva.ini; ConfigurationNotFound unless it is a regular file."""
    ini = os.path.join(config_dir, _locate.INI_FILE_NAME)
    if not os.path.isdir(config_dir):
        raise ConfigurationNotFound(ini, f"config_dir {config_dir} is not a directory; name the "
                                    "directory that holds mirva.ini")
    if not _locate.is_regular_file(ini):
        raise ConfigurationNotFound(ini, f"config_dir {config_dir} holds no readable mirva.ini; "
                                    "put it there or name the directory that holds it")
    return ini


def _enum(kind: type, value: Union[int, str]) -> int:
    if isinstance(value, str):
        try:
            return int(kind[value.upper()])
        except KeyError:
            choices = ", ".join(m.name.lower() for m in kind)  # type: ignore[attr-defined]
            raise ValueError(f"{value!r} is not one of {choices}") from None
    return int(value)


class Library:
    """The loaded library (``libmirva.so``, or ``mirva.dll`` from a 32-bit Windows Python).

    ``path``: the file to load; without it the ``MIRVA_LIBRARY`` variable,
    then the installed library. ``config_dir``: a directory holding
    ``mirva.ini`` and the protocol libraries; the library is pointed at it
    before it loads (it sets ``WINDIR``). Without it the library looks where
    it always does: the Windows directory (``$WINDIR``, else ``/etc/mirva``).

    A ``config_dir`` without a readable ``mirva.ini`` raises
    ``ConfigurationNotFound`` naming the file. ``config_path`` is the file the
    library reads; errors about the configuration name it.

    The library keeps its state per process and initialises itself on the
    first call; ``close()`` (or leaving a ``with`` block) unloads it, so the
    next ``Library`` starts afresh. A second ``Library`` while one is open
    shares its state, and so its configuration: asking for another one
    raises ``ConfigurationInUse``.
    """

    def __init__(self, path: Optional[Union[str, os.PathLike]] = None, *,
                 config_dir: Optional[Union[str, os.PathLike]] = None) -> None:
        self._dll: Optional[ctypes.CDLL] = None
        directory = None if config_dir is None else os.path.abspath(os.fspath(config_dir))
        requested = None if directory is None else _requested_ini(directory)
        with _Loaded.lock:
            saved = _binding.point_at(directory) if directory is not None else None
            try:
                self._load(None if path is None else os.fspath(path), requested)
            except BaseException:
                if saved is not None:
                    _binding.restore(saved)
                raise

    def _load(self, path: Optional[str], requested: Optional[str]) -> None:
        location = _locate.locate()
        dll, self.path = _binding.load(path)
        handle = int(dll._handle)  # type: ignore[attr-defined]
        try:
            calls = _binding.bind(dll, self.path)
            loaded, users = _Loaded.by_handle.get(handle, (location, 0))
            wanted = requested or (location.ini_path if location else None)
            if users and loaded is not None and wanted and not _same_file(wanted,
                                                                          loaded.ini_path):
                raise ConfigurationInUse(self.path, loaded.ini_path, wanted)
        except BaseException:
            _binding.unload(dll)
            raise
        _Loaded.by_handle[handle] = (loaded, users + 1)
        _Loaded.trace_names.setdefault(handle, "mirva.trc")
        self._dll, self._calls, self._handle, self._location = dll, calls, handle, loaded

    @property
    def config_path(self) -> Optional[str]:
        """The mirva.ini the library reads (fixed when it was loaded)."""
        return self._location.ini_path if self._location else None

    @property
    def trace_path(self) -> str:
        """Where the library writes its trace file: ``DirExe`` of the
        configuration followed by "mirva.trc", or by the name ``init`` gave it
        ("mirva<type><index>.trc")."""
        directory = b""
        if self.config_path is not None:
            directory = read_profile(self.config_path).text("DIR", "DirExe", "", 260)
        return directory.decode("latin-1") + _Loaded.trace_names.get(self._handle, "mirva.trc")

    def readers(self) -> Tuple[Reader, ...]:
        """Every configured LAD, in file order, read from ``config_path`` the way
        the library reads it: names, aliases, LAD and PAD numbers, channel. It
        needs no name, no session and no initialisation; a file the library
        would refuse raises the library's code, naming the section and key."""
        if self.config_path is None:
            raise MirvaError.from_code(_NO_CONFIG).at("", "the Windows directory cannot be had")
        return read_readers(self.config_path)

    # -- lifetime ------------------------------------------------------------

    def close(self) -> None:
        """Unloads the library (its teardown closes what is still open)."""
        with _Loaded.lock:
            if self._dll is None:
                return
            self._calls = {}
            dll, self._dll = self._dll, None
            location, users = _Loaded.by_handle.pop(self._handle)
            if users > 1:
                _Loaded.by_handle[self._handle] = (location, users - 1)
            else:
                _Loaded.trace_names.pop(self._handle, None)
            _binding.unload(dll)

    @property
    def closed(self) -> bool:
        return self._dll is None

    def __enter__(self) -> "Library":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def _call(self, name: str, *args: object) -> int:
        if self._dll is None:
            raise ValueError("the library is closed")
        return int(self._calls[name](*args))

    def _check(self, name: str, *args: object) -> None:
        code = self._call(name, *args)
        if code != _OK:
            raise self._error(code, name)

    def _error(self, code: int, call: str, **details: object) -> MirvaError:
        """The exception for ``code``; one about the configuration names the
        file and, for a key the library refused, the section and key."""
        error = MirvaError.from_code(code, call, **details)
        if code & 0x8000 and self.config_path is not None:
            where = ""
            if code in _READING_CODES:
                try:
                    read_readers(self.config_path)
                except MirvaError as reading:
                    where = reading.where if reading.code == code else ""
            error.at(self.config_path, where)
        return error

    def _number(self, what: str, value: Union["Session", "Exclusivity", int]) -> int:
        return unsigned(what, int(value), 0xFFFF)

    # -- the exports ---------------------------------------------------------

    def open_session(self, client: str, lad: str) -> "Session":
        """``OuvrirSession``: a session of ``client`` (1-16 characters) on the LAD
        named ``lad`` (its main name or an alias, 1-8 characters)."""
        number = ctypes.c_uint16()
        lad_number = ctypes.c_uint8()
        self._check("OuvrirSession", name_bytes("client", client), name_bytes("lad", lad),
                    ctypes.byref(number), ctypes.byref(lad_number))
        return Session(self, number.value, lad_number.value, client, lad)

    def exclusive(self, items: Iterable[Tuple[Union["Session", int], Union[Level, int, str]]]
                  ) -> "Exclusivity":
        """``DebutExclusivite``: reserves, for each (session, level), the session's
        LAD, PAD or channel. A refusal because someone else holds a reader is a
        ``ConflictError`` naming the holder's client and LAD."""
        members = [(s, Level(_enum(Level, level))) for s, level in items]
        text = ",".join(f"{self._number('session', s)}:{int(level)}" for s, level in members)
        holder_client = ctypes.create_string_buffer(CLIENT_NAME_MAX + 1)
        holder_lad = ctypes.create_string_buffer(LAD_NAME_MAX + 1)
        number = ctypes.c_uint16()
        code = self._call("DebutExclusivite", text.encode("ascii"), holder_client, holder_lad,
                          ctypes.byref(number))
        if code == _CONFLICT:
            raise ConflictError(code, "DebutExclusivite",
                                holder_client=holder_client.value.decode("latin-1"),
                                holder_lad=holder_lad.value.decode("latin-1"))
        if code != _OK:
            raise self._error(code, "DebutExclusivite")
        return Exclusivity(self, number.value, tuple(members))

    def end_exclusivity(self, number: int) -> None:
        """``FinExclusivite`` by number (``Exclusivity.end`` calls it)."""
        self._check("FinExclusivite", self._number("exclusivity", number))

    def close_session(self, number: int) -> None:
        """``FermerSession`` by number (``Session.close`` calls it). A session that
        takes part in an exclusivity stays open: ``ConflictError`` with its number."""
        exclusivity = ctypes.c_uint16()
        code = self._call("FermerSession", self._number("session", number),
                          ctypes.byref(exclusivity))
        if code == _CONFLICT:
            raise ConflictError(code, "FermerSession", exclusivity=exclusivity.value)
        if code != _OK:
            raise self._error(code, "FermerSession")

    def exchange(self, session: Union["Session", int], data: BytesLike, param: int = 0,
                 max_reply: int = 258) -> Reply:
        """``Echange``: sends ``data`` (bytes, bytearray, a list of ints or hex
        text) to the session's reader and returns its ``Reply`` of at most
        ``max_reply`` bytes (0 to 0xFFFFFFFF). The session's exclusivity must
        cover its LAD. A reply that does not fit raises an ``ArgumentError``
        whose ``needed_size`` is the size the reader asked for."""
        payload = data_bytes(data)
        unsigned("the data's length", len(payload), 0xFFFFFFFF)
        parameter = unsigned("param", param, 0xFFFF)
        capacity = unsigned("max_reply", max_reply, 0xFFFFFFFF)
        number = self._number("session", session)
        send = ctypes.create_string_buffer(payload, max(len(payload), 1))
        reply = ctypes.create_string_buffer(max(capacity, 1))
        send_length = ctypes.c_uint32(len(payload))
        reply_length = ctypes.c_uint32(capacity)
        code = self._call("Echange", number, parameter, send, ctypes.byref(send_length), reply,
                          ctypes.byref(reply_length))
        if code == _SIZE and reply_length.value > capacity:
            needed = reply_length.value
            raise self._error(code, "Echange", needed_size=needed, hint=(
                f"the reply needs {needed} bytes, more than max_reply={capacity}: "
                f"pass max_reply={needed} or more"))
        if code == _SIZE:
            raise self._error(code, "Echange", hint=(
                f"the reader refused the sizes of the exchange ({len(payload)} bytes sent, "
                f"max_reply={capacity})"))
        if code != _OK:
            raise self._error(code, "Echange")
        return Reply(reply.raw[: min(reply_length.value, capacity)])

    def write_context(self, session: Union["Session", int], data: BytesLike,
                      which: Union[Context, int, str] = Context.SESSION) -> None:
        """``EcritContexte``: stores ``data`` (1 to 65535 bytes; bytes, a list of
        ints or hex text) as the session's context, or as its LAD's (which
        needs an exclusivity covering the LAD)."""
        payload = data_bytes(data)
        if len(payload) > 0xFFFF:
            raise ValueError(f"a context holds at most 65535 bytes, not {len(payload)}")
        kind = _enum(Context, which)
        number = self._number("session", session)
        buffer = ctypes.create_string_buffer(payload, max(len(payload), 1))
        size = ctypes.c_uint16(len(payload))
        code = self._call("EcritContexte", kind, number, buffer, ctypes.byref(size))
        if code == _SIZE:
            raise self._error(code, "EcritContexte",
                              hint="a context holds 1 to 65535 bytes; write at least one")
        if code != _OK:
            raise self._error(code, "EcritContexte")

    def read_context(self, session: Union["Session", int],
                     which: Union[Context, int, str] = Context.SESSION,
                     max_size: int = 0xFFFF) -> Optional[bytes]:
        """``LitContexte``: the stored context, or None when nothing is stored.
        ``max_size`` (0 to 65535) bounds it; a larger context raises an
        ``ArgumentError`` whose ``needed_size`` is its size."""
        capacity = unsigned("max_size", max_size, 0xFFFF)
        kind = _enum(Context, which)
        number = self._number("session", session)
        buffer = ctypes.create_string_buffer(max(capacity, 1))
        size = ctypes.c_uint16(capacity)
        code = self._call("LitContexte", kind, number, buffer, ctypes.byref(size))
        if code == _NOTHING:
            return None
        if code == _SIZE and size.value > capacity:
            needed = size.value
            raise self._error(code, "LitContexte", needed_size=needed, hint=(
                f"the context holds {needed} bytes, more than max_size={capacity}: "
                f"pass max_size={needed} or more"))
        if code != _OK:
            raise self._error(code, "LitContexte")
        return buffer.raw[: size.value]

    def dump(self, tree: Union[Tree, int, str], session: Union["Session", int]) -> List[Record]:
        """``usDump`` over a whole tree ("session" or "resource"), in the library's
        walk order (a node before its children), each record decoded. Any open
        session will do for reading the resource tree."""
        selector = _enum(Tree, tree)
        number = self._number("session", session)
        records: List[Record] = []
        buffer = ctypes.create_string_buffer(2000)
        index = ctypes.c_uint16(1)
        while index.value != 0:
            size = ctypes.c_uint16(len(buffer))
            code = self._call("usDump", selector, number, ctypes.byref(index),
                              ctypes.byref(size), buffer)
            if code == _NOTHING and not records:
                break  # an empty tree
            if code == _SIZE and size.value > len(buffer):
                buffer = ctypes.create_string_buffer(size.value)  # a record larger than expected
                continue
            if code != _OK:
                raise self._error(code, "usDump")
            records.append(decode_record(buffer.raw[: size.value]))
        return records

    def version(self) -> Version:
        """``LireVersion``: runs the initialisation when it is due. When it failed,
        the error (an ``InitialisationError``, mostly) carries what was
        written anyway in ``.version``."""
        capacity = 64
        while True:
            text = ctypes.create_string_buffer(4)
            entries = ctypes.create_string_buffer(8 * capacity)
            count = ctypes.c_uint16(capacity)
            code = self._call("LireVersion", text, ctypes.byref(count), entries)
            if code != _SIZE or capacity >= 0xFFFF:
                break
            capacity = min(capacity * 4, 0xFFFF)
        digits = text.raw.decode("latin-1")
        filled = count.value if code != _SIZE else capacity
        version = Version(f"{digits[:2]}.{digits[2:]}", tuple(
            IdentEntry.from_bytes(entries.raw[8 * i: 8 * i + 8]) for i in range(filled)))
        if code != _OK:
            error = self._error(code, "LireVersion")
            error.version = version  # type: ignore[attr-defined]
            raise error
        return version

    def init(self, channel_type: int, index: int) -> int:
        """``InitMirva``: dedicates this instance to one channel (before any other
        call) and initialises; returns the configuration's PropagErrABMAT value
        (on failure, the error's ``propagate`` holds it)."""
        kind = unsigned("channel_type", channel_type, 0xFFFF)
        number = unsigned("index", index, 0xFFFF)
        propagate = ctypes.c_uint16()
        code = self._call("InitMirva", kind, number, ctypes.byref(propagate))
        _Loaded.trace_names[self._handle] = f"mirva{kind:01d}{number:02d}.trc"
        if code != _OK:
            error = self._error(code, "InitMirva")
            error.propagate = propagate.value  # type: ignore[attr-defined]
            raise error
        return propagate.value


class Session:
    """An open session: ``number`` and the LAD's ``lad_number``. Closes itself
    at the end of a ``with`` block."""

    def __init__(self, library: Library, number: int, lad_number: int, client: str,
                 lad: str) -> None:
        self.library = library
        self.number = number
        self.lad_number = lad_number
        self.client = client
        self.lad = lad
        self.closed = False

    def __int__(self) -> int:
        return self.number

    def __index__(self) -> int:
        return self.number

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<Session {self.number} {self.client} on {self.lad} ({state})>"

    def close(self) -> None:
        """``FermerSession``; closing twice is a no-op."""
        if not self.closed:
            self.library.close_session(self.number)
            self.closed = True

    def __enter__(self) -> "Session":
        return self

    def __exit__(self, *exc: object) -> None:
        if not self.library.closed:
            self.close()

    def exclusive(self, level: Union[Level, int, str] = Level.LAD) -> "Exclusivity":
        """``DebutExclusivite`` for this session alone: its LAD (default), its
        PAD ("pad") or its channel ("channel"). Ends at the end of a ``with``
        block."""
        return self.library.exclusive([(self, level)])

    def exchange(self, data: BytesLike, param: int = 0, max_reply: int = 258) -> Reply:
        """``Echange`` on this session; see ``Library.exchange``."""
        return self.library.exchange(self, data, param, max_reply)

    def write_context(self, data: BytesLike, which: Union[Context, int, str] = Context.SESSION
                      ) -> None:
        """``EcritContexte`` of this session's context (or its LAD's)."""
        self.library.write_context(self, data, which)

    def read_context(self, which: Union[Context, int, str] = Context.SESSION,
                     max_size: int = 0xFFFF) -> Optional[bytes]:
        """``LitContexte`` of this session's context (or its LAD's); None when empty."""
        return self.library.read_context(self, which, max_size)

    def dump(self, tree: Union[Tree, int, str]) -> List[Record]:
        """``usDump`` of a whole tree through this session."""
        return self.library.dump(tree, self)


class Exclusivity:
    """A granted exclusivity: its ``number`` and ``members`` ((session, level)
    pairs). Ends itself at the end of a ``with`` block."""

    def __init__(self, library: Library, number: int,
                 members: Sequence[Tuple[Union[Session, int], Level]]) -> None:
        self.library = library
        self.number = number
        self.members = tuple(members)
        self.ended = False

    def __int__(self) -> int:
        return self.number

    def __repr__(self) -> str:
        return f"<Exclusivity {self.number} ({'ended' if self.ended else 'held'})>"

    def end(self) -> None:
        """``FinExclusivite``; ending twice is a no-op."""
        if not self.ended:
            self.library.end_exclusivity(self.number)
            self.ended = True

    def __enter__(self) -> "Exclusivity":
        return self

    def __exit__(self, *exc: object) -> None:
        if not self.library.closed:
            self.end()
