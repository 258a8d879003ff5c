#!/usr/bin/env python3
"""Runs an APDU script the way `mirvactl run` does, through the mirva package.

    python3 run_script.py --dir CONFIG_DIR [--lib LIBRARY] [--keep-going] SCRIPT|-

One step per line, '#' starts a comment, and a step may end with '-> CODE'
(a name such as CONFLICT, a number, or 'any'); without it the step must
succeed. Steps:

    open LABEL CLIENT LAD           close SESSION
    exclusive LABEL SESSION:LEVEL... release EXCLUSIVITY
    send SESSION HEX... [param=N] [max=N] [sw=9000|sw=61xx]
    write session|lad SESSION HEX... read session|lad SESSION [max=N]
    version                          wait MS          echo TEXT...

The first step with an unexpected result, or a status word that does not
match its sw= mask, ends the run with exit status 1 (unless --keep-going).
"""

from __future__ import annotations

import argparse
import re
import sys
import time
from typing import Dict, List, Optional

import mirva


def code_name(code: int) -> str:
    info = mirva.describe(code)
    return info.name if info else f"0x{code:04X}"


def parse_code(text: str) -> Optional[int]:
    """MIRVA_E_CONFLICT, E_CONFLICT, CONFLICT, OK or a number; None for 'any'."""
    if text == "any":
        return None
    if re.fullmatch(r"0[xX][0-9A-Fa-f]+|\d+", text):
        return int(text, 0)
    wanted = text.upper()
    for info in mirva.codes():
        short = info.name[len("MIRVA_"):]
        if wanted in (info.name, short, short[len("E_"):] if short.startswith("E_") else short):
            return info.code
    raise ValueError(f"unknown result code '{text}'")


class Runner:
    def __init__(self, lib: mirva.Library) -> None:
        self.lib = lib
        self.sessions: Dict[str, mirva.Session] = {}
        self.exclusivities: Dict[str, mirva.Exclusivity] = {}

    def session(self, word: str) -> int:
        return int(self.sessions[word]) if word in self.sessions else int(word, 0)

    def run(self, number: int, words: List[str], expected: Optional[int]) -> bool:
        code, details, sw_failure = 0, "", ""
        try:
            details, sw_failure = self.step(words)
        except mirva.ConflictError as error:
            code = error.code
            if error.holder_client or error.holder_lad:
                details = f"list {self.list_text(words)}, held by client {error.holder_client} " \
                          f"on {error.holder_lad}"
            elif error.exclusivity:
                details = f"held by exclusivity {error.exclusivity}"
        except mirva.MirvaError as error:
            code = error.code
        ok = expected is None or expected == code
        line = f"line {number}: {' '.join(words)} -> {code_name(code)}"
        line += f": {details}" if details else ""
        if not ok:
            line += f" (expected {code_name(expected)})"
        elif sw_failure:
            line += f" ({sw_failure})"
        print(line, flush=True)
        if not ok:
            print(f"run_script: line {number}: unexpected {code_name(code)}", file=sys.stderr)
        if ok and sw_failure:
            print(f"run_script: line {number}: {sw_failure}", file=sys.stderr)
            return False
        return ok

    def list_text(self, words: List[str]) -> str:
        levels = {"channel": 1, "pad": 2, "lad": 3}
        items = " ".join(words[2:]).replace(",", " ").split()
        return ",".join(f"{self.session(s)}:{levels.get(l, l)}"
                        for s, l in (item.split(":") for item in items))

    def step(self, words: List[str]) -> tuple:
        verb, args = words[0], words[1:]
        if verb == "open":
            session = self.lib.open_session(args[1], args[2])
            self.sessions[args[0]] = session
            return f"session {session.number}, LAD {session.lad_number}", ""
        if verb == "close":
            self.lib.close_session(self.session(args[0]))
            return "", ""
        if verb == "exclusive":
            pairs = [(self.session(s), level) for s, level in
                     (item.split(":") for item in " ".join(args[1:]).replace(",", " ").split())]
            held = self.lib.exclusive([(s, int(l) if l.isdigit() else l) for s, l in pairs])
            self.exclusivities[args[0]] = held
            return f"exclusivity {held.number} (list {self.list_text(words)})", ""
        if verb == "release":
            target = self.exclusivities.get(args[0])
            self.lib.end_exclusivity(int(target) if target else int(args[0], 0))
            return "", ""
        if verb == "send":
            options = dict(w.split("=", 1) for w in args[1:] if "=" in w)
            data = bytes.fromhex(" ".join(w for w in args[1:] if "=" not in w))
            reply = self.lib.exchange(self.session(args[0]), data,
                                      int(options.get("param", "0"), 0),
                                      int(options.get("max", "258"), 0))
            return f"reply {describe_bytes(reply)}", check_status(reply, options.get("sw"))
        if verb == "write":
            data = bytes.fromhex(" ".join(args[2:]))
            self.lib.write_context(self.session(args[1]), data, args[0])
            return f"stored {len(data)} bytes", ""
        if verb == "read":
            size = int(args[2].split("=", 1)[1], 0) if len(args) > 2 else 1024
            data = self.lib.read_context(self.session(args[1]), args[0], size)
            if data is None:
                raise mirva.MirvaError.from_code(0x0020, "LitContexte")
            return describe_bytes(data), ""
        if verb == "version":
            version = self.lib.version()
            protocols = ", ".join(f"protocol {p.protocol} version {p.version}"
                                  for p in version.protocols)
            return f"version {version.library}" + (f"; {protocols}" if protocols else ""), ""
        raise ValueError(f"unknown command '{verb}'")


def describe_bytes(data: bytes) -> str:
    text = f"{len(data)} byte" + ("" if len(data) == 1 else "s")
    return text + (": " + data.hex(" ").upper() if data else "")


def check_status(reply: bytes, mask: Optional[str]) -> str:
    """'' when the reply's status word matches the mask ('9000', '61xx'), else why not."""
    if mask is None:
        return ""
    status = reply[-2:].hex().upper() if len(reply) >= 2 else ""
    if len(status) == 4 and all(m in "xX" or m.upper() == s for m, s in zip(mask, status)):
        return ""
    return f"status word {status or 'missing'}, expected {mask.upper().replace('X', 'x')}"


def main() -> int:
    parser = argparse.ArgumentParser(description="Runs a mirvactl-style APDU script.")
    parser.add_argument("--dir", required=True, help="directory of mirva.ini")
    parser.add_argument("--lib", help="the library (default: MIRVA_LIBRARY, then installed)")
    parser.add_argument("--keep-going", action="store_true")
    parser.add_argument("script", help="the script, or - for standard input")
    args = parser.parse_args()
    text = sys.stdin.read() if args.script == "-" else open(args.script).read()
    failed = False
    with mirva.Library(args.lib, config_dir=args.dir) as lib:
        runner = Runner(lib)
        for number, line in enumerate(text.splitlines(), 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            expected: Optional[int] = 0
            if "->" in words:
                at = words.index("->")
                expected, words = parse_code(words[at + 1]), words[:at]
            if words[0] == "echo":
                print(" ".join(words[1:]))
            elif words[0] == "wait":
                print(f"line {number}: {' '.join(words)}", flush=True)
                time.sleep(int(words[1]) / 1000)
            elif not runner.run(number, words, expected):
                failed = True
                if not args.keep_going:
                    break
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
