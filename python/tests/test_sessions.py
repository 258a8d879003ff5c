"""Sessions: opening under any name, their limits, closing, and the context
manager."""

from __future__ import annotations

import pytest

import mirva


def session_numbers(lib: mirva.Library, reader: mirva.Session) -> list[int]:
    return sorted(r.session_number for r in reader.dump("session")
            if isinstance(r, mirva.SessionRecord))


def test_open_gives_numbers_and_the_lad_number(testproto):
    first = testproto.open_session("APP", "LECT1")
    alias = testproto.open_session("AUDIT", "CARTE")
    other = testproto.open_session("APP", "PINPAD")
    assert (first.number, first.lad_number) == (1, 1)
    assert (alias.number, alias.lad_number) == (2, 1)
    assert (other.number, other.lad_number) == (3, 7)
    assert int(first) == 1 and first.client == "APP" and alias.lad == "CARTE"


@pytest.mark.parametrize("client, lad, family, code", [
    ("C" * 16, "LECT1", None, 0),
    ("C" * 17, "LECT1", mirva.ArgumentError, 0x0010),
    ("APP", "L" * 9, mirva.ArgumentError, 0x0010),
    ("", "LECT1", mirva.ArgumentError, 0x4000),
    ("APP", "", mirva.ArgumentError, 0x4000),
    ("APP", "lect1", mirva.NotFoundError, 0x2000),
])
def test_name_limits(testproto, client, lad, family, code):
    if family is None:
        assert testproto.open_session(client, lad).number == 1
        return
    with pytest.raises(family) as raised:
        testproto.open_session(client, lad)
    assert raised.value.code == code and raised.value.call == "OuvrirSession"


def test_one_session_per_client_and_lad_whatever_the_name(testproto):
    testproto.open_session("APP", "LECT1")
    with pytest.raises(mirva.UnavailableError) as raised:
        testproto.open_session("APP", "CARTE")
    assert raised.value.name == "MIRVA_E_ALREADY_OPEN"


def test_255_sessions_then_numbers_run_out(testproto):
    sessions = [testproto.open_session(f"C{i}", "LECT1") for i in range(255)]
    assert sorted(s.number for s in sessions) == list(range(1, 256))
    with pytest.raises(mirva.UnavailableError) as raised:
        testproto.open_session("ONEMORE", "LECT1")
    assert raised.value.code == 0x0002
    sessions[9].close()
    assert testproto.open_session("ONEMORE", "LECT1").number == 10


def test_context_manager_closes_and_close_is_idempotent(testproto):
    reader = testproto.open_session("READER", "PINPAD")
    with testproto.open_session("APP", "LECT1") as session:
        assert session_numbers(testproto, reader) == [1, session.number]
    assert session.closed
    assert session_numbers(testproto, reader) == [1]
    session.close()  # nothing left to do
    with pytest.raises(mirva.NotFoundError) as raised:
        testproto.close_session(session.number)
    assert raised.value.code == 0x1000


def test_context_manager_closes_when_the_body_raises(testproto):
    reader = testproto.open_session("READER", "PINPAD")
    with pytest.raises(RuntimeError):
        with testproto.open_session("APP", "LECT1"):
            raise RuntimeError("body failed")
    assert session_numbers(testproto, reader) == [1]


def test_a_closed_library_refuses_calls(testproto):
    testproto.close()
    with pytest.raises(ValueError, match="closed"):
        testproto.open_session("APP", "LECT1")
