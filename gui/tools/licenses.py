#!/usr/bin/env python3
"""Builds the embedded licence list from what the executable really contains or loads.

The shared libraries come from ldd on the executable; the Qt plugins and QML modules it loads at
run time and the libraries it opens itself are added by name. Each file is mapped to its Debian
package, packages are grouped by source package, and the licence texts come from the packages'
copyright files. Code compiled in from sources (no shared library to find) comes from a checked-in
list, with the licence files that lie beside those sources. Every file that maps to no package, and every package without a licence text, stops the build.

Writes the JSON document and a C++ source that embeds it.
"""

import argparse
import glob
import json
import os
import re
import subprocess
import sys

DOC = "/usr/share/doc"
COMMON = "/usr/share/common-licenses"

# Free-form copyright files carry no machine-readable expression: the licence of such source
# packages, as their copyright files state it in prose.
FREE_FORM = {
    "glibc": "LGPL-2.1+",
    "gcc-12": "GPL-3+ WITH GCC-exception-3.1",
    "libbsd": "BSD-3-clause AND ISC AND Expat",
    "libcap2": "BSD-3-clause OR GPL-2",
    "libffi": "Expat",
    "libgpg-error": "LGPL-2.1+",
    "libgcrypt20": "LGPL-2.1+",
    "libselinux": "public-domain",
    "expat": "Expat",
    "lz4": "BSD-2-clause AND GPL-2+",
    "zlib": "Zlib",
    "libxau": "MIT/X11",
    "libxdmcp": "MIT/X11",
    "libx11": "MIT/X11",
    "libxcb": "MIT/X11",
    "libpng1.6": "libpng",
    "freetype": "FTL OR GPL-2+",
    "fontconfig": "MIT/X11",
    "keyutils": "GPL-2+ AND LGPL-2+",
    "krb5": "MIT/X11",
    "e2fsprogs": "LGPL-2",
    "libxkbcommon": "MIT/X11",
    "util-linux": "LGPL-2.1+ AND BSD-3-clause",
    "xz-utils": "public-domain AND LGPL-2.1+ AND GPL-2+",
    "libglvnd": "MIT/X11",
    "double-conversion": "BSD-3-clause",
    "libproxy": "LGPL-2.1+",
    "dbus": "AFL-2.1 OR GPL-2+",
    "xcb-util": "MIT/X11",
    "xcb-util-image": "MIT/X11",
    "xcb-util-keysyms": "MIT/X11",
    "xcb-util-renderutil": "MIT/X11",
    "xcb-util-wm": "MIT/X11",
    "xcb-util-cursor": "MIT/X11",
    "libsm": "MIT/X11",
    "libice": "MIT/X11",
    "libxext": "MIT/X11",
    "libxrender": "MIT/X11",
    "libxcursor": "MIT/X11",
    "libxshmfence": "MIT/X11",
    "libxxf86vm": "MIT/X11",
    "libxfixes": "MIT/X11",
    "libxdamage": "MIT/X11",
    "libxi": "MIT/X11",
    "libdrm": "MIT/X11",
    "mesa": "MIT/X11",
    "wayland": "Expat",
    "libbrotli": "Expat",
    "brotli": "Expat",
    "pcre2": "BSD-3-clause",
    "libzstd": "BSD-3-clause OR GPL-2",
    "libmd": "BSD-3-clause AND ISC AND public-domain",
    "graphite2": "LGPL-2.1+ OR MPL-2.0 OR GPL-2+",
    "libtasn1-6": "LGPL-2.1+",
    # Licences by file only, no "Files: *" paragraph: the ones its paragraphs name.
    "libjpeg-turbo": "BSD-BY-LC-NE AND BSD-3-clause AND Zlib",
}


def fail(message):
    sys.exit(f"licenses: {message}")


def run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def ldd(path):
    """The real paths of the shared libraries a binary loads, its own dependencies included."""
    found = set()
    for line in run(["ldd", path]).splitlines():
        line = line.strip()
        if "=>" in line:
            target = line.split("=>", 1)[1].strip().split(" (", 1)[0].strip()
            if target == "not found":
                fail(f"{path}: a library is not found: {line}")
        else:
            target = line.split(" (", 1)[0].strip()
        if target.startswith("/"):
            found.add(os.path.realpath(target))
    return found


