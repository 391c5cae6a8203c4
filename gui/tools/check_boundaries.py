#!/usr/bin/env python3
"""Keeps each mode in its own folders.

A mode is a name with any of the folders gui/app/<mode>/ (besides gui/app/modes/), its Qt side gui/<mode>/
(a folder of gui/ with C++, besides app/, shell/ and modes/) and its QML gui/qml/<mode>/ (besides shell/).
Its headers are the headers in its two C++ folders; its names are the classes, structs, enums, aliases
and free functions those headers declare at namespace level (less those a shared header declares too)
and the QML components its QML folder alone defines.

- The shared places, gui/shell/, gui/qml/shell/ and the files at the root of gui/app/, include no mode's
  header and name no mode's type or function.
- A mode's folders include no other mode's header, name no type only another mode declares (a QML cast
  to another mode's controller, a forward declaration) and use no QML component only another mode
  defines.

The tables of modes (gui/modes/, gui/app/modes/) and the tests may name every mode and are not read.
Prints one line per finding as "path:line: what" and exits 1 when there is any, so CTest and the build
step before the gui targets can both run it: check_boundaries.py SOURCE_DIR.
"""

import functools
import re
import sys
from pathlib import Path

TABLES = "modes"
SHELL = "shell"
# Folders of gui/ that are no mode's Qt side.
NOT_MODES = {"app", SHELL, TABLES, "tools"}
CPP_SUFFIXES = {".h", ".cpp"}

# Namespace-level declarations start at the first column (the style does not indent namespaces);
# a line that ends the declaration with ";" declares nothing new but a forward reference.
TYPE_DECL = re.compile(
    r"^(?:template\s*<[^>]*>\s*)?(?:class|struct|union|enum(?:\s+class|\s+struct)?)\s+(?:\[\[[^\]]*\]\]\s*)?"
    r"([A-Za-z_]\w*)(?![^;]*;\s*$)"
)
ALIAS_DECL = re.compile(r"^using\s+([A-Za-z_]\w*)\s*=")
# A free function: at the first column, after its return type, a name and "(" (no keyword, no macro
# in capitals, no operator).
FUNCTION_DECL = re.compile(
    r"^(?:template\s*<[^>]*>\s*)?(?!(?:return|using|namespace|typedef|class|struct|enum|union|friend)\b)"
    r"[A-Za-z_][\w:<>,\s\*&]*?[\s\*&]([a-z_]\w*)\s*\("
)
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
WORD = re.compile(r"\b[A-Za-z_]\w*\b")


# A comment, or a string literal in any of the quotes C++ and QML use (one line at most).
BLANKED = re.compile(r"//[^\n]*|/\*.*?(?:\*/|\Z)|([\"'`])(?:\\.|(?!\1)[^\\\n])*\1?", re.S)


def blank(m: re.Match) -> str:
    t = m.group(0)
    if not m.group(1):
        return re.sub(r"[^\n]", " ", t)
    closed = len(t) >= 2 and t.endswith(t[0])
    return t[0] + " " * (len(t) - 1 - closed) + (t[0] if closed else "")


def blank_comments_and_strings(text: str) -> str:
    """The text with comments and string literals replaced by spaces, line breaks kept."""
    return BLANKED.sub(blank, text)


