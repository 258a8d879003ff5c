"""mirva.readers() and Library.readers(): the configured LADs, read from the
file the library reads and as the library reads it. Each case is checked
against the library itself: the resource tree it built, or the code it
answered."""

from __future__ import annotations

import pathlib
import shutil

import pytest

import mirva
from conftest import LIBRARY, TESTPROTO, TESTPROTO_INI

GOOD = TESTPROTO_INI.format(proto5="")

# The profile functions' corners: case and blanks in names, quotes, a second
# section or key of a name that never counts, hex and signs in integers, a
# key without '=', keys before any header, an unclosed header.
ODD = """\
NbCanaux=7
[ config ]
  nbcanaux =  0x2 ; not a comment: 0x2 is read up to the first non-digit
PropagErrABMAT=0
[Canal1]
Tcanal=258
Index="07"
Protocole=+5
NbPAD=1
Caracteristiques='COM2'
[Canal1.PAD1]
PAD=0x10
NbLAD=2
[CANAL1.pad1.LAD1]
LAD=0
NomLAD = "QUOTED"
NbAlias=2
NomAlias1=A1
NomAlias1=IGNORED
NomAlias2='A2'
[Canal1.PAD1.LAD2
LAD=9
[Canal1.PAD1.LAD2]
NomLAD=SECOND
LAD=4
[Canal1.PAD1.LAD1]
NomLAD=NEVER
[Canal2]
Tcanal=1
Index=2xyz
Protocole=5
NbPAD=1
Tconnexion=-1
[Canal2.PAD1]
PAD=255
NbLAD=1
[Canal2.PAD1.LAD1]
LAD=255
NomLAD=EIGHTCHR
NbAlias
[Protocole5]
NomLib=proto5.so
"""

BOM_UTF8 = "\ufeff" + GOOD.replace("NomAlias1=CARTE", "NomAlias1=CART\u00c9")


def tree_readers(lib: mirva.Library, any_name: str) -> list:
    """(type, index, PAD, LAD, names by alias index) of every LAD in the
    library's resource tree, in file order (the tree holds the reverse)."""
    found, channel, pad, lad = [], None, None, None
    with lib.open_session("PARITY", any_name) as session:
        for record in session.dump("resource"):
            if isinstance(record, mirva.ChannelRecord):
                channel = (record.channel_type, record.index)
            elif isinstance(record, mirva.PadRecord):
                pad = record.pad_number
            elif isinstance(record, mirva.LadRecord):
                lad = [*channel, pad, record.lad_number, {}]
                found.append(lad)
            elif isinstance(record, mirva.AliasRecord):
                lad[4][record.alias_index] = record.name
    return [(t, i, p, n, tuple(names[k] for k in sorted(names))) for t, i, p, n, names in
            reversed(found)]


def listed(readers) -> list:
    return [(r.channel.channel_type, r.channel.index, r.pad, r.lad, r.names) for r in readers]


@pytest.mark.parametrize("ini", [GOOD, ODD, BOM_UTF8], ids=["plain", "odd", "utf8-bom"])
def test_the_listing_is_the_tree_the_library_builds(load, scratch, ini):
    lib = load(ini)
    if ini is BOM_UTF8:  # the library reads the file at its first call
        (scratch / "mirva.ini").write_bytes(ini.encode("utf-8"))
    listing = mirva.readers(scratch)
    assert listing == lib.readers() == mirva.readers()  # config_dir, loaded, WINDIR
    assert tree_readers(lib, listing[0].name) == listed(listing)


def test_what_a_reader_tells(load):
    lib = load(ODD)
    first, second, third = lib.readers()
    assert (first.name, first.aliases, first.lad, first.pad) == ("QUOTED", ("A1", "A2"), 0, 16)
    assert str(first) == "QUOTED" and first.names == ("QUOTED", "A1", "A2")
    assert first.channel == mirva.Channel(1, 2, "07", 5, 1, "COM2")
    assert (second.name, second.lad) == ("SECOND", 4)
    assert third.channel.connection_type == 0xFFFF and third.channel.characteristics == ""
    for reader in lib.readers():  # every name opens a session on its LAD
        for name in reader.names:
            with lib.open_session("EACH", name) as session:
                assert session.lad_number == reader.lad


@pytest.mark.parametrize("change, code, where", [
    (("NbCanaux=1", ""), 0x800D, "[CONFIG] NbCanaux"),
    (("PropagErrABMAT=0", "PropagErrABMAT=2"), 0x800D, "[CONFIG] PropagErrABMAT"),
    (("NbCanaux=1", "NbCanaux=256"), 0x8003, "[CONFIG] NbCanaux"),
    (("NomLAD=PINPAD", "NomLAD=PINPAD123"), 0x8011, "[Canal1.PAD2.LAD1] NomLAD"),
    (("NbAlias=1", "NbAlias=2"), 0x8011, "[Canal1.PAD1.LAD1] NomAlias2"),
    (("PAD=3", "PAD=300"), 0x800F, "[Canal1.PAD2] PAD"),
    (("LAD=7", "LAD=-1"), 0x8010, "[Canal1.PAD2.LAD1] LAD"),
    (("Protocole=5", ""), 0x8004, "[Canal1] Protocole"),
    (("Protocole=5", "Protocole=100"), 0x8005, "[Canal1] Protocole"),
    (("Tcanal=2", "Tcanal=256"), 0x8007, "[Canal1] Tcanal"),
    (("Index=1", "Index="), 0x8007, "[Canal1] Index"),
    (("NbPAD=2", ""), 0x8003, "[Canal1] NbPAD"),
])
def test_a_refused_key_raises_what_the_library_answers(load, scratch, change, code, where):
    lib = load(GOOD.replace(*change))
    with pytest.raises(mirva.MirvaError) as library_says:
        lib.version()
    with pytest.raises(mirva.MirvaError) as listing_says:
        mirva.readers(scratch)
    ini = str(scratch / "mirva.ini")
    for error in (library_says.value, listing_says.value):
        assert (error.code, error.config_path, error.where) == (code, ini, where)
        assert f"configuration {ini}, {where}" in str(error)