def owner(path):
    """The binary package that installs path, trying the merged and unmerged /usr forms."""
    forms = [path]
    for a, b in (("/usr/lib/", "/lib/"), ("/lib/", "/usr/lib/"), ("/usr/lib64/", "/lib64/"), ("/lib64/", "/usr/lib64/")):
        if path.startswith(a):
            forms.append(b + path[len(a):])
    # dpkg knows the path as installed, which may be a link to the file ldd resolved.
    for form in list(forms):
        d = os.path.dirname(form)
        if os.path.isdir(d):
            for name in os.listdir(d):
                full = os.path.join(d, name)
                if os.path.islink(full) and os.path.realpath(full) == path:
                    forms.append(full)
    for form in forms:
        p = subprocess.run(["dpkg-query", "-S", form], capture_output=True, text=True)
        if p.returncode == 0:
            for line in p.stdout.splitlines():
                pkgs, _, where = line.partition(": ")
                if where.strip() == form:
                    return pkgs.split(",")[0].strip().split(":")[0]
    return None


def qml_plugins(qml_root, modules):
    """Plugin libraries of the QML modules and of the modules they import, found through qmldir."""
    todo, seen, libs = [(m, True) for m in modules], set(), set()
    while todo:
        mod, direct = todo.pop()
        if mod in seen:
            continue
        seen.add(mod)
        folder = os.path.join(qml_root, *mod.split("."))
        qmldir = os.path.join(folder, "qmldir")
        if not os.path.isfile(qmldir):
            # A module that only another module names, and that is not installed, is not loaded
            # (QtQml, for one, is built into the QML library).
            if direct:
                fail(f"QML module {mod} is not installed ({qmldir})")
            continue
        with open(qmldir, encoding="utf-8") as f:
            for line in f:
                words = line.split()
                optional = words[:1] == ["optional"]
                if optional:
                    words = words[1:]
                # Optional imports are other styles, loaded only when chosen.
                if not words or (optional and words[0] == "import"):
                    continue
                if words[0] == "plugin" and len(words) > 1:
                    lib = os.path.join(folder, f"lib{words[1]}.so")
                    if not os.path.exists(lib):
                        fail(f"QML module {mod}: plugin {lib} missing")
                    libs.add(os.path.realpath(lib))
                elif words[0] in ("import", "depends") and len(words) > 1 and not words[1].startswith("Qorvane"):
                    todo.append((words[1], False))
                elif words[0] == "default" and len(words) > 2 and words[1] == "import":
                    todo.append((words[2], False))
    return libs


def qml_imports(folder):
    mods = set()
    for base, _, files in os.walk(folder):
        for name in files:
            if name.endswith(".qml"):
                with open(os.path.join(base, name), encoding="utf-8") as f:
                    for line in f:
                        m = re.match(r"\s*import\s+([A-Za-z][\w.]*)", line)
                        if m and not m.group(1).startswith("Qorvane"):
                            mods.add(m.group(1))
    return mods


def package_fields(pkg):
    out = run(["dpkg-query", "-W", "-f", "${source:Package}\t${source:Version}\t${Homepage}\t${Version}", pkg])
    source, source_version, homepage, version = (out.split("\t") + ["", "", "", ""])[:4]
    return source, source_version or version, homepage.strip()


def copyright_file(pkg):
    # A doc folder may be a link to the folder of another package of the same source.
    path = os.path.realpath(os.path.join(DOC, pkg, "copyright"))
    if not os.path.isfile(path):
        return None
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def paragraphs(text):
    """Deb822 paragraphs as lists of (field, value with continuation lines)."""
    result, fields, current = [], [], None
    for line in text.splitlines() + [""]:
        if not line.strip():
            if fields:
                result.append(fields)
            fields, current = [], None
        elif line[0] in " \t" and current is not None:
            current[1].append(line)
        elif ":" in line and not line.startswith("#"):
            name, _, value = line.partition(":")
            current = [name.strip().lower(), [value.strip()]]
            fields.append(current)
    return [[(n, v) for n, v in p] for p in result]


def body(lines):
    """The text of a field's continuation lines, with " ." standing for an empty line."""
    out = []
    for line in lines[1:]:
        s = line[1:] if line.startswith(" ") else line.lstrip("\t")
        out.append("" if s.strip() == "." else s)
    return "\n".join(out).strip("\n")


