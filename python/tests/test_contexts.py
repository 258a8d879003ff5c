"""Session and LAD contexts."""

from __future__ import annotations

import pytest

import mirva


def test_session_context_round_trip_and_replacement(testproto):
    session = testproto.open_session("APP", "LECT1")
    assert session.read_context() is None
    session.write_context(b"1234")
    assert session.read_context() == b"1234"
    session.write_context(bytes(range(256)) * 4)
    assert session.read_context() == bytes(range(256)) * 4


def test_lad_context_is_shared_and_needs_the_exclusivity(testproto):
    app = testproto.open_session("APP", "LECT1")
    audit = testproto.open_session("AUDIT", "CARTE")
    with pytest.raises(mirva.ExclusivityError):
        app.write_context(b"x", mirva.Context.LAD)
    with testproto.exclusive([(app, "lad")]):
        app.write_context(b"\xca\xfe", "lad")
        assert app.read_context("lad") == b"\xca\xfe"
        assert app.read_context() is None  # the session's own is apart
        with pytest.raises(mirva.ExclusivityError):
            audit.read_context("lad")
    with testproto.exclusive([(audit, "lad")]):
        assert audit.read_context("lad") == b"\xca\xfe"


def test_refused_writes(testproto):
    session = testproto.open_session("APP", "LECT1")
    with pytest.raises(mirva.ArgumentError) as raised:
        session.write_context(b"")  # a size of 0
    assert raised.value.code == 0x0010
    with pytest.raises(ValueError, match="at most 65535 bytes"):
        session.write_context(bytes(65536))  # would wrap to 0 in the 16-bit size
    session.write_context(bytes(65535))
    assert len(session.read_context()) == 65535


def test_buffer_too_small_for_the_context(testproto):
    session = testproto.open_session("APP", "LECT1")
    session.write_context(b"12345")
    with pytest.raises(mirva.ArgumentError) as raised:
        session.read_context(max_size=4)
    assert raised.value.code == 0x0010
    assert session.read_context(max_size=5) == b"12345"


def test_context_of_a_closed_session(testproto):
    session = testproto.open_session("APP", "LECT1")
    session.close()
    with pytest.raises(mirva.NotFoundError):
        testproto.read_context(session.number)
    with pytest.raises(ValueError, match="not one of session, lad"):
        testproto.read_context(1, "pad")
