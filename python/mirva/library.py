"""The library's ten exports as a Python object: sessions and exclusivities
are context managers, every code other than ``MIRVA_OK`` is an exception."""

from __future__ import annotations

import ctypes
import enum
import os
from dataclasses import dataclass
from typing import Iterable, List, Optional, Sequence, Tuple, Union

from . import _binding
from .errors import ConflictError, MirvaError
from .records import IdentEntry, Record, decode_record

__all__ = ["Library", "Session", "Exclusivity", "Level", "Tree", "Context", "Version"]

CLIENT_NAME_MAX = 16
LAD_NAME_MAX = 8
_OK = 0x0000
_CONFLICT = 0x0004
_SIZE = 0x0010
_NOTHING = 0x0020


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


def _name(text: str) -> bytes:
    return text.encode("latin-1")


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

    The library keeps its state per process and initialises itself on the
    first call; ``close()`` (or leaving a ``with`` block) unloads it, so the
    next ``Library`` starts afresh. Use one at a time.
    """

    def __init__(self, path: Optional[Union[str, os.PathLike]] = None, *,
                 config_dir: Optional[Union[str, os.PathLike]] = None) -> None:
        if config_dir is not None:
            _binding.point_at(os.fspath(config_dir))
        self._dll, self.path = _binding.load(None if path is None else os.fspath(path))
        try:
            self._calls = _binding.bind(self._dll, self.path)
        except Exception:
            _binding.unload(self._dll)
            raise

    # -- lifetime ------------------------------------------------------------

    def close(self) -> None:
        """Unloads the library (its teardown closes what is still open)."""
        if self._dll is not None:
            self._calls = {}
            dll, self._dll = self._dll, None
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
            raise MirvaError.from_code(code, name)

    # -- the exports ---------------------------------------------------------

    def open_session(self, client: str, lad: str) -> "Session":
        """``OuvrirSession``: a session of ``client`` (1-16 characters) on the LAD
        named ``lad`` (its main name or an alias, 1-8 characters)."""
        number = ctypes.c_uint16()
        lad_number = ctypes.c_uint8()
        self._check("OuvrirSession", _name(client), _name(lad), ctypes.byref(number),
                    ctypes.byref(lad_number))
        return Session(self, number.value, lad_number.value, client, lad)

    def exclusive(self, items: Iterable[Tuple[Union["Session", int], Union[Level, int, str]]]
                  ) -> "Exclusivity":
        """``DebutExclusivite``: reserves, for each (session, level), the session's
        LAD, PAD or channel. A refusal because someone else holds a reader is a
        ``ConflictError`` naming the holder's client and LAD."""
        members = [(s, Level(_enum(Level, level))) for s, level in items]
        text = ",".join(f"{int(s)}:{int(level)}" for s, level in members)
        holder_client = ctypes.create_string_buffer(CLIENT_NAME_MAX + 1)
        holder_lad = ctypes.create_string_buffer(LAD_NAME_MAX + 1)
        number = ctypes.c_uint16()
        code = self._call("DebutExclusivite", _name(text), holder_client, holder_lad,
                          ctypes.byref(number))
        if code == _CONFLICT:
            raise ConflictError(code, "DebutExclusivite",
                                holder_client=holder_client.value.decode("latin-1"),
                                holder_lad=holder_lad.value.decode("latin-1"))
        if code != _OK:
            raise MirvaError.from_code(code, "DebutExclusivite")
        return Exclusivity(self, number.value, tuple(members))

    def end_exclusivity(self, number: int) -> None:
        """``FinExclusivite`` by number (``Exclusivity.end`` calls it)."""
        self._check("FinExclusivite", number)

    def close_session(self, number: int) -> None:
        """``FermerSession`` by number (``Session.close`` calls it). A session that
        takes part in an exclusivity stays open: ``ConflictError`` with its number."""
        exclusivity = ctypes.c_uint16()
        code = self._call("FermerSession", number, ctypes.byref(exclusivity))
        if code == _CONFLICT:
            raise ConflictError(code, "FermerSession", exclusivity=exclusivity.value)
        if code != _OK:
            raise MirvaError.from_code(code, "FermerSession")

    def exchange(self, session: Union["Session", int], data: bytes, param: int = 0,
                 max_reply: int = 258) -> bytes:
        """``Echange``: sends ``data`` to the session's reader, returns its reply
        (at most ``max_reply`` bytes). The session's exclusivity must cover its LAD."""
        payload = bytes(data)
        send = ctypes.create_string_buffer(payload, max(len(payload), 1))
        reply = ctypes.create_string_buffer(max(max_reply, 1))
        send_length = ctypes.c_uint32(len(payload))
        reply_length = ctypes.c_uint32(max_reply)
        self._check("Echange", int(session), param, send, ctypes.byref(send_length), reply,
                    ctypes.byref(reply_length))
        return reply.raw[: min(reply_length.value, max_reply)]

    def write_context(self, session: Union["Session", int], data: bytes,
                      which: Union[Context, int, str] = Context.SESSION) -> None:
        """``EcritContexte``: stores ``data`` (1 to 65535 bytes) as the session's
        context, or as its LAD's (which needs an exclusivity covering the LAD)."""
        payload = bytes(data)
        buffer = ctypes.create_string_buffer(payload, max(len(payload), 1))
        size = ctypes.c_uint16(len(payload) & 0xFFFF)
        if len(payload) > 0xFFFF:
            raise ValueError(f"a context holds at most 65535 bytes, not {len(payload)}")
        self._check("EcritContexte", _enum(Context, which), int(session), buffer,
                    ctypes.byref(size))

    def read_context(self, session: Union["Session", int],
                     which: Union[Context, int, str] = Context.SESSION,
                     max_size: int = 0xFFFF) -> Optional[bytes]:
        """``LitContexte``: the stored context, or None when nothing is stored."""
        buffer = ctypes.create_string_buffer(max(max_size, 1))
        size = ctypes.c_uint16(max_size)
        code = self._call("LitContexte", _enum(Context, which), int(session), buffer,
                          ctypes.byref(size))
        if code == _NOTHING:
            return None
        if code != _OK:
            raise MirvaError.from_code(code, "LitContexte")
        return buffer.raw[: size.value]

    def dump(self, tree: Union[Tree, int, str], session: Union["Session", int]) -> List[Record]:
        """``usDump`` over a whole tree ("session" or "resource"), in the library's
        walk order (a node before its children), each record decoded. Any open
        session will do for reading the resource tree."""
        selector = _enum(Tree, tree)
        records: List[Record] = []
        buffer = ctypes.create_string_buffer(2000)
        index = ctypes.c_uint16(1)
        while index.value != 0:
            size = ctypes.c_uint16(len(buffer))
            code = self._call("usDump", selector, int(session), ctypes.byref(index),
                              ctypes.byref(size), buffer)
            if code == _NOTHING and not records:
                break  # an empty tree
            if code != _OK:
                raise MirvaError.from_code(code, "usDump")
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
            error = MirvaError.from_code(code, "LireVersion")
            error.version = version  # type: ignore[attr-defined]
            raise error
        return version

    def init(self, channel_type: int, index: int) -> int:
        """``InitMirva``: dedicates this instance to one channel (before any other
        call) and initialises; returns the configuration's PropagErrABMAT value."""
        propagate = ctypes.c_uint16()
        self._check("InitMirva", channel_type, index, ctypes.byref(propagate))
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

    def exchange(self, data: bytes, param: int = 0, max_reply: int = 258) -> bytes:
        """``Echange`` on this session; see ``Library.exchange``."""
        return self.library.exchange(self, data, param, max_reply)

    def write_context(self, data: bytes, which: Union[Context, int, str] = Context.SESSION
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