class Tree:
    def __init__(self, root: Path):
        self.root = root
        self.gui = root / "gui"
        app = self.gui / "app"
        qml = self.gui / "qml"
        named = {p.name for p in app.iterdir() if p.is_dir() and p.name != TABLES}
        named |= {p.name for p in self.gui.iterdir() if p.is_dir() and p.name not in NOT_MODES and has_cpp(p)}
        named |= {p.name for p in qml.iterdir() if p.is_dir() and p.name != SHELL} if qml.is_dir() else set()
        self.modes = sorted(named)
        # Per mode: its headers (as include paths), its C++ types and free functions, its QML components.
        self.headers: dict[str, set[str]] = {}
        self.types: dict[str, set[str]] = {}
        self.functions: dict[str, set[str]] = {}
        self.components: dict[str, set[str]] = {}
        for mode in self.modes:
            headers, types, functions = set(), set(), set()
            for folder in (app / mode, self.gui / mode):
                for h in sorted(folder.glob("*.h")) if folder.is_dir() else []:
                    headers.add(self.rel(h))
                    t, f, _ = declared_names(h)
                    types |= t
                    functions |= f
            self.headers[mode] = headers
            self.types[mode] = types
            self.functions[mode] = functions
            self.components[mode] = self.qml_names(mode)
        shared_headers = [h for folder in (app, self.gui / SHELL) for h in sorted(folder.glob("*.h"))]
        shared_functions = set().union(*(declared_names(h)[1] for h in shared_headers))
        # Every function and member function a place declares: a name it may call as its own.
        self.shared_members = set().union(*(declared_names(h)[2] for h in shared_headers))
        self.own_members = {m: set().union(*(declared_names(self.root / h)[2] for h in self.headers[m]))
                            for m in self.modes}
        shared_qml = self.qml_names(SHELL)
        for mode in self.modes:
            self.components[mode] -= shared_qml
            self.functions[mode] -= shared_functions
        # A name that two modes declare is neither's alone.
        for names in (self.types, self.functions, self.components):
            declared = dict(names)
            for mode in self.modes:
                names[mode] = declared[mode] - set().union(*(v for m, v in declared.items() if m != mode))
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


def has_cpp(folder: Path) -> bool:
    return any(p.suffix in CPP_SUFFIXES for p in folder.iterdir())


@functools.cache
def declared_names(header: Path) -> tuple[set[str], set[str], set[str]]:
    """The types and the free functions a header declares at namespace level, and every function and
    member function it declares."""
    types, functions, members = set(), set(), set()
    for line in blank_comments_and_strings(header.read_text(encoding="utf-8")).splitlines():
        m = TYPE_DECL.match(line) or ALIAS_DECL.match(line)
        if m:
            types.add(m.group(1))
        elif (m := FUNCTION_DECL.match(line)) and m.group(1) != "operator":
            functions.add(m.group(1))
        if (m := FUNCTION_DECL.match(line.lstrip())) and m.group(1) != "operator":
            members.add(m.group(1))
    return types, functions, members


# A call or a declaration of a free function: a name before "(", perhaps qualified, not a member's after
# "." or "->" nor the C library's after a bare "::".
CALL = re.compile(r"(?<![\w.>:])(?:\w+::)*([a-z_]\w*)\s*\(")


def check_file(tree: Tree, path: Path, own: str | None, findings: list[str]) -> None:
    """Findings in one file; own is the mode whose folder holds it, None for a shared place."""
    raw = path.read_text(encoding="utf-8")
    text = blank_comments_and_strings(raw)
    rel = tree.rel(path)
    foreign = [m for m in tree.modes if m != own]
    # A function of the place's own of the same name (a member, say) is the one called.
    own_names = tree.shared_members | (tree.own_members[own] if own else set())
    if path.suffix in CPP_SUFFIXES:
        for n, line in enumerate(raw.splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            include = m.group(1) or m.group(2)
            mode = tree.mode_of_header(include, path)
            if mode and mode != own:
                findings.append(f'{rel}:{n}: includes the {mode} mode\'s header "{include}"')
    is_qml = path.suffix == ".qml"
    for n, line in enumerate(text.splitlines(), 1):
        words = set(WORD.findall(line))
        calls = set(CALL.findall(line)) - own_names
        for mode in foreign:
            for t in sorted(words & tree.types[mode]):
                findings.append(f"{rel}:{n}: names the {mode} mode's type {t}")
            for f in sorted(calls & tree.functions[mode]):
                findings.append(f"{rel}:{n}: calls the {mode} mode's function {f}")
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
