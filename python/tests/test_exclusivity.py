"""Exclusivities: granted, refused with the holder's names, ended by the
context manager, and what they keep from closing."""

from __future__ import annotations

import pytest

import mirva


def lad_marks(reader: mirva.Session) -> dict[str, int]:
    """Exclusivity number on each LAD, by main name, from the resource tree."""
    marks, current = {}, None
    for record in reader.dump("resource"):
        if isinstance(record, mirva.LadRecord):
            current = record.exclusivity_id
        elif isinstance(record, mirva.AliasRecord) and record.alias_index == 0:
            marks[record.name] = current
    return marks


def test_conflict_names_the_holder(testproto):
    app = testproto.open_session("APP", "LECT1")
    audit = testproto.open_session("AUDIT", "CARTE")
    with testproto.exclusive([(app, mirva.Level.LAD)]) as held:
        with pytest.raises(mirva.ConflictError) as raised:
            testproto.exclusive([(audit, "lad")])
        error = raised.value
        assert (error.code, error.holder_client, error.holder_lad) == (0x0004, "APP", "LECT1")
        assert "held by client APP on LECT1" in str(error)
        assert isinstance(error, mirva.ExclusivityError)
        assert lad_marks(app) == {"LECT1": held.number, "PINPAD": 0}
    assert held.ended
    assert lad_marks(app) == {"LECT1": 0, "PINPAD": 0}
    with testproto.exclusive([(audit, 3)]) as taken:  # free again
        assert taken.number >= 1


@pytest.mark.parametrize("level, pad_marked, channel_marked", [
    ("lad", False, False), ("pad", True, False), (mirva.Level.CHANNEL, False, True), (2, True, False),
])
def test_levels_mark_their_node(testproto, level, pad_marked, channel_marked):
    session = testproto.open_session("APP", "LECT1")
    with testproto.exclusive([(session, level)]) as held:
        records = session.dump("resource")
        channel = next(r for r in records if isinstance(r, mirva.ChannelRecord))
        pad0 = next(r for r in records if isinstance(r, mirva.PadRecord) and r.pad_number == 0)
        assert (channel.exclusivity_id == held.number) == channel_marked
        assert (pad0.exclusivity_id == held.number) == pad_marked
        assert held.members == ((session, mirva.Level(held.members[0][1])),)


def test_a_session_in_an_exclusivity_does_not_close(testproto):
    session = testproto.open_session("APP", "LECT1")
    held = testproto.exclusive([(session, "lad")])
    with pytest.raises(mirva.ConflictError) as raised:
        session.close()
    assert raised.value.exclusivity == held.number and not session.closed
    held.end()
    held.end()  # ending twice does nothing
    session.close()
    assert session.closed


def test_ending_an_unknown_exclusivity(testproto):
    with pytest.raises(mirva.NotFoundError) as raised:
        testproto.end_exclusivity(42)
    assert raised.value.name == "MIRVA_E_UNKNOWN_NUMBER"


@pytest.mark.parametrize("items, family", [
    ([], mirva.ArgumentError),              # an empty list is malformed
    ([(99, "lad")], mirva.NotFoundError),   # no such session
])
def test_refused_lists(testproto, items, family):
    with pytest.raises(family):
        testproto.exclusive(items)


def test_unknown_level_name(testproto):
    session = testproto.open_session("APP", "LECT1")
    with pytest.raises(ValueError, match="not one of channel, pad, lad"):
        testproto.exclusive([(session, "reader")])
