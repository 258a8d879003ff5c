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


def run_both(tmp_path, script: str, *extra: str, trace: bool = False):
    shutil.copytree(EXAMPLES, tmp_path / "config", dirs_exist_ok=True)
    if trace:  # a dump every second into the scratch directory
        ini = tmp_path / "config" / "mirva.ini"
        ini.write_text(ini.read_text().replace("FreqEnreg=0", "FreqEnreg=1")
                       + f"\n[DIR]\nDirExe={tmp_path}/\n")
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


# The steps of the first script are joined by the ones that read trees and
# the trace, and by an InitMirva that prefixes the numbers.
TREES = """\
init 2 1
open a APP LECT1
exclusive x a:pad
send a 00 A4 04 00 09 F0 4D 49 52 56 41 53 49 4D
write lad a CA FE
dump session a
dump resource a
dump resource 77 -> UNKNOWN_NUMBER
wait 1200
trace
release x
close a
trace missing.trc -> any
"""


def test_trees_init_and_trace_as_mirvactl_run(tmp_path):
    ours, theirs = run_both(tmp_path, TREES, trace=True)
    assert (ours.returncode, theirs.returncode) == (1, 1), ours.stderr + theirs.stderr
    assert ours.stdout == theirs.stdout
    assert "line 2: open a APP LECT1 -> MIRVA_OK: session 0x8101, LAD 1" in ours.stdout
    assert "session 0x8101 on LECT1, exclusivity 0x8100, no context" in ours.stdout
    assert "LAD 1: CARTE (alias 1), LECT1 (main); no exclusivity, context 2 bytes" in ours.stdout
    assert re.search(r"^line 10: trace: \d+ records$", ours.stdout, re.M)
    assert "line 13: trace missing.trc -> failed" in ours.stdout
    assert "cannot open the trace file missing.trc" in ours.stderr


BAD_LINES = [
    "frobnicate", "open 1a APP LECT1", "open a APP", "close b", "exclusive x a:4",
    "exclusive x", "release a", "send a 0G", "send a 0 0", "send a 00 max=2000000",
    "send a 00 sw=90", "send a 00 param=x", "read session a 00", "read session a max=70000",
    "write disk a 00", "dump tree a", "dump session", "init 1", "init x 1", "wait -1",
    "open b APP LECT1 -> NOPE", "-> OK", "open b APP LECT1 -> OK extra", "version 1",
    "trace a b", "close 99999", "exclusive y a:lad:lad",
]


@pytest.mark.parametrize("bad", BAD_LINES)
def test_the_script_is_checked_first_with_mirvactl_s_messages(tmp_path, bad):
    ours, theirs = run_both(tmp_path, f"open a APP LECT1\n# then\n{bad}\nclose a\n")
    assert (ours.returncode, theirs.returncode) == (2, 2), ours.stderr + theirs.stderr
    assert ours.stdout == theirs.stdout == ""  # nothing ran
    assert ours.stderr.startswith("run_script: ") and "script.txt:3: " in ours.stderr
    assert ours.stderr.replace("run_script: ", "mirvactl: ", 1) == theirs.stderr