def test_without_a_file_the_listing_names_the_path(scratch):
    with pytest.raises(mirva.InitialisationError) as raised:
        mirva.readers()
    assert raised.value.code == 0x8001
    assert raised.value.config_path == mirva.configuration_path()
    assert str(scratch) in str(raised.value)


def per_user(scratch: pathlib.Path, monkeypatch) -> pathlib.Path:
    """The per-user directory HOMEDRIVE + HOMEPATH + WINDIR of a Windows
    directory without mirva.ini, made to hold the configuration."""
    windows = scratch / "windows"
    windows.mkdir()
    monkeypatch.setenv("WINDIR", str(windows))
    monkeypatch.setenv("HOMEDRIVE", "")
    monkeypatch.setenv("HOMEPATH", str(scratch / "home"))
    directory = pathlib.Path(f"{scratch / 'home'}{windows}")
    directory.mkdir(parents=True)
    (directory / "mirva.ini").write_text(GOOD)
    shutil.copy(TESTPROTO, windows / "proto5.so")  # protocol libraries come from WINDIR
    return directory


@pytest.mark.parametrize("in_windows_directory", [None, "directory", "file"])
def test_the_lookup_is_the_library_s(scratch, monkeypatch, in_windows_directory):
    home = per_user(scratch, monkeypatch)
    expected = home / "mirva.ini"
    if in_windows_directory == "directory":  # not a regular file: counts as absent
        (scratch / "windows" / "mirva.ini").mkdir()
    elif in_windows_directory == "file":  # there, it wins
        expected = scratch / "windows" / "mirva.ini"
        expected.write_text(GOOD.replace("PINPAD", "WINPAD"))
    assert mirva.configuration_path() == str(expected)
    with mirva.Library(LIBRARY) as lib:
        assert lib.config_path == str(expected)
        names = [r.name for r in lib.readers()]
        assert names == ["LECT1", "WINPAD" if in_windows_directory == "file" else "PINPAD"]
        lib.open_session("APP", names[-1])  # the library read that file too


def test_a_config_dir_without_a_configuration_is_refused_at_once(scratch, monkeypatch):
    for directory in (scratch / "nonexistent", scratch):
        with pytest.raises(mirva.ConfigurationNotFound) as raised:
            mirva.Library(LIBRARY, config_dir=directory)
        error = raised.value
        assert isinstance(error, FileNotFoundError) and isinstance(error, mirva.InitialisationError)
        assert error.code == 0x8001 and error.filename == str(directory / "mirva.ini")
        assert str(directory / "mirva.ini") in str(error)
    assert mirva.configuration_path() == str(scratch / "mirva.ini")  # WINDIR left alone


def test_a_file_gone_before_the_first_call_is_named(load, scratch):
    lib = load()
    (scratch / "mirva.ini").unlink()
    with pytest.raises(mirva.InitialisationError) as raised:
        lib.open_session("APP", "LECT1")
    assert raised.value.code == 0x8001
    assert f"configuration {scratch / 'mirva.ini'}" in str(raised.value)


def test_a_second_library_cannot_read_another_configuration(load, scratch, tmp_path_factory):
    first = load()
    session = first.open_session("APP", "LECT1")
    other = tmp_path_factory.mktemp("other")
    (other / "mirva.ini").write_text(GOOD)
    shutil.copy(TESTPROTO, other / "proto5.so")
    with pytest.raises(mirva.ConfigurationInUse) as raised:
        mirva.Library(LIBRARY, config_dir=other)
    error = raised.value
    assert (error.loaded, error.requested) == (str(scratch / "mirva.ini"), str(other / "mirva.ini"))
    assert "close the open Library first" in str(error)
    assert mirva.configuration_path() == str(scratch / "mirva.ini")  # WINDIR put back
    # The same configuration is the same state: the numbers go on.
    with mirva.Library(LIBRARY, config_dir=scratch) as second:
        assert second.open_session("AUDIT", "LECT1").number == session.number + 1
    first.open_session("APP", "PINPAD")  # the first is still loaded and usable
    first.close()
    with mirva.Library(LIBRARY, config_dir=other) as fresh:  # once closed, another is fine
        assert fresh.config_path == str(other / "mirva.ini")
        assert fresh.open_session("APP", "LECT1").number == 1


def test_without_any_directory_the_current_one_is_never_read(scratch, monkeypatch):
    for name in ("WINDIR", "HOMEDRIVE", "HOMEPATH"):
        monkeypatch.delenv(name, raising=False)
    (scratch / "mirva.ini").write_text(GOOD)
    monkeypatch.chdir(scratch)
    assert mirva.configuration_path() == "/etc/mirva/mirva.ini"
    if pathlib.Path("/etc/mirva/mirva.ini").exists():
        return  # this machine has a configuration of its own: it is the one read
    with pytest.raises(mirva.InitialisationError) as listing:
        mirva.readers()
    with mirva.Library(LIBRARY) as lib, pytest.raises(mirva.InitialisationError) as library:
        lib.open_session("APP", "LECT1")
    for error in (listing.value, library.value):
        assert (error.code, error.config_path) == (0x8001, "/etc/mirva/mirva.ini")
