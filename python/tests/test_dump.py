"""Both trees read through usDump, every field decoded, and the same records
read from the trace file."""

from __future__ import annotations

import dataclasses
import re
import struct

import pytest

import mirva
from conftest import SOURCE, TESTPROTO_INI
from mirva import records as rec


def test_record_layouts_are_those_of_the_header():
    header = (SOURCE / "include/mirva.h").read_text()
    declared = dict(re.findall(r"typedef struct Mirva(\w+)Record \{ /\* kind \d, tag '.', (\d+) bytes",
                               header))
    kinds = {"Client": mirva.ClientRecord, "Session": mirva.SessionRecord,
             "Channel": mirva.ChannelRecord, "Pad": mirva.PadRecord, "Lad": mirva.LadRecord,
             "Alias": mirva.AliasRecord}
    assert {name: rec.record_size(kinds[name]) for name in declared} == \
        {name: int(size) for name, size in declared.items()}
    assert len(declared) == 6
    assert re.search(r'#define MIRVA_TRACE_TAGS "(.*)"', header).group(1) == mirva.records.TRACE_TAGS
    assert [k.KIND for k in kinds.values()] == [1, 2, 3, 4, 5, 6]


def test_resource_tree_in_walk_order_with_every_field(testproto):
    session = testproto.open_session("APP", "CARTE")
    with testproto.exclusive([(session, "pad")]) as held:
        session.write_context(b"abc")
        records = session.dump(mirva.Tree.RESOURCE)
    channel, pad3, lad7, pinpad, pad0, lad1, carte, lect1 = records
    assert (channel.channel_type, channel.index, channel.index_number, channel.protocol,
            channel.connection_type, channel.out_of_service, channel.session_count,
            channel.exclusivity_id) == (2, "1", 1, 5, 1, 0, 1, 0)
    assert channel.characteristics == b"COM1:9600" and channel.characteristics_text == "COM1:9600"
    assert channel.characteristics_area[9:] == bytes(28)
    assert (pad3.pad_number, pad3.exclusivity_id, pad0.pad_number, pad0.exclusivity_id) == \
        (3, 0, 0, held.number)
    assert (lad7.lad_number, lad1.lad_number, lad1.exclusivity_id) == (7, 1, 0)
    assert [(n.alias_index, n.name) for n in (pinpad, carte, lect1)] == \
        [(0, "PINPAD"), (1, "CARTE"), (0, "LECT1")]
    assert pad0.reserved == bytes(41) and lad1.reserved == bytes(39)


def test_session_tree(testproto):
    app = testproto.open_session("APP", "CARTE")
    audit = testproto.open_session("AUDIT", "LECT1")
    other = testproto.open_session("APP", "PINPAD")
    app.write_context(b"12345")
    with testproto.exclusive([(other, "lad")]) as held:
        records = audit.dump("session")
    # Newest first at every level: AUDIT, then APP with its sessions newest first.
    assert [type(r).__name__ for r in records] == [
        "ClientRecord", "SessionRecord", "ClientRecord", "SessionRecord", "SessionRecord"]
    audit_client, audit_session, app_client, pinpad, carte = records
    assert (audit_client.client_name, audit_client.exclusivity_id) == ("AUDIT", 0)
    assert (app_client.client_name, app_client.exclusivity_id) == ("APP", held.number)
    assert (audit_session.session_number, audit_session.lad_name) == (audit.number, "LECT1")
    assert (pinpad.session_number, pinpad.exclusivity_id) == (other.number, held.number)
    assert (carte.lad_name, carte.context_size, carte.context != 0) == ("CARTE", 5, True)
    assert carte.reserved1 == bytes(2) and carte.reserved2 == bytes(43)


@pytest.mark.parametrize("tree, session, family, code", [
    (3, 1, mirva.ArgumentError, 0x4000),
    ("session", 77, mirva.NotFoundError, 0x1000),
])
def test_dump_refusals(testproto, tree, session, family, code):
    testproto.open_session("APP", "LECT1")
    with pytest.raises(family) as raised:
        testproto.dump(tree, session)
    assert raised.value.code == code and raised.value.call == "usDump"


def test_trace_file_holds_the_same_records(load, scratch):
    ini = TESTPROTO_INI.format(proto5="") + f"[DIR]\nDirExe={scratch}/\n\n[TRACE]\nFreqEnreg=1\n"
    lib = load(ini)
    session = lib.open_session("APP", "LECT1")
    dumped = session.dump("resource")
    traced = mirva.parse_trace((scratch / "mirva.trc").read_bytes())  # written at initialisation
    # The trace was written before the session existed.
    assert [dataclasses.replace(r, session_count=1) if isinstance(r, mirva.ChannelRecord) else r
            for r in traced] == dumped


@pytest.mark.parametrize("raw", [b"", bytes(59), bytes(91)])
def test_decoding_refuses_what_is_no_record(raw):
    with pytest.raises(ValueError, match=f"{len(raw)} bytes are no record image"):
        mirva.decode_record(raw)


CLIENT = struct.pack("<17sH41s", b"APP", 7, bytes(41))


def test_trace_parsing():
    assert mirva.parse_trace(b"$" + CLIENT) == [mirva.ClientRecord("APP", 7, bytes(41))]
    assert mirva.parse_trace(b"") == []


@pytest.mark.parametrize("data, message", [
    (b"n", "offset 0: byte 110 is not a record tag"),
    (b"$" + CLIENT[:10], "offset 0: record '\\$' needs 60 bytes, the file ends after 10"),
    (b"$" + CLIENT + b"#", "offset 61: record '#' needs 64 bytes, the file ends after 0"),
])
def test_trace_parsing_refuses_what_is_no_trace(data, message):
    with pytest.raises(ValueError, match=message):
        mirva.parse_trace(data)


@pytest.mark.parametrize("text, number", [
    ("1", 1), (" 12abc", 12), ("+7", 7), ("x", 0), ("300", 44), ("-1", 255), ("\u00b2", 0),
])
def test_index_number_reads_like_the_library(text, number):
    record = mirva.ChannelRecord(2, text, 1, 5, 0, 0, 0, 0, bytes(37))
    assert record.index_number == number
