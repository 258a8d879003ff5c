"""Exchanges with the simulated card and the test library."""

from __future__ import annotations

import pytest

import mirva

SELECT = bytes.fromhex("00A4040009F04D4952564153494D")


def test_select_and_read_binary_on_the_simulated_card(simulator):
    with simulator.open_session("APP", "LECT1") as session, \
            simulator.exclusive([(session, "lad")]):
        assert session.exchange(SELECT) == bytes.fromhex("6F0B8409F04D4952564153494D9000")
        assert session.exchange(bytes.fromhex("00B0000004")) == bytes(4) + b"\x90\x00"
        session.exchange(bytes.fromhex("0020008004") + b"1234")  # the demo PIN
        assert session.exchange(bytes.fromhex("00D6000003414243")) == b"\x90\x00"
        assert session.exchange(bytes.fromhex("00B0000003")) == b"ABC\x90\x00"
        # The card's own verdicts are data, not errors.
        assert session.exchange(bytes.fromhex("00FF0000")) == b"\x6D\x00"


def test_exchange_needs_an_exclusivity(simulator):
    with simulator.open_session("APP", "LECT1") as session:
        with pytest.raises(mirva.ExclusivityError) as raised:
            session.exchange(SELECT)
        assert raised.value.code == 0x0008 and raised.value.call == "Echange"


def test_reply_larger_than_the_buffer(simulator):
    with simulator.open_session("APP", "LECT1") as session, \
            simulator.exclusive([(session, "lad")]):
        with pytest.raises(mirva.MirvaError) as raised:
            session.exchange(SELECT, max_reply=4)
        assert raised.value.code == 0x0010


def test_parameter_and_data_reach_the_protocol_library(load, scratch):
    lib = load(proto5="ReplyEcho=1")
    with lib.open_session("APP", "LECT1") as session, lib.exclusive([(session, "pad")]):
        assert session.exchange(b"\x01\x02\x03", param=0x12) == b"\x01\x02\x03"
    log = (scratch / "proto5.log").read_text()
    assert "ProExchange" in log and "param=18" in log


def test_protocol_library_codes_are_protocol_errors(load):
    lib = load(proto5="Exchange=0xA003")
    with lib.open_session("APP", "LECT1") as session, lib.exclusive([(session, "lad")]):
        with pytest.raises(mirva.ProtocolError) as raised:
            session.exchange(SELECT)
    assert raised.value.code == 0xA003
    assert ("simulator", "SIM_BAD_SETTINGS") in [(p, n) for p, n, _ in raised.value.candidates]