def licence_of(pkg, text):
    """(expression, [(title, text)]) of one copyright file."""
    if not text.startswith("Format:") or "copyright-format" not in text.split("\n", 1)[0]:
        return None, [("copyright", text.strip("\n"))]
    paras = paragraphs(text)
    expression, texts, repo = None, [], None
    for p in paras:
        d = dict(p)
        if "format" in d:
            source = " ".join(d.get("source", [""])).strip()
            m = re.search(r"https?://\S+", source)
            # A download pattern ("…/qt/*/submodules/") is no address; the homepage serves then.
            repo = m.group(0).rstrip(">,") if m and "*" not in m.group(0) else None
        if "files" in d and " ".join(d["files"]).split()[:1] == ["*"] and "license" in d:
            expression = d["license"][0]
            inline = body(d["license"])
            if inline:
                texts.append((expression, inline))
        if "license" in d and "files" not in d and "format" not in d:
            name = d["license"][0]
            t = body(d["license"])
            if t:
                texts.append((name, t))
            for ref in sorted(set(re.findall(r"/usr/share/common-licenses/([\w.+-]+[\w+])", t))):
                full = os.path.join(COMMON, ref)
                if os.path.isfile(full):
                    with open(full, encoding="utf-8") as f:
                        texts.append((f"common-licenses/{ref}", f.read().strip("\n")))
    if not texts:
        # Texts only inside the Files paragraphs: the file itself is the text.
        texts.append(("copyright", text.strip("\n")))
    return (expression, texts, repo)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--binary", required=True, help="an executable linked exactly as the program")
    ap.add_argument("--qt-plugins", required=True, help="Qt's plugin folder")
    ap.add_argument("--plugin", action="append", default=[], help="a plugin the program loads, relative to --qt-plugins")
    ap.add_argument("--plugin-folder", action="append", default=[],
                    help="a folder of --qt-plugins whose plugins are all loaded (image formats)")
    ap.add_argument("--library", action="append", default=[], help="a library the program opens itself at run time")
    ap.add_argument("--optional-library", action="append", default=[],
                    help="a library opened at run time where it is installed; listed when present")
    ap.add_argument("--qml-root", required=True, help="Qt's QML module folder")
    ap.add_argument("--qml-dir", required=True, help="the program's QML files, whose imports are followed")
    ap.add_argument("--qml-module", action="append", default=[], help="a QML module loaded without an import line")
    ap.add_argument("--vendored", required=True, help="checked-in list of code compiled in from sources")
    ap.add_argument("--json", required=True)
    ap.add_argument("--cpp", required=True)
    args = ap.parse_args()

    files = ldd(args.binary)
    loaded = set()
    plugins = list(args.plugin)
    for rel in args.plugin_folder:
        folder = os.path.join(args.qt_plugins, rel)
        if not os.path.isdir(folder):
            fail(f"Qt plugin folder {folder} missing")
        plugins += [os.path.join(rel, n) for n in sorted(os.listdir(folder)) if n.endswith(".so")]
    for rel in plugins:
        p = os.path.join(args.qt_plugins, rel)
        if not os.path.exists(p):
            fail(f"Qt plugin {p} missing")
        loaded.add(os.path.realpath(p))
    for p in args.library:
        if not os.path.exists(p):
            fail(f"library {p} missing")
        loaded.add(os.path.realpath(p))
    loaded |= {os.path.realpath(p) for p in args.optional_library if os.path.exists(p)}
    loaded |= qml_plugins(args.qml_root, qml_imports(args.qml_dir) | set(args.qml_module))
    files |= loaded
    for lib in sorted(loaded):
        files |= ldd(lib)

    binaries = {}
    for f in sorted(files):
        pkg = owner(f)
        if pkg is None:
            fail(f"{f} belongs to no Debian package")
        binaries.setdefault(pkg, []).append(f)

    groups = {}
    for pkg in sorted(binaries):
        source, version, homepage = package_fields(pkg)
        g = groups.setdefault((source, version), {"homepage": "", "binaries": []})
        g["binaries"].append(pkg)
        g["homepage"] = g["homepage"] or homepage

    texts, text_index, packages = [], {}, []

    def add_text(title, text):
        key = (title, text)
        if key not in text_index:
            text_index[key] = len(texts)
            texts.append({"title": title, "text": text})
        return text_index[key]

    def from_copyright(name, binaries_of, fallback_expression=None):
        expressions, indices, repo = [], [], None
        for pkg in binaries_of:
            text = copyright_file(pkg)
            if text is None:
                continue
            parsed = licence_of(pkg, text)
            if parsed[0] is None and len(parsed) == 2:
                expression = fallback_expression or FREE_FORM.get(name)
                if not expression:
                    fail(f"{name}: free-form copyright of {pkg} and no licence in the script's table")
                found = parsed[1]
            else:
                expression, found, repo = parsed[0], parsed[1], repo or parsed[2]
                expression = expression or fallback_expression or FREE_FORM.get(name)
                if not expression:
                    fail(f"{name}: {pkg}'s copyright has no \"Files: *\" licence")
            if expression not in expressions:
                expressions.append(expression)
            for title, t in found:
                i = add_text(title, t)
                if i not in indices:
                    indices.append(i)
        if not indices:
            fail(f"{name}: no licence text in {', '.join(DOC + '/' + p + '/copyright' for p in binaries_of)}")
        return " AND ".join(expressions), indices, repo

    for (source, version), g in sorted(groups.items()):
        expression, indices, repo = from_copyright(source, g["binaries"])
        packages.append({"name": source, "version": version, "license": expression,
                         "repository": repo or g["homepage"], "texts": indices})

    with open(args.vendored, encoding="utf-8") as f:
        vendored = json.load(f)
    for v in vendored:
        for key in ("name", "version", "license", "repository", "debian_package"):
            if key not in v:
                fail(f"{args.vendored}: entry {v.get('name', '?')} lacks \"{key}\"")
        _, installed, _ = package_fields(v["debian_package"])
        if not installed.split(":")[-1].startswith(v["version"]):
            fail(f"{args.vendored}: {v['name']} is listed as {v['version']} but {v['debian_package']} is {installed}")
        if "license_files" in v:
            # The licence files of the sources themselves; Debian's copyright file only points to them.
            indices = []
            for pattern in v["license_files"]:
                matches = sorted(glob.glob(pattern.replace("{version}", v["version"])))
                if not matches:
                    fail(f"{args.vendored}: {v['name']}: no licence file {pattern}")
                for path in matches:
                    with open(path, encoding="utf-8") as f:
                        indices.append(add_text(os.path.basename(path), f.read().strip("\n")))
        else:
            _, indices, _ = from_copyright(v["name"], [v["debian_package"]], v["license"])
        packages.append({"name": v["name"], "version": v["version"], "license": v["license"],
                         "repository": v["repository"], "texts": indices})

    packages.sort(key=lambda p: (p["name"].lower(), p["version"]))
    doc = json.dumps({"packages": packages, "texts": texts}, ensure_ascii=False, indent=None, separators=(",", ":"))
    raw = doc.encode("utf-8")
    with open(args.json, "wb") as f:
        f.write(raw)

    # Octal escapes keep the literal exact for any byte; a chunk per line keeps the file readable.
    def escape(chunk):
        out = []
        for b in chunk:
            c = chr(b)
            if c == "\\" or c == '"':
                out.append("\\" + c)
            elif 32 <= b < 127 and c != "?":
                out.append(c)
            else:
                out.append(f"\\{b:03o}")
        return "".join(out)

    with open(args.cpp, "w", encoding="ascii") as f:
        f.write("// Generated by gui/tools/licenses.py; do not edit.\n")
        f.write('#include "gui/app/settings/licenses.h"\n\nnamespace qorv::licenses {\n\n')
        f.write("static const char kDocument[] =\n")
        for i in range(0, len(raw), 96):
            f.write(f'    "{escape(raw[i:i + 96])}"\n')
        f.write(";\n\nstd::string_view embedded_document() { return {kDocument, sizeof kDocument - 1}; }\n\n")
        f.write("}  // namespace qorv::licenses\n")
    print(f"licenses: {len(packages)} packages, {len(texts)} texts, {len(raw)} bytes")


if __name__ == "__main__":
    main()
