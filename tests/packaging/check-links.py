#!/usr/bin/env python3
"""Checks what the libraries and programs link, failing with each fault named.

The link graph (written by tests/CMakeLists.txt) has one line per library and
one per program:
    library <name> <its folder> <what it uses, ';' between>
    program <name> <its file> <what it uses>
- Each library's folder has one line in the README's Layout, and a library uses
  only libraries whose folders are listed before its own.
- Each name given on the command line (a library or a program) reaches no Qt
  module but Core, however indirectly.
- Each such program's shared libraries (ldd) hold no Qt library but Core.

check-links.py <link graph> <README> <name>...    check the build
check-links.py --self-test                        check that made-up faults are found
"""

import os

import re
import subprocess
import sys
import tempfile

QT_TARGET = re.compile(r"^Qt6?::(\w+)$")
QT_FILE = re.compile(r"\blibQt6(\w+)\.so")
# A Layout line: "- `folder/` — ..." or "- `a/`, `b/` — ...".
LAYOUT_LINE = re.compile(r"^- ((?:`[^`]+/`(?:, )?)+) —")


def read_graph(path):
    libraries, programs, folders = {}, {}, {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if len(fields) < 3:
                continue
            kind, name, where = fields[:3]
            uses = [u for u in (fields[3] if len(fields) > 3 else "").split(";") if u]
            if kind == "library":
                libraries[name] = uses
                folders[name] = where
            else:
                programs[name] = (uses, where)
    return libraries, programs, folders


def read_layout(readme):
    """The folders of the README's Layout, in order, each ending in '/'."""
    layout, inside = [], False
    with open(readme, encoding="utf-8") as f:
        for line in f:
            if line.startswith("## "):
                inside = line.strip() == "## Layout"
                continue
            match = LAYOUT_LINE.match(line) if inside else None
            if match:
                layout += re.findall(r"`([^`]+/)`", match.group(1))
    return layout


def qt_modules(uses, libraries):
    """The Qt modules reached from uses, each with the way to it."""
    found, seen = {}, set()
    work = [(u, [u]) for u in uses]
    while work:
        name, way = work.pop(0)
        if name in seen:
            continue
        seen.add(name)
        module = QT_TARGET.match(name) or QT_FILE.search(name)
        if module:
            found.setdefault(module.group(1), way)
        for u in libraries.get(name, []):
            work.append((u, way + [u]))
    return found


def shared_qt(program_file):
    out = subprocess.run(["ldd", program_file], capture_output=True, text=True, check=True)
    return sorted(set(QT_FILE.findall(out.stdout)))


def layer_faults(libraries, folders, layout):
    found = []
    for folder in sorted({f for f in layout if layout.count(f) > 1}):
        found.append("%s has more than one line in the README Layout" % folder)
    place = {}
    for name in libraries:
        folder = folders[name].rstrip("/") + "/"
        if folder in layout:
            place[name] = layout.index(folder)
        else:
            found.append("%s: its folder %s has no line in the README Layout" % (name, folder))
    for name in libraries:
        for u in libraries[name]:
            if name in place and u in place and place[u] >= place[name] and u != name:
                found.append("%s uses %s, listed after it in the README Layout" % (name, u))
    return found


def faults(libraries, programs, core_only, ldd=shared_qt):
    found = []
    for name in core_only:
        if name in libraries:
            uses, program_file = libraries[name], None
        elif name in programs:
            uses, program_file = programs[name]
        else:
            found.append("%s is not in the link graph" % name)
            continue
        for module, way in sorted(qt_modules(uses, libraries).items()):
            if module != "Core":
                found.append("%s links Qt %s: %s" % (name, module, " -> ".join([name] + way)))
        if program_file:
            for module in ldd(program_file):
                if module != "Core":
                    found.append("%s needs libQt6%s (ldd %s)" % (name, module, program_file))
    return found


def check(graph_path, readme, core_only):
    libraries, programs, folders = read_graph(graph_path)
    root = os.path.dirname(os.path.abspath(readme))
    folders = {n: os.path.relpath(f, root) for n, f in folders.items()}
    found = layer_faults(libraries, folders, read_layout(readme))
    found += faults(libraries, programs, core_only)
    for fault in found:
        print(fault, file=sys.stderr)
    return 1 if found else 0


def self_test():
    graph = ("library util util Qt6::Core\n"
             "library port lib/port Qt6::Core;util\n"
             "library form lib/form port;Qt6::Widgets\n"
             "library glue glue port;late\n"
             "library late late util\n"
             "library card card glue;form\n"
             "library stray stray util\n"
             "program tool /bin/tool card\n")
    readme = ("# Tool\n\n- `late/` — not the Layout\n\n## Layout\n\nOne library per folder.\n\n"
              "- `util/` — helpers;\n  uses Qt Core only.\n"
              "- `lib/port/` — the port\n- `lib/form/`, `glue/` — the form and the glue\n"
              "- `late/` — later\n- `card/` — the card\n- `lib/form/` — again\n\n"
              "## Building\n\n- `stray/` — not the Layout either\n")
    with tempfile.TemporaryDirectory() as root:
        with open(os.path.join(root, "graph.txt"), "w", encoding="utf-8") as f:
            f.write(graph)
        with open(os.path.join(root, "README.md"), "w", encoding="utf-8") as f:
            f.write(readme)
        libraries, programs, folders = read_graph(os.path.join(root, "graph.txt"))
        layout = read_layout(os.path.join(root, "README.md"))
    found = layer_faults(libraries, folders, layout)
    found += faults(libraries, programs, ["port", "card", "tool", "gone"],
                    ldd=lambda path: ["Core", "Gui"])
    want = [
        "lib/form/ has more than one line in the README Layout",
        "stray: its folder stray/ has no line in the README Layout",
        "glue uses late, listed after it in the README Layout",
        "card links Qt Widgets: card -> form -> Qt6::Widgets",
        "tool links Qt Widgets: tool -> card -> form -> Qt6::Widgets",
        "tool needs libQt6Gui (ldd /bin/tool)",
        "gone is not in the link graph",
    ]
    if found != want:
        print("self-test: found %r, want %r" % (found, want), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 2 and sys.argv[1] == "--self-test":
        sys.exit(self_test())
    if len(sys.argv) < 4:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    sys.exit(check(sys.argv[1], sys.argv[2], sys.argv[3:]))
