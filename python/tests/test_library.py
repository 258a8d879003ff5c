"""Finding and loading the library, and unloading it between uses."""

from __future__ import annotations

import shutil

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
