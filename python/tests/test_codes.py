"""The package's code table is the library's: generated from the C++ source,
it says what `mirvactl codes` says, and every code maps to its family."""

from __future__ import annotations

import re
import subprocess
import sys

import pytest

import mirva
from conftest import MIRVACTL, SOURCE


def mirvactl_codes(*args: str) -> str:
    return subprocess.run([str(MIRVACTL), "codes", *args], capture_output=True, text=True,
                          check=False).stdout


def test_generated_table_is_current():
    result = subprocess.run([sys.executable, str(SOURCE / "python/tools/gen_codes.py"), "--check"],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr


def test_table_says_what_mirvactl_codes_says():
    listed = re.findall(r"^0x([0-9A-F]{4})  (\S+)\n {8}(.*)\n(?: {8}fix: (.*)\n)?",
                        mirvactl_codes(), re.M)
    assert listed, "mirvactl codes printed no table"
    ours = [(f"{c.code:04X}", c.name, c.meaning, c.hint) for c in mirva.codes()]
    assert ours == [(code, name, meaning, fix) for code, name, meaning, fix in listed]


@pytest.mark.parametrize("code, family", [
    (0x0001, mirva.UnavailableError),
    (0x0002, mirva.UnavailableError),
    (0x0004, mirva.ConflictError),
    (0x0008, mirva.ExclusivityError),
    (0x0010, mirva.ArgumentError),
    (0x0020, mirva.NotFoundError),
    (0x0200, mirva.UnavailableError),
    (0x0800, mirva.UnavailableError),
    (0x1000, mirva.NotFoundError),
    (0x2000, mirva.NotFoundError),
    (0x4000, mirva.ArgumentError),
    (0x8001, mirva.InitialisationError),
    (0x800C, mirva.InitialisationError),
    (0x8014, mirva.InitialisationError),
    (0xA003, mirva.ProtocolError),
    (0x0077, mirva.ProtocolError),
])
def test_each_code_raises_its_family(code, family):
    error = mirva.MirvaError.from_code(code, "Echange")
    assert type(error) is family
    assert error.code == code and error.call == "Echange"


def test_every_code_of_the_table_has_a_family_other_than_the_base():
    for info in mirva.codes()[1:]:  # MIRVA_OK raises nothing
        error = mirva.MirvaError.from_code(info.code)
        assert type(error) is not mirva.MirvaError, info.name
        assert (error.name, error.meaning, error.hint) == (info.name, info.meaning, info.hint)


def test_families_are_also_the_builtin_kinds():
    assert isinstance(mirva.MirvaError.from_code(0x4000), ValueError)
    assert isinstance(mirva.MirvaError.from_code(0x2000), LookupError)


def test_protocol_error_names_what_each_protocol_library_means():
    error = mirva.MirvaError.from_code(0xA003)
    assert error.name == "0xA003"
    assert [(p, n) for p, n, _ in error.candidates] == [("pcsc", "PCSC_NO_CARD"),
                                                        ("simulator", "SIM_BAD_SETTINGS")]
    assert "pcsc: PCSC_NO_CARD" in str(error)
    assert mirva.MirvaError.from_code(0x0077).candidates == ()


def test_protocol_tables_match_mirvactl_codes_protocol():
    for protocol in ("pcsc", "simulator"):
        listed = re.findall(r"^0x([0-9A-F]{4})  (\S+)\n {8}(.*)$",
                            mirvactl_codes("--protocol", protocol), re.M)
        ours = [(f"{c.code:04X}", c.name, c.meaning) for c in mirva.protocol_codes(protocol)]
        assert ours == listed, protocol
    with pytest.raises(ValueError, match="known: pcsc, simulator"):
        mirva.protocol_codes("nope")


def test_message_carries_call_name_meaning_and_fix():
    text = str(mirva.MirvaError.from_code(0x2000, "OuvrirSession"))
    assert text.startswith("OuvrirSession: 0x2000 MIRVA_E_UNKNOWN_LAD: no LAD bears that name")
    assert "(fix: names are case-sensitive" in text
