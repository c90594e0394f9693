#!/usr/bin/env python3
"""Finds include circles between the code's units and fails naming each one.

A unit is a header and its same-named source in the same folder (Port.h and
Port.cpp are the unit Port); a unit may include its own header. Quoted includes
are looked up from the repository's root, then beside the including file, then
in tests/ (the tests' "support/..."); what is found nowhere (the generated
ui_*.h, a system header) is no edge.

check-includes.py <source folder>    check the repository
check-includes.py --self-test        check that a made-up circle is found
"""

import os
import re
import sys
import tempfile

FOLDERS = ["util", "components", "protocol", "workspace", "seriallink", "app", "tools",
           "tests", "bench", "fuzz"]
SUFFIXES = (".h", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def unit_of(rel):
    return os.path.splitext(rel)[0]


def read_graph(root):
    files = []
    for folder in FOLDERS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(SUFFIXES):
                    files.append(os.path.relpath(os.path.join(dirpath, name), root))
    known = set(files)
    graph = {}
    for rel in files:
        unit = unit_of(rel)
        graph.setdefault(unit, set())
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for name in INCLUDE.findall(text):
            for candidate in (name, os.path.join(os.path.dirname(rel), name),
                              os.path.join("tests", name)):
                candidate = os.path.normpath(candidate)
                if candidate in known:
                    target = unit_of(candidate)
                    if target != unit:
                        graph[unit].add(target)
                    break
    return graph


def circles(graph):
    """Per strongly connected group of units: a shortest circle, and the rest of the group."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []
    counter = [0]

    def connect(v):
        # Iterative Tarjan: the include graph can be deep enough for Python's stack.
        work = [(v, iter(sorted(graph[v])))]
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        while work:
            node, edges = work[-1]
            advanced = False
            for w in edges:
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on_stack.add(w)
                    work.append((w, iter(sorted(graph[w]))))
                    advanced = True
                    break
                if w in on_stack:
                    low[node] = min(low[node], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    group.append(w)
                    if w == node:
                        break
                if len(group) > 1:
                    groups.append(set(group))

    for v in sorted(graph):
        if v not in index:
            connect(v)

    found = []
    for group in groups:
        start = min(group)
        # The shortest way from start back to it within the group.
        previous = {start: None}
        queue = [start]
        end = None
        while queue and end is None:
            nxt = []
            for v in queue:
                for w in sorted(graph[v] & group):
                    if w == start:
                        end = v
                        break
                    if w not in previous:
                        previous[w] = v
                        nxt.append(w)
                if end is not None:
                    break
            queue = nxt
        path = [start]
        v = end
        while v is not None and v != start:
            path.append(v)
            v = previous[v]
        path = [start] + list(reversed(path[1:])) + [start]
        found.append((path, sorted(group - set(path))))
    return sorted(found)


def check(root):
    found = circles(read_graph(root))
    for path, others in found:
        also = " (also caught in it: %s)" % ", ".join(others) if others else ""
        print("include circle: " + " -> ".join(path) + also, file=sys.stderr)
    return 1 if found else 0


def self_test():
    files = {
        "components/a/A.h": '#include "components/b/B.h"\n',
        "components/a/A.cpp": '#include "components/a/A.h"\n',
        "components/b/B.h": "",
        "components/b/B.cpp": '#include "components/b/B.h"\n#include "components/c/C.h"\n',
        "components/c/C.h": "",
        "components/c/C.cpp": '#include "components/a/A.h"\n',
        "components/d/D.cpp": '#include "components/a/A.h"\n#include "ui_D.h"\n',
    }
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                f.write(text)
        found = circles(read_graph(root))
    want = [(["components/a/A", "components/b/B", "components/c/C", "components/a/A"], [])]
    if found != want:
        print("self-test: found %r, want %r" % (found, want), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    sys.exit(self_test() if sys.argv[1] == "--self-test" else check(sys.argv[1]))
