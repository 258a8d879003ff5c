"""Arguments checked in Python before they reach the library: the exports
take fixed-width unsigned sizes and numbers, which ctypes would wrap without
a word (-1 as 0xFFFFFFFF), so every value is checked against its range first
and refused with a ValueError that names it."""

from __future__ import annotations

import operator
from typing import Iterable, Union

__all__ = ["BytesLike", "data_bytes", "unsigned", "name_bytes"]

BytesLike = Union[bytes, bytearray, memoryview, str, Iterable[int]]


def unsigned(what: str, value: object, high: int, low: int = 0) -> int:
    """``value`` as an int from ``low`` to ``high``; ValueError (TypeError for
    a non-integer) otherwise."""
    if isinstance(value, bool):
        raise TypeError(f"{what} must be an integer, not a bool")
    try:
        number = operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{what} must be an integer, not {type(value).__name__}") from None
    if not low <= number <= high:
        raise ValueError(f"{what} must be from {low} to {high}, not {number}")
    return number


def data_bytes(data: BytesLike, what: str = "data") -> bytes:
    """bytes, bytearray, memoryview, a sequence of ints 0-255, or hex text
    ("00 A4 04 00", "00a40400"; blanks between pairs allowed)."""
    if isinstance(data, (bytes, bytearray, memoryview)):
        return bytes(data)
    if isinstance(data, str):
        try:
            return bytes.fromhex(data)
        except ValueError:
            raise ValueError(f"{what}: expected pairs of hex digits, got {data!r}") from None
    try:
        items = list(data)
    except TypeError:
        raise TypeError(f"{what} must be bytes, a list of ints or hex text, "
                        f"not {type(data).__name__}") from None
    for position, item in enumerate(items):
        unsigned(f"{what}[{position}]", item, 0xFF)
    return bytes(items)


def name_bytes(what: str, text: str) -> bytes:
    """A name for the library: single-byte text without NUL (the library
    would stop at it and read another name)."""
    if not isinstance(text, str):
        raise TypeError(f"{what} must be a str, not {type(text).__name__}")
    if "\0" in text:
        raise ValueError(f"{what} must not contain NUL: {text!r}")
    try:
        return text.encode("latin-1")
    except UnicodeEncodeError:
        raise ValueError(f"{what} must be single-byte (Latin-1) text: {text!r}") from None
