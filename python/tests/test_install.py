"""`pip install ./python` works offline into a fresh virtual environment of
the system's Python, and the installed package drives the library."""

from __future__ import annotations

import shutil
import subprocess
import sys
import textwrap

from conftest import EXAMPLES, LIBRARY, SOURCE


def test_offline_install_into_a_fresh_environment(tmp_path):
    source = tmp_path / "python"
    shutil.copytree(SOURCE / "python", source, ignore=shutil.ignore_patterns(
        "tests", "build", "*.egg-info", "__pycache__"))
    env_dir = tmp_path / "env"
    subprocess.run([sys.executable, "-m", "venv", str(env_dir)], check=True)
    python = env_dir / "bin" / "python"
    install = subprocess.run(
        [str(python), "-m", "pip", "install", "--no-index", "--disable-pip-version-check",
         str(source)], capture_output=True, text=True, cwd=tmp_path)
    assert install.returncode == 0, install.stdout + install.stderr

    config = tmp_path / "config"
    shutil.copytree(EXAMPLES, config)
    script = textwrap.dedent(f"""
        import pathlib, mirva
        package = pathlib.Path(mirva.__file__).parent
        assert str(package).startswith({str(env_dir)!r}), package
        assert (package / "py.typed").exists()
        with mirva.Library({str(LIBRARY)!r}, config_dir={str(config)!r}) as lib:
            with lib.open_session("APP", "CARTE") as session:
                with lib.exclusive([(session, "lad")]):
                    print(session.exchange(bytes.fromhex("00A4040C09F04D4952564153494D")).hex())
        """)
    run = subprocess.run([str(python), "-c", script], capture_output=True, text=True,
                         cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "9000"
