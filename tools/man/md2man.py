#!/usr/bin/env python3
"""Turns one of the project's Markdown pages into a manual page (man(7)
macros), so that the manual pages and the documentation share one source.

It knows the Markdown the pages use: headings, paragraphs, bullet and
numbered lists, pipe tables, fenced blocks and inline code, bold, italics
and links. A table becomes a list of tagged paragraphs (no tbl needed).
HTML comments are dropped.

  md2man.py PAGE.md OUT NAME SECTION "one-line description"
"""

import re
import sys

VERSION_TEXT = "mirva"


def escape(text):
    text = text.replace("\\", "\\e")
    text = text.replace("-", "\\-")
    # Characters beyond ASCII by their Unicode names, whatever the locale.
    return "".join(c if ord(c) < 128 else f"\\[u{ord(c):04X}]" for c in text)


def inline(text):
    """Markdown inline markup to roff font changes."""
    out = []
    pos = 0
    for match in re.finditer(r"`([^`]+)`|\*\*([^*]+)\*\*|\*([^*\s][^*]*)\*|\[([^\]]+)\]\([^)]*\)",
                             text):
        out.append(escape(plain(text[pos:match.start()])))
        code, bold, italic, link = match.groups()
        if code is not None:
            out.append("\\fB" + escape(code) + "\\fR")
        elif bold is not None:
            out.append("\\fB" + escape(plain(bold)) + "\\fR")
        elif italic is not None:
            out.append("\\fI" + escape(plain(italic)) + "\\fR")
        else:
            out.append(inline(link))
        pos = match.end()
    out.append(escape(plain(text[pos:])))
    return "".join(out)


def plain(text):
    return text.replace("\\|", "|")


def line_safe(text):
    """A roff text line must not start with a control character."""
    return "\\&" + text if text[:1] in (".", "'") else text


def split_row(line):
    cells = re.split(r"(?<!\\)\|", line.strip().strip("|"))
    return [cell.strip() for cell in cells]


class Converter:
    def __init__(self, name, section, description):
        self.out = []
        self.name = name
        self.section = section
        self.description = description

    def emit(self, text):
        self.out.append(text)

    def header(self):
        title = self.name.upper()
        self.emit(f'.TH "{escape(title)}" "{self.section}" "" "{VERSION_TEXT}" "{VERSION_TEXT}"')
        self.emit(".SH NAME")
        self.emit(f"{escape(self.name)} \\- {escape(self.description)}")

    def paragraph(self, lines):
        self.emit(".PP")
        for line in lines:
            self.emit(line_safe(inline(line.strip())))

    def code_block(self, lines):
        self.emit(".PP")
        self.emit(".RS 4")
        self.emit(".nf")
        for line in lines:
            self.emit(line_safe(escape(line)))
        self.emit(".fi")
        self.emit(".RE")

    def table(self, rows):
        headers = split_row(rows[0])
        for row in rows[2:]:
            cells = split_row(row)
            self.emit(".TP")
            self.emit(line_safe(inline(cells[0]) or "\\&"))
            first = True
            for header, cell in zip(headers[1:], cells[1:]):
                if not cell:
                    continue
                if not first:
                    self.emit(".br")
                first = False
                # With one column beside the tag the header says nothing new.
                label = inline(header) if len(headers) > 2 else ""
                self.emit(line_safe(f"{label}: {inline(cell)}" if label else inline(cell)))

    def list_item(self, marker, lines):
        self.emit(f'.IP "{marker}" 4')
        for line in lines:
            self.emit(line_safe(inline(line.strip())))

    def convert(self, text):
        self.header()
        text = re.sub(r"<!--.*?-->\n?", "", text, flags=re.S)
        lines = text.splitlines()
        i = 0
        first_heading = True
        while i < len(lines):
            line = lines[i]
            stripped = line.strip()
            fence = re.match(r"^\s*(```+|~~~+)", line)
            if fence:
                mark = fence.group(1)
                body = []
                i += 1
                while i < len(lines) and not lines[i].strip().startswith(mark):
                    body.append(lines[i])
                    i += 1
                self.code_block(body)
                i += 1
                continue
            heading = re.match(r"^(#+)\s+(.*)$", line)
            if heading:
                level = len(heading.group(1))
                if level == 1 and first_heading:
                    self.emit(".SH DESCRIPTION")
                elif level <= 2:
                    self.emit(".SH " + line_safe(inline(heading.group(2)).upper()))
                else:
                    self.emit(".SS " + line_safe(inline(heading.group(2))))
                first_heading = False
                i += 1
                continue
            if not stripped:
                i += 1
                continue
            if stripped.startswith("|"):
                rows = []
                while i < len(lines) and lines[i].strip().startswith("|"):
                    rows.append(lines[i])
                    i += 1
                self.table(rows)
                continue
            item = re.match(r"^\s*(-|\*|\d+\.)\s+(.*)$", line)
            if item:
                marker = "\\(bu" if item.group(1) in ("-", "*") else item.group(1)
                body = [item.group(2)]
                i += 1
                while (i < len(lines) and lines[i].strip() and lines[i].startswith("  ")
                       and not re.match(r"^\s*(-|\*|\d+\.)\s+", lines[i])
                       and not re.match(r"^\s*(```|~~~)", lines[i])):
                    body.append(lines[i])
                    i += 1
                self.list_item(marker, body)
                continue
            body = []
            while (i < len(lines) and lines[i].strip() and not lines[i].strip().startswith("|")
                   and not re.match(r"^(#+)\s", lines[i])
                   and not re.match(r"^\s*(```|~~~)", lines[i])
                   and not re.match(r"^\s*(-|\*|\d+\.)\s+", lines[i])):
                body.append(lines[i])
                i += 1
            self.paragraph(body)
        return "\n".join(self.out) + "\n"


def main():
    if len(sys.argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    source, target, name, section, description = sys.argv[1:]
    with open(source, encoding="utf-8") as handle:
        text = handle.read()
    page = Converter(name, section, description).convert(text)
    with open(target, "w", encoding="utf-8") as handle:
        handle.write(page)
    return 0


if __name__ == "__main__":
    sys.exit(main())
