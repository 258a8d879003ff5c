"""The package installs offline, with nothing to download, into a fresh
virtual environment of each Python of the machine (the system's, and the
first python3 on PATH with its own pip): from the wheel the build makes, and
from the source folder, whose build backend needs no setuptools or wheel.
The installed package then drives the library."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import mirva
from conftest import BUILD, EXAMPLES, LIBRARY, SOURCE

WHEEL = BUILD / "python" / f"mirva-{mirva.__version__}-py3-none-any.whl"


def interpreters() -> list:
    found = {}
    for candidate in (sys.executable, shutil.which("python3")):
        if candidate:
            real = subprocess.run([candidate, "-c", "import sys; print(sys.executable)"],
                                  capture_output=True, text=True).stdout.strip()
            found.setdefault(os.path.realpath(real or candidate), candidate)
    return sorted(found.values())


@pytest.mark.parametrize("python", interpreters())
@pytest.mark.parametrize("form", ["wheel", "source folder"])
def test_offline_install_into_a_fresh_environment(tmp_path, python, form):
    if form == "wheel":
        assert WHEEL.exists(), f"{WHEEL}: the build makes no wheel"
        source = WHEEL
    else:
        source = tmp_path / "python"
        shutil.copytree(SOURCE / "python", source, ignore=shutil.ignore_patterns(
            "tests", "build", "*.egg-info", "__pycache__"))
    env_dir = tmp_path / "env"
    subprocess.run([python, "-m", "venv", str(env_dir)], check=True)
    python_in_env = env_dir / "bin" / "python"
    environment = {k: v for k, v in os.environ.items() if not k.startswith("PIP_")}
    environment["PIP_NO_INDEX"] = "1"  # and nothing found elsewhere either
    install = subprocess.run(
        [str(python_in_env), "-m", "pip", "install", "--no-index", "--disable-pip-version-check",
         str(source)], capture_output=True, text=True, cwd=tmp_path, env=environment)
    assert install.returncode == 0, install.stdout + install.stderr
    if form == "source folder":  # the build left nothing in the sources
        assert sorted(p.name for p in source.iterdir()) == sorted(
            p.name for p in (SOURCE / "python").iterdir()
            if p.name not in ("tests", "__pycache__") and not p.name.endswith(".egg-info"))

    config = tmp_path / "config"
    shutil.copytree(EXAMPLES, config)
    script = textwrap.dedent(f"""
        import pathlib, mirva
        package = pathlib.Path(mirva.__file__).parent
        assert str(package).startswith({str(env_dir)!r}), package
        assert (package / "py.typed").exists()
        with mirva.Library({str(LIBRARY)!r}, config_dir={str(config)!r}) as lib:
            with lib.open_session("APP", "CARTE") as session, session.exclusive():
                print(session.exchange("00A4040C09F04D4952564153494D").hex())
        """)
    run = subprocess.run([str(python_in_env), "-c", script], capture_output=True, text=True,
                         cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "9000"


def test_the_wheel_holds_the_package_and_its_record(tmp_path):
    import zipfile

    with zipfile.ZipFile(WHEEL) as wheel:
        names = set(wheel.namelist())
        record = wheel.read(f"mirva-{mirva.__version__}.dist-info/RECORD").decode()
    package = {f"mirva/{p.name}" for p in (SOURCE / "python" / "mirva").iterdir() if p.is_file()}
    info = {f"mirva-{mirva.__version__}.dist-info/{n}"
            for n in ("METADATA", "WHEEL", "RECORD", "top_level.txt")}
    assert names == package | info
    assert {line.split(",")[0] for line in record.splitlines()} == names
