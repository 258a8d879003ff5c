"""The tour of docs/python.md runs as written, block after block, against
the simulator of this build."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys

from conftest import EXAMPLES, LIBRARY, SOURCE


def tour_blocks() -> list[str]:
    text = (SOURCE / "docs" / "python.md").read_text()
    return re.findall(r"^```python\n(.*?)^```", text, re.M | re.S)


def test_the_tour_runs(tmp_path):
    blocks = tour_blocks()
    assert len(blocks) >= 5
    shutil.copytree(EXAMPLES, tmp_path / "build" / "native" / "examples")
    env = dict(os.environ, MIRVA_LIBRARY=str(LIBRARY), PYTHONPATH=str(SOURCE / "python"))
    env.pop("WINDIR", None)
    run = subprocess.run([sys.executable, "-c", "\n".join(blocks)], cwd=tmp_path, env=env,
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    for expected in ("LECT1 ('CARTE',) LAD 1 PAD 0 channel 2 1",
                     "PINPAD () LAD 0 PAD 1 channel 1 2",
                     "examples/mirva.ini 03.45 [(1, '0345')]",
                     "session 1 on LAD 1",
                     "SELECT answered 6f 0b 84 09 f0 4d 49 52 56 41 53 49 4d\n",
                     "READ BINARY 00 00 00 00 00 00 00 00 9000",
                     "15 - the reply needs 15 bytes, more than max_reply=4",
                     "MIRVA_E_CONFLICT held by APP on LECT1",
                     "b'step 1'", "b'shared'",
                     "channel 2 1 SIMULATEUR", "   name CARTE",
                     "0x2000 MIRVA_E_UNKNOWN_LAD - no LAD bears that name"):
        assert expected in run.stdout, expected
