#!/usr/bin/env python3
"""Builds the mirva package's wheel with the standard library alone: the
in-tree build backend of python/pyproject.toml, so that
`pip install --no-index ./python` needs nothing it would have to download
(no setuptools, no wheel), and the tool the build uses for the wheel it
ships and for the metadata of the Debian package:

    python3 python/tools/wheel_backend.py wheel DIR      # DIR/mirva-<v>-py3-none-any.whl
    python3 python/tools/wheel_backend.py dist-info DIR  # DIR/mirva-<v>.dist-info

The package is pure Python; every file of python/mirva goes in, nothing else.
Entries are sorted and dated SOURCE_DATE_EPOCH (else 1980-01-01), so the same
sources give the same wheel.
"""

from __future__ import annotations

import base64
import hashlib
import io
import os
import pathlib
import re
import sys
import tarfile
import time
import zipfile
from typing import Dict, List, Optional, Tuple

PACKAGE_DIR = pathlib.Path(__file__).resolve().parents[1]
SOURCE = PACKAGE_DIR / "mirva"
NAME = "mirva"
SUMMARY = "The mirva reader access manager from Python (ctypes binding)"
TAG = "py3-none-any"


def version() -> str:
    """The package's own ``__version__``: one place says it."""
    text = (SOURCE / "__init__.py").read_text(encoding="utf-8")
    found = re.search(r'^__version__ = "([^"]+)"$', text, re.M)
    if not found:
        raise RuntimeError(f"no __version__ in {SOURCE / '__init__.py'}")
    return found.group(1)


def dist_info_name() -> str:
    return f"{NAME}-{version()}.dist-info"


def metadata() -> str:
    readme = (PACKAGE_DIR / "README.md").read_text(encoding="utf-8")
    return (f"Metadata-Version: 2.1\nName: {NAME}\nVersion: {version()}\n"
            f"Summary: {SUMMARY}\nLicense: see the project\nRequires-Python: >=3.8\n"
            "Classifier: Programming Language :: Python :: 3\nClassifier: Typing :: Typed\n"
            f"Description-Content-Type: text/markdown\n\n{readme}")


def package_files() -> List[Tuple[str, bytes]]:
    """(name in the wheel, content) of every file of the package."""
    files = []
    for path in sorted(SOURCE.rglob("*")):
        if path.is_file() and "__pycache__" not in path.parts and path.suffix != ".pyc":
            files.append((path.relative_to(PACKAGE_DIR).as_posix(), path.read_bytes()))
    return files


def dist_info_files(generator: str = "mirva wheel_backend") -> Dict[str, bytes]:
    wheel = f"Wheel-Version: 1.0\nGenerator: {generator}\nRoot-Is-Purelib: true\nTag: {TAG}\n"
    return {"METADATA": metadata().encode("utf-8"), "WHEEL": wheel.encode("ascii"),
            "top_level.txt": f"{NAME}\n".encode("ascii")}


def _date() -> Tuple[int, int, int, int, int, int]:
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "315532800"))
    return time.gmtime(max(epoch, 315532800))[:6]  # zip dates start in 1980


def _record_line(name: str, content: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(content).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(content)}"


def write_wheel(directory: str, files: List[Tuple[str, bytes]]) -> str:
    """A wheel of ``files`` and the dist-info; returns its file name."""
    info = dist_info_name()
    entries = files + [(f"{info}/{name}", content)
                       for name, content in sorted(dist_info_files().items())]
    record = "".join(_record_line(name, content) + "\n" for name, content in entries)
    record += f"{info}/RECORD,,\n"
    entries.append((f"{info}/RECORD", record.encode("utf-8")))
    filename = f"{NAME}-{version()}-{TAG}.whl"
    os.makedirs(directory, exist_ok=True)
    target = os.path.join(directory, filename)
    partial = target + ".part"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, content in entries:
            entry = zipfile.ZipInfo(name, date_time=_date())
            entry.external_attr = 0o644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(entry, content)
    os.replace(partial, target)
    return filename


def write_dist_info(directory: str) -> str:
    """The dist-info folder alone, its METADATA (pip's metadata hook; the Debian
    package, where it tells pip the package is there)."""
    target = os.path.join(directory, dist_info_name())
    os.makedirs(target, exist_ok=True)
    pathlib.Path(target, "METADATA").write_bytes(dist_info_files()["METADATA"])
    return dist_info_name()


# -- the build backend hooks (PEP 517, PEP 660) ----------------------------

def get_requires_for_build_wheel(config_settings: Optional[dict] = None) -> List[str]:
    return []


def get_requires_for_build_sdist(config_settings: Optional[dict] = None) -> List[str]:
    return []


def get_requires_for_build_editable(config_settings: Optional[dict] = None) -> List[str]:
    return []


def prepare_metadata_for_build_wheel(metadata_directory: str,
                                     config_settings: Optional[dict] = None) -> str:
    return write_dist_info(metadata_directory)


def prepare_metadata_for_build_editable(metadata_directory: str,
                                        config_settings: Optional[dict] = None) -> str:
    return write_dist_info(metadata_directory)


def build_wheel(wheel_directory: str, config_settings: Optional[dict] = None,
                metadata_directory: Optional[str] = None) -> str:
    return write_wheel(wheel_directory, package_files())


def build_editable(wheel_directory: str, config_settings: Optional[dict] = None,
                   metadata_directory: Optional[str] = None) -> str:
    """A wheel that puts the source folder on the path: edits take effect."""
    return write_wheel(wheel_directory, [(f"{NAME}.pth", f"{PACKAGE_DIR}\n".encode())])


def build_sdist(sdist_directory: str, config_settings: Optional[dict] = None) -> str:
    """The package folder as a source archive that builds with this backend."""
    base = f"{NAME}-{version()}"
    names = ["pyproject.toml", "README.md", "tools/wheel_backend.py",
             *(name for name, _ in package_files())]
    os.makedirs(sdist_directory, exist_ok=True)
    target = os.path.join(sdist_directory, f"{base}.tar.gz")
    with tarfile.open(target, "w:gz", format=tarfile.PAX_FORMAT) as archive:
        pkg_info = metadata().encode("utf-8")
        for name, content in [*((n, (PACKAGE_DIR / n).read_bytes()) for n in names),
                              ("PKG-INFO", pkg_info)]:
            entry = tarfile.TarInfo(f"{base}/{name}")
            entry.size, entry.mode, entry.mtime = len(content), 0o644, 315532800
            archive.addfile(entry, io.BytesIO(content))
    return os.path.basename(target)


def main(argv: List[str]) -> int:
    if len(argv) != 2 or argv[0] not in ("wheel", "dist-info"):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    if argv[0] == "wheel":
        print(os.path.join(argv[1], build_wheel(argv[1])))
    else:
        print(os.path.join(argv[1], write_dist_info(argv[1])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
