"""Initialisation: its failures as InitialisationError, LireVersion, InitMirva."""

from __future__ import annotations

import pytest

import mirva
from conftest import LIBRARY, TESTPROTO_INI

GOOD = TESTPROTO_INI.format(proto5="")


@pytest.mark.parametrize("ini, code", [
    (None, 0x8001),                                               # no mirva.ini at all
    (GOOD.replace("NbCanaux=1", ""), 0x800D),                     # NbCanaux missing
    (GOOD.replace("NomLAD=PINPAD", "NomLAD=PINPAD123"), 0x8011),  # a name of 9 characters
    (GOOD.replace("PAD=3", "PAD=300"), 0x800F),
    (GOOD.replace("Protocole=5", ""), 0x8004),
])
def test_configuration_faults(load, scratch, ini, code):
    lib = load(ini if ini is not None else "")
    if ini is None:
        (scratch / "mirva.ini").unlink()  # read at the first call, not at load
    with pytest.raises(mirva.InitialisationError) as raised:
        lib.open_session("APP", "LECT1")
    assert raised.value.code == code
    # Every later call answers the same code, LireVersion included.
    with pytest.raises(mirva.InitialisationError) as again:
        lib.version()
    assert again.value.code == code and again.value.version.library == "03.45"


def test_version_and_identified_protocols(load):
    lib = load(proto5="Version=0210")
    version = lib.version()
    assert version.library == "03.45"
    assert version.protocols == (mirva.IdentEntry(5, "0210"),)


def test_a_refused_proinit_ends_initialisation_with_its_own_code(load):
    lib = load(proto5="Init=0x77")
    for call in (lambda: lib.open_session("APP", "LECT1"), lib.version):
        with pytest.raises(mirva.ProtocolError) as raised:
            call()
        assert raised.value.code == 0x77
        assert str(raised.value).endswith("0x0077: a protocol library's own result")


def test_missing_protocol_library_puts_the_channel_out_of_service(load, scratch):
    lib = load(GOOD.replace("NomLib=proto5.so", "NomLib=absent.so"))
    with pytest.raises(mirva.UnavailableError) as raised:
        lib.open_session("APP", "LECT1")
    assert raised.value.code == 0x0200


def test_init_dedicates_the_instance_and_prefixes_numbers(testproto):
    assert testproto.init(2, 1) == 0  # PropagErrABMAT=0
    session = testproto.open_session("APP", "LECT1")
    assert session.number == 0x8101  # type 2 x 0x4000 + index 1 x 0x100 + counter 1
    with pytest.raises(mirva.UnavailableError) as raised:
        testproto.init(2, 1)  # once initialised, InitMirva is refused
    assert raised.value.code == 0x0001


def test_trace_path_follows_direxe_and_init(load, scratch):
    lib = load(GOOD + f"\n[DIR]\nDirExe={scratch}/traces/\n")
    assert lib.trace_path == f"{scratch}/traces/mirva.trc"
    lib.init(2, 1)
    assert lib.trace_path == f"{scratch}/traces/mirva201.trc"
    # The name is the process's: a second Library on the same state sees it.
    with mirva.Library(LIBRARY, config_dir=scratch) as second:
        assert second.trace_path == lib.trace_path
