"""What ``Session.exchange`` gives back: the reply bytes, with the data and
the status word apart."""

from __future__ import annotations

from typing import Optional

__all__ = ["Reply"]


class Reply(bytes):
    """The reader's reply, usable wherever bytes are (``reply[-2:]``,
    ``reply.hex()``, ``reply == b"\\x90\\x00"``).

    ``data`` is the reply without its last two bytes, ``sw`` the status word
    they make (``0x9000``), ``sw1`` and ``sw2`` its two bytes. A reply shorter
    than two bytes has no status word: ``data`` is all of it and ``sw``,
    ``sw1`` and ``sw2`` are None.
    """

    @property
    def data(self) -> bytes:
        return bytes(self[:-2]) if len(self) >= 2 else bytes(self)

    @property
    def sw1(self) -> Optional[int]:
        return self[-2] if len(self) >= 2 else None

    @property
    def sw2(self) -> Optional[int]:
        return self[-1] if len(self) >= 2 else None

    @property
    def sw(self) -> Optional[int]:
        return (self[-2] << 8) | self[-1] if len(self) >= 2 else None

    def __repr__(self) -> str:
        status = "no status word" if self.sw is None else f"sw={self.sw:04X}"
        return f"Reply({self.data.hex(' ').upper() or '-'}, {status})"
