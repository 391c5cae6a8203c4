#!/usr/bin/env python3
"""Keeps each mode in its own folders.

A mode is a folder gui/app/<mode>/ (besides gui/app/modes/) with its Qt side in gui/<mode>/ and its QML in
gui/qml/<mode>/. Its headers are the headers in those two C++ folders; its types are the classes, structs,
enums and aliases those headers declare at namespace level and the QML components its QML folder alone
defines.

- The shared places, gui/shell/, gui/qml/shell/ and the files at the root of gui/app/, include no mode's
  header and name no mode's type.
- A mode's folders include no other mode's header and use no QML component only another mode defines.

The tables of modes (gui/modes/, gui/app/modes/) and the tests may name every mode and are not read.
Prints one line per finding as "path:line: what" and exits 1 when there is any, so CTest and a CMake
configure step can both run it: check_boundaries.py SOURCE_DIR.
"""

import re
import sys
from pathlib import Path

TABLES = "modes"
CPP_SUFFIXES = {".h", ".cpp"}

# Namespace-level declarations start at the first column (the style does not indent namespaces);
# a line that ends the declaration with ";" declares nothing new but a forward reference.
TYPE_DECL = re.compile(
    r"^(?:template\s*<[^>]*>\s*)?(?:class|struct|union|enum(?:\s+class|\s+struct)?)\s+(?:\[\[[^\]]*\]\]\s*)?"
    r"([A-Za-z_]\w*)(?![^;]*;\s*$)"
)
ALIAS_DECL = re.compile(r"^using\s+([A-Za-z_]\w*)\s*=")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
WORD = re.compile(r"\b[A-Za-z_]\w*\b")


def blank_comments_and_strings(text: str) -> str:
    """The text with comments and string literals replaced by spaces, line breaks kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join("\n" if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c in "\"'`":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + (c if j - i >= 2 else ""))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


class Tree:
    def __init__(self, root: Path):
        self.root = root
        self.gui = root / "gui"
        app = self.gui / "app"
        self.modes = sorted(p.name for p in app.iterdir() if p.is_dir() and p.name != TABLES)
        # Per mode: its headers (as include paths), its C++ types, its QML components.
        self.headers: dict[str, set[str]] = {}
        self.types: dict[str, set[str]] = {}
        self.components: dict[str, set[str]] = {}
        for mode in self.modes:
            headers = set()
            types = set()
            for folder in (app / mode, self.gui / mode):
                for h in sorted(folder.glob("*.h")) if folder.is_dir() else []:
                    headers.add(self.rel(h))
                    types |= declared_types(h)
            self.headers[mode] = headers
            self.types[mode] = types
            self.components[mode] = self.qml_names(mode)
        shared_qml = self.qml_names("shell")
        for mode in self.modes:
            self.components[mode] -= shared_qml
        # A QML component that two modes define is neither's alone.
        for mode in self.modes:
            others = set().union(*(self.qml_names(m) for m in self.modes if m != mode))
            self.components[mode] -= others
        self.header_by_name: dict[str, list[str]] = {}
        for mode in self.modes:
            for h in self.headers[mode]:
                self.header_by_name.setdefault(Path(h).name, []).append(h)

    def rel(self, p: Path) -> str:
        return p.relative_to(self.root).as_posix()

    def qml_names(self, folder: str) -> set[str]:
        d = self.gui / "qml" / folder
        return {p.stem for p in d.glob("*.qml")} if d.is_dir() else set()

    def mode_of_header(self, include: str, including: Path) -> str | None:
        """The mode whose header an include names, or None."""
        if "/" not in include:
            # The Qt side's headers are also found by file name (the QML registration needs that);
            # one beside the including file is its own.
            if (including.parent / include).exists():
                return None
            candidates = self.header_by_name.get(include, [])
        else:
            candidates = [include] if any(include in hs for hs in self.headers.values()) else []
        for mode in self.modes:
            if any(c in self.headers[mode] for c in candidates):
                return mode
        return None


def declared_types(header: Path) -> set[str]:
    names = set()
    for line in blank_comments_and_strings(header.read_text(encoding="utf-8")).splitlines():
        m = TYPE_DECL.match(line) or ALIAS_DECL.match(line)
        if m:
            names.add(m.group(1))
    return names


def check_file(tree: Tree, path: Path, own: str | None, findings: list[str]) -> None:
    """Findings in one file; own is the mode whose folder holds it, None for a shared place."""
    raw = path.read_text(encoding="utf-8")
    text = blank_comments_and_strings(raw)
    rel = tree.rel(path)
    foreign = [m for m in tree.modes if m != own]
    if path.suffix in CPP_SUFFIXES:
        for n, line in enumerate(raw.splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            mode = tree.mode_of_header(m.group(1), path)
            if mode and mode != own:
                findings.append(f'{rel}:{n}: includes the {mode} mode\'s header "{m.group(1)}"')
    is_qml = path.suffix == ".qml"
    for n, line in enumerate(text.splitlines(), 1):
        words = set(WORD.findall(line))
        for mode in foreign:
            if own is None:
                for t in sorted(words & tree.types[mode]):
                    findings.append(f"{rel}:{n}: names the {mode} mode's type {t}")
            if is_qml:
                for t in sorted(words & tree.components[mode]):
                    findings.append(f"{rel}:{n}: uses the {mode} mode's QML component {t}")


def main(argv: list[str]) -> int:
    if len(argv) != 2:
        print("usage: check_boundaries.py SOURCE_DIR", file=sys.stderr)
        return 2
    tree = Tree(Path(argv[1]).resolve())
    gui = tree.gui
    places: list[tuple[Path, str | None]] = []
    places += [(p, None) for p in sorted((gui / "app").glob("*")) if p.suffix in CPP_SUFFIXES]
    places += [(p, None) for p in sorted((gui / "shell").glob("*")) if p.suffix in CPP_SUFFIXES]
    places += [(p, None) for p in sorted((gui / "qml" / "shell").glob("*.qml"))]
    for mode in tree.modes:
        for folder in (gui / "app" / mode, gui / mode):
            places += [(p, mode) for p in sorted(folder.glob("*")) if p.suffix in CPP_SUFFIXES]
        places += [(p, mode) for p in sorted((gui / "qml" / mode).glob("*.qml"))]
    findings: list[str] = []
    for path, own in places:
        check_file(tree, path, own, findings)
    for f in findings:
        print(f)
    if findings:
        print(f"{len(findings)} crossing(s) of a mode's boundary; see gui/tools/check_boundaries.py", file=sys.stderr)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
