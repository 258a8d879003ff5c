"""What a card-reader programmer expects from Python: exchanges from any
bytes-like value, a reply with its status word apart, one-session
exclusivities, size errors that say the size needed, and every number and
size checked before the library sees it."""

from __future__ import annotations

import pytest

import mirva

SELECT = bytes.fromhex("00A4040009F04D4952564153494D")
SELECTED = bytes.fromhex("6F0B8409F04D4952564153494D9000")


@pytest.mark.parametrize("data", [
    SELECT, bytearray(SELECT), memoryview(SELECT), list(SELECT), tuple(SELECT),
    SELECT.hex(), SELECT.hex(" ").upper(), " 00A40400 09F04D4952564153494D ",
], ids=["bytes", "bytearray", "memoryview", "list", "tuple", "hex", "spaced-hex", "blanks"])
def test_exchange_takes_any_form_of_bytes(simulator, data):
    with simulator.open_session("APP", "LECT1") as session, session.exclusive():
        assert session.exchange(data) == SELECTED


@pytest.mark.parametrize("data, error, message", [
    ("00A4 04G0", ValueError, "pairs of hex digits"),
    ("0", ValueError, "pairs of hex digits"),
    ([0, 256], ValueError, r"data\[1\] must be from 0 to 255"),
    ([0, -1], ValueError, r"data\[1\] must be from 0 to 255"),
    ([0, "A4"], TypeError, "must be an integer"),
    (42, TypeError, "bytes, a list of ints or hex text"),
])
def test_malformed_data_never_reaches_the_reader(load, scratch, data, error, message):
    lib = load(proto5="ReplyEcho=1")
    with lib.open_session("APP", "LECT1") as session, session.exclusive():
        with pytest.raises(error, match=message):
            session.exchange(data)
    assert "ProExchange" not in (scratch / "proto5.log").read_text()


def test_the_reply_has_data_and_status_word_and_stays_bytes(simulator):
    with simulator.open_session("APP", "LECT1") as session, session.exclusive():
        reply = session.exchange(SELECT)
    assert isinstance(reply, bytes) and isinstance(reply, mirva.Reply)
    assert reply == SELECTED and reply[-2:] == b"\x90\x00" and reply.hex() == SELECTED.hex()
    assert (reply.data, reply.sw, reply.sw1, reply.sw2) == (SELECTED[:-2], 0x9000, 0x90, 0x00)
    assert repr(reply) == "Reply(6F 0B 84 09 F0 4D 49 52 56 41 53 49 4D, sw=9000)"


@pytest.mark.parametrize("answer, data, sw, sw1, sw2", [
    ("6A82", b"", 0x6A82, 0x6A, 0x82),
    ("61", b"\x61", None, None, None),
    ("", b"", None, None, None),
])
def test_short_replies(load, answer, data, sw, sw1, sw2):
    lib = load(proto5=f"Reply={answer}")
    with lib.open_session("APP", "LECT1") as session, session.exclusive("pad"):
        reply = session.exchange(b"\x00")
    assert (reply.data, reply.sw, reply.sw1, reply.sw2) == (data, sw, sw1, sw2)


@pytest.mark.parametrize("level, lad_marked, pad_marked, channel_marked", [
    ((), True, False, False),
    (("lad",), True, False, False),
    (("pad",), False, True, False),
    ((mirva.Level.CHANNEL,), False, False, True),
])
def test_an_exclusivity_for_one_session(testproto, level, lad_marked, pad_marked,
                                        channel_marked):
    session = testproto.open_session("APP", "LECT1")
    with session.exclusive(*level) as held:
        marks = {type(r): r.exclusivity_id for r in session.dump("resource")
                 if isinstance(r, (mirva.ChannelRecord, mirva.PadRecord, mirva.LadRecord))
                 and (not isinstance(r, mirva.PadRecord) or r.pad_number == 0)
                 and (not isinstance(r, mirva.LadRecord) or r.lad_number == 1)}
        assert held.members == ((session, mirva.Level(held.members[0][1])),)
        assert (marks[mirva.LadRecord] == held.number) == lad_marked
        assert (marks[mirva.PadRecord] == held.number) == pad_marked
        assert (marks[mirva.ChannelRecord] == held.number) == channel_marked
    assert held.ended
    session.close()  # nothing holds it any more


