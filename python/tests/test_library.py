"""Finding and loading the library, and unloading it between uses."""

from __future__ import annotations

import ctypes
import shutil
import threading

import pytest

import mirva
from conftest import LIBRARY, TESTPROTO, TESTPROTO_INI


def test_explicit_path_that_does_not_load(scratch):
    with pytest.raises(mirva.LibraryNotFound, match="absent.so"):
        mirva.Library(scratch / "absent.so")


def test_a_library_that_is_not_the_manager(scratch):
    shutil.copy(TESTPROTO, scratch / "proto5.so")
    with pytest.raises(mirva.LibraryNotFound, match="has no export named OuvrirSession"):
        mirva.Library(scratch / "proto5.so")


def test_environment_variable_names_the_library(scratch, monkeypatch):
    (scratch / "mirva.ini").write_text(TESTPROTO_INI.format(proto5=""))
    shutil.copy(TESTPROTO, scratch / "proto5.so")
    monkeypatch.setenv("MIRVA_LIBRARY", str(LIBRARY))
    with mirva.Library() as lib:
        assert lib.path == str(LIBRARY)
        assert lib.version().protocols == (mirva.IdentEntry(5, "0345"),)
    assert lib.closed


def test_without_anything_the_search_names_every_place(scratch, monkeypatch):
    monkeypatch.setenv("MIRVA_LIBRARY", str(scratch / "nowhere.so"))
    monkeypatch.setenv("LD_LIBRARY_PATH", str(scratch))
    with pytest.raises(mirva.LibraryNotFound) as raised:
        mirva.Library()
    assert "nowhere.so" in str(raised.value) and "libmirva.so" in str(raised.value)


def test_closing_unloads_so_the_next_load_starts_afresh(load):
    first = load()
    a = first.open_session("APP", "LECT1")
    b = first.open_session("AUDIT", "LECT1")
    assert (a.number, b.number) == (1, 2)
    first.close()
    second = load()
    # A library still loaded would hand out 3 (its counter moved on).
    assert second.open_session("AUDIT", "LECT1").number == 1


def test_closing_while_an_exchange_is_under_way_waits_for_it(load, scratch):
    # The exchange comes back on its own, after the teardown's bound: close()
    # holds the interpreter lock, so no Python thread could let it go.
    lib = load(proto5="ExchangeDelayMs=3000\nReply=9000")
    session = lib.open_session("APP", "LECT1")
    lib.exclusive([(session, "lad")])
    control = ctypes.CDLL(str(scratch / "proto5.so"))
    replies = []
    exchange = threading.Thread(target=lambda: replies.append(lib.exchange(session, b"\x00\xa4")))
    exchange.start()
    assert control.TestProtoWaitEntered(b"ProExchange", 1) == 0
    lib.close()
    exchange.join()
    assert replies == [b"\x90\x00"]
    # The process goes on with a fresh load (of the same files: the test
    # library copy is still mapped through control).
    with mirva.Library(LIBRARY, config_dir=scratch) as again:
        assert again.open_session("APP", "LECT1").number == 1
