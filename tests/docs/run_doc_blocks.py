#!/usr/bin/env python3
"""Runs the examples of one Markdown document as a user would, so that the
documentation cannot drift from the code.

Fenced blocks tagged ini, c, sh or mirvactl run as written, in order, in one
scratch directory per document (the configuration directory, WINDIR):

  ini       becomes the directory's mirva.ini; `mirvactl check` must pass
            it without a warning (for Windows, NomLib=NAME.so reads NAME.dll)
  c         becomes app.c, is compiled against the library and run: exit 0
  sh        runs with bash -e -o pipefail in the directory, with an
            installed tree on PATH and PKG_CONFIG_PATH (native only; a block
            marked windows only runs for the Windows build instead, with
            wine on PATH and the directory holding what the c blocks built)
  mirvactl  becomes session.txt and runs as `mirvactl run --dir DIR session.txt`

The directory starts as a copy of the example configuration with the
protocol libraries beside it. A line `<!-- file: NAME -->` just before a
block writes the block to NAME instead (any tag; nothing runs). A line
`<!-- untested: reason -->` just before a block skips it,
`<!-- native only: reason -->` skips it for the Windows build, and
`<!-- windows only: reason -->` skips it for the native build. Transcripts and
output are tagged console or text; a fence without a tag is an error.
Every failure names the document and the line of the block's fence.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

RUNNABLE = ("ini", "c", "sh", "mirvactl")
DIRECTIVE = re.compile(
    r"^\s*<!--\s*(untested|native only|windows only|file):\s*(.*?)\s*-->\s*$")
FENCE = re.compile(r"^(\s*)(```+|~~~+)\s*([^\s`]*)")
TIMEOUT = 120


class BlockError(Exception):
    pass


class Block:
    def __init__(self, line, tag, text, directive):
        self.line = line
        self.tag = tag
        self.text = text
        self.directive = directive  # (kind, argument) or None


def parse_blocks(path, shown):
    """The fenced blocks of a document, with the directive before each."""
    lines = Path(path).read_text(encoding="utf-8").splitlines()
    blocks, errors = [], []
    i = 0
    last_text = None  # the last non-blank line outside blocks
    while i < len(lines):
        match = FENCE.match(lines[i])
        if not match:
            if lines[i].strip():
                last_text = lines[i]
            i += 1
            continue
        indent, fence, tag = match.group(1), match.group(2), match.group(3).lower()
        start = i + 1
        body = []
        i += 1
        while i < len(lines) and not lines[i].strip().startswith(fence[0] * len(fence)):
            body.append(lines[i][len(indent):] if lines[i].startswith(indent) else lines[i])
            i += 1
        if i >= len(lines):
            errors.append(f"{shown}:{start}: fenced block is never closed")
        i += 1
        directive = None
        if last_text is not None:
            found = DIRECTIVE.match(last_text)
            if found:
                directive = (found.group(1), found.group(2))
        last_text = None
        if not tag:
            errors.append(
                f"{shown}:{start}: fenced block without a tag: tag it ini, c, sh or mirvactl "
                "to run it, console or text for a transcript or output")
            continue
        if directive and directive[0] != "file" and not directive[1]:
            errors.append(f"{shown}:{start}: <!-- {directive[0]}: --> needs a reason")
        blocks.append(Block(start, tag, "\n".join(body) + "\n", directive))
    return blocks, errors


class Runner:
    def __init__(self, args):
        self.args = args
        self.doc = args.doc
        self.shown = os.path.relpath(args.doc, args.root)
        self.work = Path(args.scratch)
        self.dir = self.work / "dir"
        self.windows = args.target == "windows"
        self.prefix = None

    def setup(self):
        shutil.rmtree(self.work, ignore_errors=True)
        self.dir.mkdir(parents=True)
        for item in Path(self.args.examples).iterdir():
            if item.is_file():
                shutil.copy(item, self.dir)
        for library in self.args.protocol:
            shutil.copy(library, self.dir)

    def fail(self, block, what, result=None):
        message = f"{self.shown}:{block.line}: {block.tag} block: {what}"
        if result is not None:
            message += f" (exit {result.returncode})\n--- output\n{result.stdout}"
        raise BlockError(message)

    def run(self, block, command, env=None, cwd=None):
        full_env = dict(os.environ)
        full_env.update(env or {})
        try:
            return subprocess.run(command, cwd=cwd or self.dir, env=full_env, text=True,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=TIMEOUT, errors="replace")
        except subprocess.TimeoutExpired:
            self.fail(block, f"{command[0]} did not end within {TIMEOUT} s")

    def tool(self, *arguments):
        emulator = [self.args.emulator] if self.args.emulator else []
        return emulator + [self.args.mirvactl, *arguments]

    def run_ini(self, block):
        text = block.text
        if self.windows:
            # The documents name the Linux files; the Windows ones end in .dll.
            text = re.sub(r"(?im)^(\s*NomLib\s*=.*)\.so\s*$", r"\1.dll", text)
        text = self.trace_dir_in_scratch(text)
        (self.dir / "mirva.ini").write_text(text)
        # No reader is needed to check a configuration.
        result = self.run(block, self.tool("check", "--no-connect", "--dir", str(self.dir)))
        if result.returncode != 0:
            self.fail(block, "the configuration does not initialise (mirvactl check)", result)
        if re.search(r"^(warning|error)", result.stdout, re.MULTILINE):
            self.fail(block, "mirvactl check warns about the configuration", result)

    def trace_dir_in_scratch(self, text):
        """An absolute DirExe of a document names a directory of the reader's
        machine: here it is made inside the scratch directory, so that the
        check finds it and nothing is written outside."""
        def relocate(match):
            inside = self.dir / "root" / match.group(2).lstrip("/")
            inside.mkdir(parents=True, exist_ok=True)
            path = str(inside) + ("/" if match.group(2).endswith("/") else "")
            if self.windows:
                path = "Z:" + path.replace("/", "\\")
            return match.group(1) + path
        return re.sub(r"(?im)^(\s*DirExe\s*=\s*)(/\S*)\s*$", relocate, text)

    def run_mirvactl(self, block):
        (self.dir / "session.txt").write_text(block.text)
        result = self.run(block, self.tool("run", "--dir", str(self.dir), "session.txt"))
        if result.returncode != 0:
            self.fail(block, "the script fails (mirvactl run)", result)

    def run_c(self, block):
        source = self.dir / "app.c"
        source.write_text(block.text)
        program = self.dir / ("app.exe" if self.windows else "app")
        compile_line = [self.args.cc, "-Wall", "-Wextra", "-Werror", str(source),
                        "-I", self.args.include, "-o", str(program)]
        if self.windows:
            compile_line += [self.args.link, "-static"]
        else:
            compile_line += ["-L", str(Path(self.args.library).parent), "-lmirva"]
        result = self.run(block, compile_line)
        if result.returncode != 0:
            self.fail(block, "does not compile", result)
        if self.windows:
            shutil.copy(self.args.library, self.dir)
            where = "Z:" + str(self.dir).replace("/", "\\")
            # Wine sets WINDIR and the per-user variables itself; cmd passes
            # ours on to the program, so that the per-user directory is dir.
            command = [self.args.emulator, "cmd", "/c",
                       f"set WINDIR={where}&& set HOMEDRIVE=Z:&& set HOMEPATH=&& {program.name}"]
            result = self.run(block, command)
        else:
            env = {"WINDIR": str(self.dir),
                   "LD_LIBRARY_PATH": str(Path(self.args.library).parent)}
            result = self.run(block, [str(program)], env)
        if result.returncode != 0:
            self.fail(block, "the program does not succeed", result)

    def install(self, block):
        if self.prefix is not None:
            return
        self.prefix = self.work / "prefix"
        result = self.run(block, [self.args.cmake, "--install", self.args.install_from,
                                  "--prefix", str(self.prefix)])
        if result.returncode != 0:
            self.fail(block, "installing the build tree for it failed", result)

    def run_sh(self, block):
        if self.windows:
            return self.run_sh_under_wine(block)
        self.install(block)
        script = self.work / f"block-{block.line}.sh"
        script.write_text(block.text)
        pc = sorted(self.prefix.glob("**/pkgconfig/mirva.pc"))
        env = {
            "PATH": f"{self.prefix / 'bin'}{os.pathsep}{os.environ.get('PATH', '')}",
            "PKG_CONFIG_PATH": str(pc[0].parent) if pc else "",
            "WINDIR": str(self.dir),
        }
        env.pop("LD_LIBRARY_PATH", None)
        result = self.run(block, ["bash", "-e", "-o", "pipefail", str(script)], env)
        if result.returncode != 0:
            self.fail(block, "the commands fail", result)

    def run_sh_under_wine(self, block):
        """A Windows build's shell recipe: the commands a user types with wine
        on PATH, in the directory that holds the built program and DLLs."""
        script = self.work / f"block-{block.line}.sh"
        script.write_text(block.text)
        shutil.copy(self.args.library, self.dir)
        result = self.run(block, ["bash", "-e", "-o", "pipefail", str(script)])
        if result.returncode != 0:
            self.fail(block, "the commands fail", result)

    def run_block(self, block):
        if block.directive and block.directive[0] == "untested":
            print(f"{self.shown}:{block.line}: {block.tag} block untested: {block.directive[1]}")
            return
        if block.directive and block.directive[0] == "file":
            name = block.directive[1]
            if not name or "/" in name or name.startswith("."):
                self.fail(block, f"<!-- file: {name} --> must name a plain file")
            (self.dir / name).write_text(block.text)
            return
        if block.tag not in RUNNABLE:
            return
        if block.directive and block.directive[0] == "native only" and self.windows:
            print(f"{self.shown}:{block.line}: {block.tag} block native only: {block.directive[1]}")
            return
        windows_only = block.directive and block.directive[0] == "windows only"
        if windows_only and not self.windows:
            print(f"{self.shown}:{block.line}: {block.tag} block windows only: "
                  f"{block.directive[1]}")
            return
        if block.tag == "sh" and self.windows and not windows_only:
            print(f"{self.shown}:{block.line}: sh block: run by the native build")
            return
        getattr(self, f"run_{block.tag}")(block)
        print(f"{self.shown}:{block.line}: {block.tag} block passed")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--doc", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--target", choices=("native", "windows"), required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--mirvactl", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--protocol", action="append", default=[])
    parser.add_argument("--library", required=True, help="libmirva.so or mirva.dll")
    parser.add_argument("--link", help="the import library (Windows)")
    parser.add_argument("--include", required=True)
    parser.add_argument("--cc", required=True)
    parser.add_argument("--emulator")
    parser.add_argument("--install-from", help="build tree installed for sh blocks")
    parser.add_argument("--cmake", default="cmake", help="the cmake that installs it")
    args = parser.parse_args()

    blocks, errors = parse_blocks(args.doc, os.path.relpath(args.doc, args.root))
    if errors:
        print("\n".join(errors), file=sys.stderr)
        return 1
    runner = Runner(args)
    runner.setup()
    try:
        for block in blocks:
            runner.run_block(block)
    except BlockError as error:
        print(error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