def test_a_reply_too_large_says_the_size_it_needs(simulator):
    with simulator.open_session("APP", "LECT1") as session, session.exclusive():
        with pytest.raises(mirva.ArgumentError) as raised:
            session.exchange(SELECT, max_reply=4)
        error = raised.value
        assert (error.code, error.needed_size) == (0x0010, len(SELECTED))
        assert "max_reply=15" in error.hint and "name" not in error.hint
        assert session.exchange(SELECT, max_reply=error.needed_size) == SELECTED


def test_a_context_too_large_says_the_size_it_needs(testproto):
    session = testproto.open_session("APP", "LECT1")
    session.write_context(b"12345")
    with pytest.raises(mirva.ArgumentError) as raised:
        session.read_context(max_size=4)
    assert (raised.value.needed_size, "max_size=5" in raised.value.hint) == (5, True)
    with pytest.raises(mirva.ArgumentError) as nothing_room:
        session.read_context(max_size=0)
    assert nothing_room.value.needed_size == 5
    with pytest.raises(mirva.ArgumentError) as empty:
        session.write_context(b"")
    assert empty.value.needed_size is None and "1 to 65535 bytes" in empty.value.hint


def test_a_name_too_long_keeps_the_names_hint(testproto):
    with pytest.raises(mirva.ArgumentError) as raised:
        testproto.open_session("C" * 17, "LECT1")
    assert raised.value.needed_size is None and "1-16 characters" in raised.value.hint


@pytest.mark.parametrize("call, message", [
    (lambda lib, s: s.exchange(b"\x00", max_reply=-1), "max_reply must be from 0 to 4294967295"),
    (lambda lib, s: s.exchange(b"\x00", max_reply=1 << 32), "max_reply must be from 0"),
    (lambda lib, s: s.exchange(b"\x00", param=-1), "param must be from 0 to 65535"),
    (lambda lib, s: s.exchange(b"\x00", param=0x10000), "param must be from 0 to 65535"),
    (lambda lib, s: s.read_context(max_size=-1), "max_size must be from 0 to 65535"),
    (lambda lib, s: s.read_context(max_size=0x10000), "max_size must be from 0 to 65535"),
    (lambda lib, s: lib.exchange(s.number + 0x10000, b"\x00"), "session must be from 0"),
    (lambda lib, s: lib.close_session(s.number + 0x10000), "session must be from 0"),
    (lambda lib, s: lib.close_session(-1), "session must be from 0 to 65535"),
    (lambda lib, s: lib.read_context(s.number - 0x10000), "session must be from 0"),
    (lambda lib, s: lib.dump("session", s.number + 0x10000), "session must be from 0"),
    (lambda lib, s: lib.exclusive([(s.number + 0x10000, "lad")]), "session must be from 0"),
    (lambda lib, s: lib.end_exclusivity(-1), "exclusivity must be from 0 to 65535"),
    (lambda lib, s: lib.init(-1, 0), "channel_type must be from 0 to 65535"),
    (lambda lib, s: lib.init(0, 0x10000), "index must be from 0 to 65535"),
    (lambda lib, s: lib.open_session("A\0PP", "LECT1"), "client must not contain NUL"),
    (lambda lib, s: lib.open_session("APP", "LECT\u20ac"), "lad must be single-byte"),
], ids=lambda value: "" if callable(value) else value.split(" must")[0])
def test_every_number_and_size_is_checked_before_the_library(load, scratch, call, message):
    lib = load(proto5="ReplyEcho=1")
    session = lib.open_session("APP", "LECT1")
    exclusivity = session.exclusive()
    calls_before = (scratch / "proto5.log").read_text()
    with pytest.raises(ValueError, match=message):
        call(lib, session)
    # Nothing reached the reader, and the session (whose number a wrapped
    # value would have named) is untouched.
    assert (scratch / "proto5.log").read_text() == calls_before
    assert session.exchange(b"\x01") == b"\x01"
    exclusivity.end()
    session.close()
