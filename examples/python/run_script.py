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
    dump session|resource SESSION    version          init TYPE INDEX
    wait MS          trace [FILE]    echo TEXT...

The whole script is checked before the first step runs: a mistake names the
file and the line, and ends the run with exit status 2. The first step with
an unexpected result, or a status word that does not match its sw= mask,
ends the run with exit status 1 (unless --keep-going).
"""

from __future__ import annotations

import argparse
import re
import string
import sys
import time
from dataclasses import dataclass, field
from typing import Dict, List, Optional, Tuple

import mirva

LEVELS = {"1": 1, "channel": 1, "2": 2, "pad": 2, "3": 3, "lad": 3}
VERBS = ("open, close, exclusive, release, send, write, read, dump, version, init, wait, "
         "trace or echo")


class ScriptError(Exception):
    """A mistake in the script, found before anything runs."""


@dataclass
class Step:
    line: int
    text: str
    verb: str
    expected: Optional[int]
    args: List[str] = field(default_factory=list)
    data: bytes = b""
    options: Dict[str, int] = field(default_factory=dict)
    mask: str = ""


def code_name(code: int) -> str:
    info = mirva.describe(code)
    return info.name if info else f"0x{code:04X}"


def parse_number(text: str, limit: int) -> Optional[int]:
    """Decimal or 0x hex, at most limit; None otherwise."""
    hexadecimal = len(text) > 2 and text[:2] in ("0x", "0X")
    digits = text[2:] if hexadecimal else text
    allowed = string.hexdigits if hexadecimal else string.digits
    if not digits or any(c not in allowed for c in digits):
        return None
    value = int(digits, 16 if hexadecimal else 10)
    return value if value <= limit else None


def parse_code(text: str) -> Optional[int]:
    """MIRVA_E_CONFLICT, E_CONFLICT, CONFLICT, OK or a number."""
    number = parse_number(text, 0xFFFF)
    if number is not None:
        return number
    wanted = text.upper()
    for info in mirva.codes():
        short = info.name[len("MIRVA_"):]
        if wanted in (info.name, short) or (short.startswith("E_") and wanted == short[2:]):
            return info.code
    return None


def parse_hex(text: str) -> Optional[bytes]:
    """Pairs of hex digits, blanks between pairs."""
    if not re.fullmatch(r"\s*(?:[0-9A-Fa-f]{2}\s*)*", text):
        return None
    return bytes.fromhex("".join(text.split()))


class Parser:
    """Checks each line as `mirvactl run` does, with the labels defined so far."""

    def __init__(self) -> None:
        self.labels: Dict[str, str] = {}

    def reference(self, word: str, kind: str) -> None:
        if word[:1].isdigit():
            if parse_number(word, 0xFFFF) is None:
                raise ScriptError(f"expected a {kind} number (0 to 65535), got '{word}'")
            return
        if word not in self.labels:
            verb = "open" if kind == "session" else "exclusive"
            raise ScriptError(f"no {kind} named '{word}' (label it with {verb} first, or give "
                              "a number)")
        if self.labels[word] != kind:
            article = {"session": "a session", "exclusivity": "an exclusivity"}
            raise ScriptError(f"'{word}' names {article[self.labels[word]]}, not {article[kind]}")

    @staticmethod
    def count(words: List[str], least: int, most: int, usage: str) -> None:
        given = len(words) - 1
        if not least <= given <= most:
            noun = "argument" if given == 1 else "arguments"
            raise ScriptError(f"expected '{usage}', got {given} {noun}")

    def line(self, number: int, text: str) -> Optional[Step]:
        words = text.split("#", 1)[0].split()
        if not words:
            return None
        expected: Optional[int] = 0
        for i, word in enumerate(words):
            if not word.startswith("->"):
                continue
            tail = words[i:]
            code = tail[0][2:] if len(tail[0]) > 2 else (tail[1] if len(tail) > 1 else "")
            if not code or len(tail) != (1 if len(tail[0]) > 2 else 2):
                raise ScriptError("expected one result code after '->' at the end of the line")
            expected = None if code == "any" else parse_code(code)
            if code != "any" and expected is None:
                raise ScriptError(f"unknown result code '{code}' (see 'mirvactl codes')")
            words = words[:i]
            break
        if not words:
            raise ScriptError("expected a command before '->'")
        words[0] = words[0].lower()
        step = Step(number, " ".join(words), words[0], expected, words[1:])
        self.verb(words, step)
        return step

    def verb(self, words: List[str], step: Step) -> None:
        handlers = {"open": self.open, "close": self.close, "release": self.close,
                    "exclusive": self.exclusive, "send": self.data, "write": self.data,
                    "read": self.data, "dump": self.dump, "version": self.other,
                    "init": self.other, "wait": self.other, "trace": self.other,
                    "echo": self.other}
        if words[0] not in handlers:
            raise ScriptError(f"unknown command '{words[0]}' (expected {VERBS})")
        handlers[words[0]](words, step)

    def open(self, words: List[str], step: Step) -> None:
        self.count(words, 3, 3, "open LABEL CLIENT LAD")
        if not re.fullmatch(r"[A-Za-z_]\w*", words[1], re.ASCII):
            raise ScriptError("expected a label (a letter, then letters, digits or _) after "
                              f"'open', got '{words[1]}'")
        self.labels[words[1]] = "session"

    def close(self, words: List[str], step: Step) -> None:
        close = words[0] == "close"
        self.count(words, 1, 1, "close SESSION" if close else "release EXCLUSIVITY")
        self.reference(words[1], "session" if close else "exclusivity")

    def exclusive(self, words: List[str], step: Step) -> None:
        self.count(words, 2, 255, "exclusive LABEL SESSION:LEVEL...")
        if not re.fullmatch(r"[A-Za-z_]\w*", words[1], re.ASCII):
            raise ScriptError(f"expected a label after 'exclusive', got '{words[1]}'")
        items = " ".join(words[2:]).replace(",", " ").split()
        for item in items:
            session, colon, level = item.partition(":")
            if not colon or level not in LEVELS:
                raise ScriptError("expected SESSION:LEVEL with LEVEL 1|channel, 2|pad or "
                                  f"3|lad, got '{item}'")
            self.reference(session, "session")
        if not items:
            raise ScriptError("expected at least one SESSION:LEVEL item")
        step.args = [words[1], *items]
        self.labels[words[1]] = "exclusivity"

    def dump(self, words: List[str], step: Step) -> None:
        self.count(words, 2, 2, "dump session|resource SESSION")
        if words[1] not in ("session", "resource"):
            raise ScriptError("expected 'session' or 'resource' (the tree) after 'dump', got "
                              f"'{words[1]}'")
        self.reference(words[2], "session")

    def data(self, words: List[str], step: Step) -> None:
        verb = words[0]
        first = 1 if verb == "send" else 2
        usage = {"send": "send SESSION HEX... [param=N] [max=N] [sw=MASK]",
                 "write": "write session|lad SESSION HEX...",
                 "read": "read session|lad SESSION [max=N]"}[verb]
        self.count(words, first, 1_000_000, usage)
        if verb != "send" and words[1] not in ("session", "lad"):
            raise ScriptError(f"expected 'session' or 'lad' (the context kind), got '{words[1]}'")
        self.reference(words[first], "session")
        step.options["max"] = 258 if verb == "send" else 1024
        limit = (1 << 20) if verb == "send" else 65535
        keys = {"send": ("max", "param", "sw"), "read": ("max",), "write": ()}[verb]
        hex_words = []
        for word in words[first + 1:]:
            key, equals, value = word.partition("=")
            if equals and key in keys and key == "sw":
                if not re.fullmatch(r"[0-9A-Fa-fxX]{4}", value):
                    raise ScriptError("sw needs four hex digits, x for any (sw=9000, "
                                      f"sw=61xx), got '{value}'")
                step.mask = value.upper().replace("X", "x")
            elif equals and key in keys:
                most = limit if key == "max" else 0xFFFF
                number = parse_number(value, most)
                if number is None:
                    raise ScriptError(f"{key} needs a number from 0 to {most}, got '{value}'")
                step.options[key] = number
            elif verb == "read":
                raise ScriptError(f"expected 'max=N' after the session, got '{word}'")
            else:
                hex_words.append(word)
        if verb != "read":
            text = " ".join(hex_words)
            data = parse_hex(text)
            if data is None:
                raise ScriptError("expected hex bytes (pairs of digits 0-9 A-F, blanks between "
                                  f"pairs), got '{text}'")
            if len(data) > limit:
                raise ScriptError(f"at most {limit} bytes, got {len(data)}")
            step.data = data

    def other(self, words: List[str], step: Step) -> None:
        verb = words[0]
        if verb == "version":
            self.count(words, 0, 0, "version")
        elif verb == "init":
            self.count(words, 2, 2, "init TYPE INDEX")
            if parse_number(words[1], 0xFFFF) is None or parse_number(words[2], 0xFFFF) is None:
                raise ScriptError("expected two numbers from 0 to 65535 after 'init'")
        elif verb == "wait":
            self.count(words, 1, 1, "wait MS")
            if parse_number(words[1], 600000) is None:
                raise ScriptError("expected milliseconds from 0 to 600000 after 'wait', got "
                                  f"'{words[1]}'")
        elif verb == "trace":
            self.count(words, 0, 1, "trace [FILE]")


def parse_script(name: str, text: str) -> List[Step]:
    """Every step, or ScriptError naming the file and the line."""
    parser, steps = Parser(), []
    for number, line in enumerate(text.split("\n"), 1):
        line = line[:-1] if line.endswith("\r") else line
        try:
            step = parser.line(number, line)
        except ScriptError as error:
            raise ScriptError(f"{name}:{number}: {error}") from None
        if step is not None:
            steps.append(step)
    return steps


def describe_bytes(data: bytes) -> str:
    text = f"{len(data)} byte" + ("" if len(data) == 1 else "s")
    return text + (": " + data.hex(" ").upper() if data else "")


def number_text(number: int) -> str:
    return str(number) if number <= 255 else f"0x{number:04X}"


def render_trees(records: List[mirva.Record], sessions: bool, resources: bool) -> str:
    """The trees as `mirvactl` prints them: a node, then its children, indented."""
    def held(record) -> str:
        number = record.exclusivity_id
        return "no exclusivity" if number == 0 else f"exclusivity {number_text(number)}"

    def context(size: int) -> str:
        return "no context" if size == 0 else f"context {size} bytes"

    def channel_line(record: mirva.ChannelRecord) -> str:
        text, count = record.characteristics_text, record.session_count
        shown = ("no characteristics" if not record.characteristics else
                 f'characteristics "{text}"' if text is not None else
                 "characteristics " + record.characteristics.hex(" ").upper())
        return (f'  channel type {record.channel_type}, index "{record.index}", protocol '
                f"{record.protocol}, connection type {record.connection_type}, "
                f"{'OUT OF SERVICE' if record.out_of_service else 'in service'}, {count} "
                f"{'session' if count == 1 else 'sessions'}, {held(record)}, {shown}")

    def lad_line(record: mirva.LadRecord, names: List[str]) -> str:
        states = ("last exchange ok (or none yet)", "last exchange failed",
                  "exchange under way or protocol not ready")
        state = states[record.exchange_state] if record.exchange_state < len(states) else \
            "exchange state unknown"
        return (f"      LAD {record.lad_number}: {', '.join(names) or '(no name)'}; "
                f"{held(record)}, {context(record.context_size)}, {state}")

    session_lines: List[str] = []
    resource_lines: List[object] = []  # text, or [LadRecord, names] filled by its names
    for record in records:
        if isinstance(record, mirva.ClientRecord):
            session_lines.append(f"  client {record.client_name}, {held(record)}")
        elif isinstance(record, mirva.SessionRecord):
            session_lines.append(f"    session {number_text(record.session_number)} on "
                                 f"{record.lad_name}, {held(record)}, "
                                 f"{context(record.context_size)}")
        elif isinstance(record, mirva.ChannelRecord):
            resource_lines.append(channel_line(record))
        elif isinstance(record, mirva.PadRecord):
            resource_lines.append(f"    PAD {record.pad_number}, {held(record)}")
        elif isinstance(record, mirva.LadRecord):
            resource_lines.append([record, []])
        elif isinstance(record, mirva.AliasRecord):
            kind = "main" if record.alias_index == 0 else f"alias {record.alias_index}"
            resource_lines[-1][1].append(f"{record.name} ({kind})")  # type: ignore[index]
    out = []
    if sessions:
        out += ["session tree", *session_lines] if session_lines else \
            ["session tree: no session open"]
    if resources:
        lines = [line if isinstance(line, str) else lad_line(*line)  # type: ignore[misc]
                 for line in resource_lines]
        out += ["resource tree", *lines] if lines else ["resource tree: empty"]
    return "".join(f"    {line}\n" for line in out)


class Runner:
    def __init__(self, lib: mirva.Library) -> None:
        self.lib = lib
        self.sessions: Dict[str, int] = {}
        self.exclusivities: Dict[str, int] = {}
        self.pending_tree = ""  # a dump's tree, printed after its line

    def number(self, word: str, labels: Dict[str, int]) -> int:
        if word[:1].isdigit():
            return parse_number(word, 0xFFFF)  # type: ignore[return-value]
        if word not in labels:
            raise LookupError(f"'{word}' has no number: the step that should give it failed")
        return labels[word]

    def report(self, step: Step, code: int, details: str, failure: str = "") -> bool:
        ok = step.expected is None or step.expected == code
        line = f"line {step.line}: {step.text} -> {code_name(code)}"
        line += f": {details}" if details else ""
        if not ok:
            line += f" (expected {code_name(step.expected)})"  # type: ignore[arg-type]
        elif failure:
            line += f" ({failure})"
        print(line, flush=True)
        if not ok:
            info = mirva.describe(code)
            why = f": {info.meaning}" if info else ""
            print(f"run_script: line {step.line}: unexpected {code_name(code)}{why}",
                  file=sys.stderr)
        elif failure:
            print(f"run_script: line {step.line}: {failure}", file=sys.stderr)
        return ok and not failure

    def run(self, step: Step) -> bool:
        if step.verb == "echo":
            print(" ".join(step.args))
            return True
        if step.verb == "wait":
            print(f"line {step.line}: {step.text}", flush=True)
            time.sleep(parse_number(step.args[0], 600000) / 1000)  # type: ignore[operator]
            return True
        if step.verb == "trace":
            return self.trace(step)
        try:
            code, details, failure = 0, "", ""
            try:
                details, failure = getattr(self, step.verb)(step)
            except mirva.ConflictError as error:
                code = error.code
                details = self.conflict(step, error)
            except mirva.MirvaError as error:
                code = error.code
                details = self.refused(step, error)
        except LookupError as missing:
            print(f"run_script: {missing}", file=sys.stderr)
            return False
        return self.report(step, code, details, failure)

    def conflict(self, step: Step, error: mirva.ConflictError) -> str:
        if step.verb == "exclusive":
            text = f"list {self.list_text(step)}"
            if error.holder_client or error.holder_lad:
                text += f", held by client {error.holder_client} on {error.holder_lad}"
            return text
        return f"held by exclusivity {number_text(error.exclusivity)}" if error.exclusivity \
            else ""

    def refused(self, step: Step, error: mirva.MirvaError) -> str:
        if step.verb == "exclusive":
            return f"list {self.list_text(step)}"
        if step.verb == "dump":
            return f"{len(getattr(error, 'records', ()))} records"
        if step.verb == "version":
            version = getattr(error, "version", None)
            return f"version {version.library}" if version else ""
        if step.verb == "init":
            return f"PropagErrABMAT {getattr(error, 'propagate', 0)}"
        if step.verb == "read" and error.needed_size is not None:
            return f"the context holds {error.needed_size} bytes"
        return ""

    def list_text(self, step: Step) -> str:
        return ",".join(f"{self.number(s, self.sessions)}:{LEVELS[level]}"
                        for s, _, level in (item.partition(":") for item in step.args[1:]))

    def open(self, step: Step) -> Tuple[str, str]:
        label, client, lad = step.args
        self.sessions.pop(label, None)
        session = self.lib.open_session(client, lad)
        self.sessions[label] = session.number
        return f"session {number_text(session.number)}, LAD {session.lad_number}", ""

    def close(self, step: Step) -> Tuple[str, str]:
        self.lib.close_session(self.number(step.args[0], self.sessions))
        return "", ""

    def exclusive(self, step: Step) -> Tuple[str, str]:
        pairs = [(self.number(s, self.sessions), LEVELS[level])
                 for s, _, level in (item.partition(":") for item in step.args[1:])]
        self.exclusivities.pop(step.args[0], None)
        held = self.lib.exclusive(pairs)
        self.exclusivities[step.args[0]] = held.number
        return f"exclusivity {number_text(held.number)} (list {self.list_text(step)})", ""

    def release(self, step: Step) -> Tuple[str, str]:
        self.lib.end_exclusivity(self.number(step.args[0], self.exclusivities))
        return "", ""

    def send(self, step: Step) -> Tuple[str, str]:
        reply = self.lib.exchange(self.number(step.args[0], self.sessions), step.data,
                                  step.options.get("param", 0), step.options["max"])
        return f"reply {describe_bytes(reply)}", check_status(reply, step.mask)

    def write(self, step: Step) -> Tuple[str, str]:
        self.lib.write_context(self.number(step.args[1], self.sessions), step.data, step.args[0])
        return f"stored {len(step.data)} bytes", ""

    def read(self, step: Step) -> Tuple[str, str]:
        data = self.lib.read_context(self.number(step.args[1], self.sessions), step.args[0],
                                     step.options["max"])
        if data is None:
            raise mirva.MirvaError.from_code(0x0020, "LitContexte")
        return describe_bytes(data), ""

    def dump(self, step: Step) -> Tuple[str, str]:
        records = self.lib.dump(step.args[0], self.number(step.args[1], self.sessions))
        self.pending_tree = render_trees(records, step.args[0] == "session",
                                         step.args[0] == "resource")
        return f"{len(records)} records", ""

    def version(self, step: Step) -> Tuple[str, str]:
        version = self.lib.version()
        protocols = ", ".join(f"protocol {p.protocol} version {p.version}"
                              for p in version.protocols)
        return f"version {version.library}" + (f"; {protocols}" if protocols else ""), ""

    def init(self, step: Step) -> Tuple[str, str]:
        kind, index = (parse_number(word, 0xFFFF) for word in step.args)
        return f"PropagErrABMAT {self.lib.init(kind, index)}", ""  # type: ignore[arg-type]

    def trace(self, step: Step) -> bool:
        path = step.args[0] if step.args else self.lib.trace_path
        try:
            with open(path, "rb") as stream:
                records = mirva.parse_trace(stream.read())
        except OSError as error:
            print(f"line {step.line}: {step.text} -> failed", flush=True)
            print(f"run_script: line {step.line}: cannot open the trace file {path}: "
                  f"{error.strerror}", file=sys.stderr)
            return False
        except ValueError as error:
            print(f"line {step.line}: {step.text} -> failed", flush=True)
            print(f"run_script: line {step.line}: {error}", file=sys.stderr)
            return False
        print(f"line {step.line}: {step.text}: {len(records)} records")
        print(render_trees(records, True, True), end="", flush=True)
        return True


def check_status(reply: mirva.Reply, mask: str) -> str:
    """'' when the reply's status word matches the mask ('9000', '61xx'), else why not."""
    if not mask:
        return ""
    if reply.sw is None:
        return f"the reply has no status word, expected {mask}"
    status = f"{reply.sw:04X}"
    if all(m == "x" or m == s for m, s in zip(mask, status)):
        return ""
    return f"status word {status}, expected {mask}"


def main() -> int:
    parser = argparse.ArgumentParser(description="Runs a mirvactl-style APDU script.")
    parser.add_argument("--dir", required=True, help="directory of mirva.ini")
    parser.add_argument("--lib", help="the library (default: MIRVA_LIBRARY, then installed)")
    parser.add_argument("--keep-going", action="store_true")
    parser.add_argument("script", help="the script, or - for standard input")
    args = parser.parse_args()
    try:
        text = sys.stdin.read() if args.script == "-" else open(args.script).read()
        steps = parse_script("<stdin>" if args.script == "-" else args.script, text)
    except OSError as error:
        print(f"run_script: cannot read the script {args.script}: {error.strerror}",
              file=sys.stderr)
        return 66
    except ScriptError as error:
        print(f"run_script: {error}", file=sys.stderr)
        return 2
    failed = False
    with mirva.Library(args.lib, config_dir=args.dir) as lib:
        runner = Runner(lib)
        for step in steps:
            runner.pending_tree = ""
            ok = runner.run(step)
            print(runner.pending_tree, end="", flush=True)
            if not ok:
                failed = True
                if not args.keep_going:
                    break
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
