#!/usr/bin/env python3
"""Fails on an include that points up or sideways against the layer order,
and on an OS header outside the files that make up the OS seam.

The order, highest first; a folder may include its own headers and those of
the layers below it. The shared folder sits under every core layer and
reaches the OS only through the platform seam. The tools and the protocol
libraries see nothing of src/ but the shared folder and the OS seam.
"""
import pathlib
import re
import sys

LAYERS = [
    ("api",),
    ("config", "protocol", "trace"),
    ("tree",),
    ("gate",),
    ("shared",),
    ("platform",),
]
# Headers at the top of src/ that every layer may use (plain types).
COMMON = {"core_types.h"}
# Public headers in include/, usable everywhere.
PUBLIC = {"mirva.h", "mirva_protocol.h"}
# Outside src/: what the tools, the protocol libraries and the IFD handler
# may take from src/ (the shared folder, and the OS seam for the profile
# reader of the native port).
OUTSIDE_ALLOWED = {"shared", "platform"}
OUTSIDE_DIRS = ("tools", "protocols", "ifd")
# In src/, <windows.h> only in the Win32 backend and the DLL entry point.
OS_HEADERS = re.compile(r"#\s*include\s*<(windows\.h|winbase\.h|winnt\.h|dlfcn\.h|unistd\.h|"
                        r"pthread\.h|sys/[a-z_]+\.h|fcntl\.h|signal\.h)>")
OS_SEAM = ("src/platform/win32/", "src/platform/posix/", "src/api/entry/dll_entry.cpp")
WINDOWS_HEADER_SEAM = ("src/platform/win32/", "src/api/entry/dll_entry.cpp")

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCES = ("*.cpp", "*.h", "*.c")


def rank_of(folder):
    for rank, tier in enumerate(LAYERS):
        if folder in tier:
            return len(LAYERS) - rank
    return None


def layer_faults(root, path):
    rel = path.relative_to(root).as_posix()
    own = rel.split("/")[1]
    own_rank = rank_of(own)
    faults = []
    for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
        if "/" not in target:
            if target in COMMON | PUBLIC or (path.parent / target).exists():
                continue
            faults.append(f"{rel}: includes \"{target}\", not a layer header")
            continue
        folder = target.split("/")[0]
        if folder == own:
            continue
        rank = rank_of(folder)
        if rank is None:
            faults.append(f"{rel}: includes \"{target}\" from no known layer")
        elif own_rank is None or rank >= own_rank:
            way = "sideways" if rank == own_rank else "up"
            faults.append(f"{rel}: {own} includes {folder} ({way}): \"{target}\"")
    return faults


def outside_faults(root, path):
    rel = path.relative_to(root).as_posix()
    faults = []
    for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
        folder = target.split("/")[0] if "/" in target else None
        if folder is None or folder in OUTSIDE_ALLOWED:
            continue
        if (root / "src" / folder).is_dir():
            faults.append(f"{rel}: reaches into src/{folder}: \"{target}\"")
    return faults


def os_header_faults(root, path):
    rel = path.relative_to(root).as_posix()
    faults = []
    for match in OS_HEADERS.finditer(path.read_text(encoding="utf-8")):
        header = match.group(1)
        seam = WINDOWS_HEADER_SEAM if header == "windows.h" else OS_SEAM
        if not rel.startswith(seam):
            faults.append(f"{rel}: OS header <{header}> outside the platform seam")
    return faults


def files_under(folder):
    for pattern in SOURCES:
        yield from sorted(folder.rglob(pattern))


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    faults = []
    for path in files_under(root / "src"):
        faults += layer_faults(root, path)
        faults += os_header_faults(root, path)
    for name in OUTSIDE_DIRS:
        for path in files_under(root / name):
            faults += outside_faults(root, path)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layer order")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
