#!/usr/bin/env python3
"""Checks the include lines of the program's sources against its layering.

The base folders (platform, app, db, net, amibroker) sit below the UI folders (resources, dialogs,
mainwindow, startup); the entry (app/main.cpp and the restart loop) sits on top. It fails when
- a folder includes a folder of a higher layer (platform includes nothing of ours but itself),
- the folders' include graph has a cycle,
- a base source includes a Qt Widgets header (its names are read from the Widgets include folder).

Usage: check-layers.py SOURCE_ROOT [QT_WIDGETS_INCLUDE_DIR]
"""
import os
import re
import sys

BASE = ["platform", "app", "db", "net", "amibroker"]
UI = ["resources", "dialogs", "mainwindow", "startup"]
ENTRY = "entry"
ENTRY_FILES = {"app/main.cpp", "app/restartloop.cpp", "app/restartloop.h"}
# Lower layers come first; a folder may include its own layer's folders only as the graph stays acyclic.
LAYER = {"platform": 0, "app": 1, "db": 2, "net": 2, "amibroker": 3,
         "resources": 4, "dialogs": 5, "mainwindow": 6, "startup": 7, ENTRY: 8}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def node_of(relative):
    if relative in ENTRY_FILES:
        return ENTRY
    top = relative.split("/", 1)[0]
    return top if top in LAYER else None


def main():
    root = sys.argv[1]
    widgets = set()
    if len(sys.argv) > 2 and os.path.isdir(sys.argv[2]):
        widgets = set(os.listdir(sys.argv[2]))
    problems = []
    edges = {}
    for folder in BASE + UI:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in files:
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(dirpath, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                source = node_of(relative)
                with open(path, encoding="utf-8") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        kind, target = m.groups()
                        where = f"{relative}:{number}"
                        if kind == "<":
                            header = target.split("/")[-1]
                            if source in BASE and (target.startswith("QtWidgets/") or header in widgets):
                                problems.append(f"{where}: base code includes the Widgets header <{target}>")
                            continue
                        dest = node_of(target)
                        if dest is None or dest == source:
                            continue
                        edges.setdefault(source, set()).add(dest)
                        if source == "platform":
                            problems.append(f"{where}: the platform layer includes \"{target}\"")
                        elif LAYER[dest] > LAYER[source]:
                            problems.append(f"{where}: {source}/ includes \"{target}\" of a higher layer")

    # Cycles among the folders, by depth-first search.
    state = {}

    def visit(node, path):
        state[node] = "open"
        for dest in sorted(edges.get(node, ())):
            if state.get(dest) == "open":
                problems.append("include cycle: " + " -> ".join(path[path.index(dest):] + [dest]))
            elif dest not in state:
                visit(dest, path + [dest])
        state[node] = "done"

    for node in sorted(edges):
        if node not in state:
            visit(node, [node])

    for problem in problems:
        print(problem)
    print(f"{len(problems)} layering problem(s) in {sum(len(v) for v in edges.values())} folder dependencies")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
