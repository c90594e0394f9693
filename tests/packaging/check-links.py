#!/usr/bin/env python3
"""Checks what the libraries and programs link, failing with each fault named.

The link graph (written by tests/CMakeLists.txt) has one line per library, in the
order the libraries are defined, and one per program:
    library <name> <what it uses, ';' between>
    program <name> <what it uses> <its file>
- A library uses only libraries defined before it.
- Each name given on the command line (a library or a program) reaches no Qt
  module but Core, however indirectly.
- Each such program's shared libraries (ldd) hold no Qt library but Core.

check-links.py <link graph> <name>...    check the build
check-links.py --self-test               check that made-up faults are found
"""

import re
import subprocess
import sys
import tempfile

QT_TARGET = re.compile(r"^Qt6?::(\w+)$")
QT_FILE = re.compile(r"\blibQt6(\w+)\.so")


def read_graph(path):
    libraries, programs = {}, {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if not fields:
                continue
            kind, name = fields[0], fields[1]
            uses = [u for u in (fields[2] if len(fields) > 2 else "").split(";") if u]
            if kind == "library":
                libraries[name] = uses
            else:
                programs[name] = (uses, fields[3] if len(fields) > 3 else None)
    return libraries, programs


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


def faults(libraries, programs, core_only, ldd=shared_qt):
    found = []
    order = list(libraries)
    for i, name in enumerate(order):
        for u in libraries[name]:
            if u in libraries and order.index(u) >= i:
                found.append("%s uses %s, defined after it" % (name, u))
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


def check(graph_path, core_only):
    libraries, programs = read_graph(graph_path)
    found = faults(libraries, programs, core_only)
    for fault in found:
        print(fault, file=sys.stderr)
    return 1 if found else 0


def self_test():
    graph = ("library util Qt6::Core\n"
             "library port util;Qt6::Core\n"
             "library form port;Qt6::Widgets\n"
             "library glue port;late\n"
             "library late util\n"
             "library card glue;form\n"
             "program tool card /bin/tool\n")
    with tempfile.NamedTemporaryFile("w", suffix=".txt") as f:
        f.write(graph)
        f.flush()
        libraries, programs = read_graph(f.name)
    found = faults(libraries, programs, ["port", "card", "tool", "gone"],
                   ldd=lambda path: ["Core", "Gui"])
    want = [
        "glue uses late, defined after it",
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
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    sys.exit(check(sys.argv[1], sys.argv[2:]))
