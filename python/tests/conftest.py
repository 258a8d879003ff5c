"""Fixtures: the native build's library, and scratch configurations that use
the reader simulator or the scriptable test library.

The build is taken from MIRVA_BUILD (default: build/native of the source
tree). Each test gets a library of its own: it is loaded with WINDIR pointing
at the test's scratch directory and unloaded afterwards, so every test starts
from the library's load state.
"""

from __future__ import annotations

import os
import pathlib
import shutil
import sys
from typing import Callable, Iterator

import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "python"))

import mirva  # noqa: E402

BUILD = pathlib.Path(os.environ.get("MIRVA_BUILD", SOURCE / "build" / "native"))
LIBRARY = BUILD / "src" / "libmirva.so"
SIMULATOR = BUILD / "protocols" / "simulator" / "mirvasim.so"
TESTPROTO = BUILD / "protocols" / "testproto" / "testproto.so"
MIRVACTL = BUILD / "tools" / "mirvactl" / "mirvactl"
EXAMPLES = BUILD / "examples"

if not LIBRARY.exists():
    pytest.exit(f"{LIBRARY} is missing: build the native preset first", returncode=3)

# One channel of the test library (copied in as proto5): a LAD with an alias
# on PAD 0, a second PAD. The [proto5] section is the test's to fill.
TESTPROTO_INI = """\
[CONFIG]
PropagErrABMAT=0
NbCanaux=1

[Canal1]
Tcanal=2
Index=1
Protocole=5
NbPAD=2
Caracteristiques=COM1:9600

[Canal1.PAD1]
PAD=0
NbLAD=1

[Canal1.PAD1.LAD1]
LAD=1
NomLAD=LECT1
NbAlias=1
NomAlias1=CARTE

[Canal1.PAD2]
PAD=3
NbLAD=1

[Canal1.PAD2.LAD1]
LAD=7
NomLAD=PINPAD

[Protocole5]
NomLib=proto5.so

[proto5]
{proto5}
"""


@pytest.fixture
def scratch(tmp_path: pathlib.Path, monkeypatch: pytest.MonkeyPatch) -> pathlib.Path:
    """An empty configuration directory; WINDIR is restored after the test."""
    monkeypatch.setenv("WINDIR", str(tmp_path))
    monkeypatch.delenv("MIRVA_LIBRARY", raising=False)
    for name in ("HOMEDRIVE", "HOMEPATH"):  # the per-user directory is then WINDIR again
        monkeypatch.delenv(name, raising=False)
    return tmp_path


@pytest.fixture
def load(scratch: pathlib.Path) -> Iterator[Callable[..., mirva.Library]]:
    """load(ini_text=None, proto5="", simulator=False): writes mirva.ini (when
    given), installs the protocol libraries and loads the library on them."""
    loaded = []

    def _load(ini: str | None = None, proto5: str = "", simulator: bool = False) -> mirva.Library:
        if simulator:
            shutil.copytree(EXAMPLES, scratch, dirs_exist_ok=True)
        if ini is not None:
            (scratch / "mirva.ini").write_text(ini)
        elif not simulator:
            (scratch / "mirva.ini").write_text(TESTPROTO_INI.format(proto5=proto5))
        shutil.copy(TESTPROTO, scratch / "proto5.so")
        library = mirva.Library(LIBRARY, config_dir=scratch)
        loaded.append(library)
        return library

    yield _load
    for library in loaded:
        library.close()


@pytest.fixture
def testproto(load: Callable[..., mirva.Library]) -> mirva.Library:
    """The library on the test library, which answers every call with 0."""
    return load()


@pytest.fixture
def simulator(load: Callable[..., mirva.Library]) -> mirva.Library:
    """The library on the bundled example configuration and the reader simulator."""
    return load(simulator=True)
