"""The readers a configuration describes, read from mirva.ini the way the
library reads it, without loading the library or knowing a name first.

The keys are read in the library's order with its defaults and limits, and
the first key it would refuse raises the ``InitialisationError`` (or
``ArgumentError``) the library would answer, naming the file, section and key.
"""

from __future__ import annotations

import os
from dataclasses import dataclass
from typing import Iterator, List, Optional, Tuple, Union

from . import _locate
from ._profile import Profile, read_profile
from .errors import MirvaError

__all__ = ["Channel", "Reader", "readers", "configuration_path"]

_NO_CONFIG = 0x8001
_BAD_COUNT = 0x8003
_NO_PROTOCOL_KEY = 0x8004
_BAD_PROTOCOL = 0x8005
_BAD_CHANNEL = 0x8007
_BAD_CONFIG = 0x800D
_BAD_PAD = 0x800F
_BAD_LAD = 0x8010
_BAD_NAME = 0x8011
_NAME_MAX = 8


@dataclass(frozen=True)
class Channel:
    """A channel as configured: ``section`` is N of ``[Canal<N>]``."""

    section: int
    channel_type: int
    index: str
    protocol: int
    connection_type: int
    characteristics: str


@dataclass(frozen=True)
class Reader:
    """A LAD as configured: its main ``name``, its ``aliases``, its ``lad`` and
    ``pad`` numbers and its ``channel``. ``str(reader)`` is the main name, which
    ``Library.open_session`` takes."""

    name: str
    aliases: Tuple[str, ...]
    lad: int
    pad: int
    channel: Channel

    @property
    def names(self) -> Tuple[str, ...]:
        """The main name, then the aliases: every name that opens a session on it."""
        return (self.name, *self.aliases)

    def __str__(self) -> str:
        return self.name


class _Refused(Exception):
    def __init__(self, code: int, section: str, key: str) -> None:
        super().__init__(code)
        self.code, self.section, self.key = code, section, key


class _Walk:
    """One run over the file in the library's order."""

    def __init__(self, profile: Profile) -> None:
        self.profile = profile

    def integer(self, section: str, key: str, default: int, low: int, high: int,
                code: int) -> int:
        value = self.profile.integer(section, key, default)
        if not low <= value <= high:
            raise _Refused(code, section, key)
        return value

    def name(self, section: str, key: str, size: int) -> str:
        text = self.profile.text(section, key, "", size)
        if not 0 < len(text) <= _NAME_MAX:
            raise _Refused(_BAD_NAME, section, key)
        return text.decode("latin-1")

    def readers(self) -> Iterator[Reader]:
        propagate = self.profile.integer("CONFIG", "PropagErrABMAT", 1) & 0xFFFF
        if propagate not in (0, 1):
            raise _Refused(_BAD_CONFIG, "CONFIG", "PropagErrABMAT")
        if self.profile.integer("CONFIG", "NbCanaux", 1000) == 1000:
            raise _Refused(_BAD_CONFIG, "CONFIG", "NbCanaux")
        channels = self.integer("CONFIG", "NbCanaux", 1000, 1, 255, _BAD_COUNT)
        for n in range(1, channels + 1):
            yield from self.channel(n)

    def channel(self, n: int) -> Iterator[Reader]:
        section = f"Canal{n}"
        channel_type = self.profile.integer(section, "Tcanal", 0) & 0xFF
        index = self.profile.text(section, "Index", "", 40)
        protocol = self.profile.integer(section, "Protocole", 65535) & 0xFFFF
        if protocol == 65535:
            raise _Refused(_NO_PROTOCOL_KEY, section, "Protocole")
        if protocol > 99:
            raise _Refused(_BAD_PROTOCOL, section, "Protocole")
        if channel_type == 0 or not index:
            raise _Refused(_BAD_CHANNEL, section, "Tcanal" if channel_type == 0 else "Index")
        characteristics = self.profile.text(section, "Caracteristiques", "?", 255)
        channel = Channel(n, channel_type, index.decode("latin-1"), protocol,
                          self.profile.integer(section, "Tconnexion", 1) & 0xFFFF,
                          "" if characteristics.startswith(b"?")
                          else characteristics[:30].decode("latin-1"))
        pads = self.integer(section, "NbPAD", 256, 1, 255, _BAD_COUNT)
        for j in range(1, pads + 1):
            pad_section = f"{section}.PAD{j}"
            pad = self.integer(pad_section, "PAD", 256, 0, 255, _BAD_PAD)
            lads = self.integer(pad_section, "NbLAD", 256, 1, 255, _BAD_COUNT)
            for k in range(1, lads + 1):
                yield self.lad(f"{pad_section}.LAD{k}", pad, channel)

    def lad(self, section: str, pad: int, channel: Channel) -> Reader:
        lad = self.integer(section, "LAD", 256, 0, 255, _BAD_LAD)
        name = self.name(section, "NomLAD", 10)
        count = self.integer(section, "NbAlias", 0, 0, 255, _BAD_COUNT)
        aliases = tuple(self.name(section, f"NomAlias{m}", 20) for m in range(1, count + 1))
        return Reader(name, aliases, lad, pad, channel)


def configuration_path(config_dir: Optional[Union[str, os.PathLike]] = None) -> str:
    """The mirva.ini the library reads: ``config_dir``'s, or the one it would
    find from this process's environment if it were loaded now."""
    if config_dir is not None:
        return os.path.join(os.path.abspath(os.fspath(config_dir)), _locate.INI_FILE_NAME)
    where = _locate.locate()
    if where is None:
        raise MirvaError.from_code(_NO_CONFIG).at("", "the Windows directory cannot be had")
    return where.ini_path


def read_readers(path: str) -> Tuple[Reader, ...]:
    """The readers of the file at ``path``, in file order."""
    profile = read_profile(path)
    if not profile.present:
        raise MirvaError.from_code(_NO_CONFIG).at(path)
    found: List[Reader] = []
    try:
        found.extend(_Walk(profile).readers())
    except _Refused as refused:
        raise MirvaError.from_code(refused.code).at(
            path, f"[{refused.section}] {refused.key}") from None
    return tuple(found)


def readers(config_dir: Optional[Union[str, os.PathLike]] = None) -> Tuple[Reader, ...]:
    """Every LAD of the configuration, in file order, with its names, numbers
    and channel. Reads ``config_dir``/mirva.ini, or the file the library finds
    (``$WINDIR``, else ``/etc/mirva``, then the per-user directory).
    ``Library.readers()`` reads the file the loaded library reads."""
    return read_readers(configuration_path(config_dir))
