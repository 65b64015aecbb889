#!/usr/bin/env python3
"""Fails when an #include crosses the layout rule of the README.

The Qt-free core, lowest first: base, tags, mpeg, mp4, picture, ipod, export, library, details.
A core folder includes only itself and core folders before it, and no Qt, and
holds no folder of its own: nothing inside a core folder may reach above it.
The window layer, gui/, lowest first: its shared files at the top of gui/, then
gui/load, gui/export, gui/details, gui/shell; each includes the core, itself and
the window folders before it. app/ sits on top. cli/ uses the core only.
Project headers are named from the top ("ipod/list_sort.h").
"""
import pathlib
import re
import sys

CORE = ["base", "tags", "mpeg", "mp4", "picture", "ipod", "export", "library", "details"]
RANK = {name: i for i, name in enumerate(CORE)}
# The window layer's folders in order; "" is gui/ itself.
WINDOWS = ["", "load", "export", "details", "shell"]
WINDOW_RANK = {name: i for i, name in enumerate(WINDOWS)}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT = re.compile(r"^Q[A-Za-z]*$|^Qt[A-Za-z]*/")


def layer(parts):
    """(kind, rank) of a folder given as its parts; kind "stray" for a folder
    the rule does not place."""
    top = parts[0]
    if top in RANK:
        return ("core", RANK[top]) if len(parts) == 1 else ("stray", None)
    if top == "gui":
        sub = parts[1] if len(parts) > 1 else ""
        if len(parts) > 2 or sub not in WINDOW_RANK:
            return ("stray", None)
        return ("gui", WINDOW_RANK[sub])
    return (top, None)


def allowed(src, dst):
    skind, srank = src
    dkind, drank = dst
    if dkind == "stray":
        return False
    if skind == "app":
        return dkind in ("core", "gui", "app")
    if skind == "gui":
        return dkind == "core" or (dkind == "gui" and drank <= srank)
    if skind == "cli":
        return dkind in ("core", "cli")
    if skind == "core":
        return dkind == "core" and drank <= srank
    return True


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    product = set(CORE) | {"gui", "app", "cli"}
    problems = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        rel = path.relative_to(root)
        if rel.parts[0] not in product and rel.parts[0] != "tests":
            continue
        src = layer(rel.parts[:-1]) if len(rel.parts) > 1 else ("", None)
        if src[0] == "stray":
            problems.append(f"{rel}: a folder the layout does not place")
            continue
        qt_ok = src[0] in ("gui", "app") or rel.parts[:2] == ("tests", "gui")
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            bracket, name = m.groups()
            where = f"{rel}:{number}: {name}"
            if bracket == "<":
                if QT.match(name) and not qt_ok:
                    problems.append(f"{where}: Qt outside the window folders")
                continue
            if name.endswith(".moc"):
                continue
            parts = pathlib.PurePosixPath(name).parts
            if len(parts) < 2 or parts[0] not in product | {"tests", "bench", "fuzz"}:
                problems.append(f"{where}: name project headers from the top folder")
                continue
            if rel.parts[0] in product and not allowed(src, layer(parts[:-1])):
                problems.append(f"{where}: {'/'.join(rel.parts[:-1])}/ may not include this")
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) against the layout rule")
        return 1
    print("layout: every include follows the rule")
    return 0


if __name__ == "__main__":
    sys.exit(main())
