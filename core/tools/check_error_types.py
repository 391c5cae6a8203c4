#!/usr/bin/env python3
"""Keeps the engine's errors in the shapes core/result.h names.

The error of every `Result<T, E>` in core/ and gui/ (headers and sources, comments and string literals left
out) is a type of its own: a failed system call's SysError, or a domain type with cases of its own. A bare
text, number, flag or ErrorKind says neither what failed nor how to word it, and is refused:
std::string, std::string_view, char pointers, integers, bool and ErrorKind.

Prints one line per finding as "path:line: what" and exits 1 when there is any, so CTest and the build
step before the engine compiles can both run it: check_error_types.py SOURCE_DIR.
"""

import re
import sys
from pathlib import Path

FOLDERS = ("core", "gui")
SUFFIXES = {".h", ".cpp"}
REFUSED = {
    "std::string": "a bare text",
    "std::string_view": "a bare text",
    "const char*": "a bare text",
    "char*": "a bare text",
    "int": "a bare number",
    "long": "a bare number",
    "unsigned": "a bare number",
    "int32_t": "a bare number",
    "int64_t": "a bare number",
    "uint32_t": "a bare number",
    "uint64_t": "a bare number",
    "bool": "a bare flag",
    "ErrorKind": "a bare ErrorKind",
}
RESULT = re.compile(r"(?<![\w:])(?:qorv::)?Result\s*<")
COMMENT_OR_TEXT = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def blank(match):
    # Keeps the line count, so findings point at the right line.
    return re.sub(r"[^\n]", " ", match.group(0))


def error_type(text, start):
    """The last top-level template argument after `start` (just past the "<"), or None when unclosed."""
    depth = 1
    last_comma = None
    for i in range(start, len(text)):
        c = text[i]
        if c in "<([{":
            depth += 1
        elif c in ">)]}":
            depth -= 1
            if depth == 0:
                if last_comma is None:
                    return None
                return " ".join(text[last_comma + 1:i].split())
        elif c == "," and depth == 1:
            last_comma = i
    return None


def findings(root):
    out = []
    for folder in FOLDERS:
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in SUFFIXES or not path.is_file():
                continue
            code = COMMENT_OR_TEXT.sub(blank, path.read_text(encoding="utf-8", errors="replace"))
            for m in RESULT.finditer(code):
                e = error_type(code, m.end())
                if e is None:
                    continue
                bare = e.replace("const ", "const ").replace(" *", "*").replace("qorv::", "")
                if bare in REFUSED:
                    line = code.count("\n", 0, m.start()) + 1
                    rel = path.relative_to(root).as_posix()
                    out.append(f"{rel}:{line}: the error of Result is {REFUSED[bare]} ({e}); use SysError or a "
                               "domain error type (core/result.h)")
    return out


def main(argv):
    if len(argv) != 2:
        print("usage: check_error_types.py SOURCE_DIR", file=sys.stderr)
        return 2
    found = findings(Path(argv[1]))
    for f in found:
        print(f)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
