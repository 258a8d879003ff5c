"""examples/python/run_script.py runs a mirvactl script with the same results,
line for line, as `mirvactl run`."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys

import pytest

from conftest import EXAMPLES, LIBRARY, MIRVACTL, SOURCE

RUNNER = SOURCE / "examples" / "python" / "run_script.py"

SCRIPT = """\
# Two clients on one card; the second is refused the reader.
version
open a APP LECT1
open b AUDIT CARTE
open c APP CARTE -> ALREADY_OPEN
exclusive x a:lad
exclusive y b:3 -> CONFLICT
send a 00 A4 04 00 09 F0 4D 49 52 56 41 53 49 4D sw=9000
send a 00 B0 00 00 08 sw=90xx
send b 00 A4 04 00 09 F0 4D 49 52 56 41 53 49 4D -> EXCLUSIVITY
write session a 31 32 33 34
read session a
read session b -> NOTHING
write lad a CA FE
read lad a
echo between
close a -> CONFLICT
release x
close a
close b
close 77 -> 0x1000
"""


def run_both(tmp_path, script: str, *extra: str):
    shutil.copytree(EXAMPLES, tmp_path / "config")
    (tmp_path / "script.txt").write_text(script)
    env = dict(os.environ, PYTHONPATH=str(SOURCE / "python"))
    env.pop("WINDIR", None)
    common = ["--dir", str(tmp_path / "config"), *extra, str(tmp_path / "script.txt")]
    ours = subprocess.run([sys.executable, str(RUNNER), "--lib", str(LIBRARY), *common],
                          capture_output=True, text=True, env=env, cwd=tmp_path)
    theirs = subprocess.run([str(MIRVACTL), "run", "--lib", str(LIBRARY), *common],
                            capture_output=True, text=True, env=env, cwd=tmp_path)
    return ours, theirs


def test_same_lines_as_mirvactl_run(tmp_path):
    ours, theirs = run_both(tmp_path, SCRIPT)
    assert (ours.returncode, theirs.returncode) == (0, 0), ours.stderr + theirs.stderr
    assert ours.stdout == theirs.stdout
    assert "held by client APP on LECT1" in ours.stdout
    assert len(re.findall(r"^line \d+: ", ours.stdout, re.M)) == 19


@pytest.mark.parametrize("last_line, rc, message", [
    ("send a 00 A4 04 00 09 F0 4D 49 52 56 41 53 49 4E sw=61xx", 1,
     "line 3: status word 6A82, expected 61xx"),
    ("open b APP NOPE", 1, "line 3: unexpected"),
])
def test_failures_stop_the_run_at_the_same_line(tmp_path, last_line, rc, message):
    script = f"open a APP LECT1\nexclusive x a:lad\n{last_line}\nrelease x\n"
    ours, theirs = run_both(tmp_path, script)
    assert (ours.returncode, theirs.returncode) == (rc, rc)
    assert ours.stdout == theirs.stdout
    assert "line 4" not in ours.stdout
    assert message in ours.stderr and message in theirs.stderr
