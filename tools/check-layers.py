#!/usr/bin/env python3
"""Checks the include lines of the program's sources against its layering.

The layers come from cmake/layers.txt, the list the configure step reads too: base folders below UI
folders, the entry on top. It fails when
- a folder includes a folder of a higher layer (the bottom one includes nothing of ours but itself),
- the folders' include graph has a cycle,
- a base source includes a Qt Widgets header (its names are read from the Widgets include folder).

Usage: check-layers.py [SOURCE_ROOT [QT_WIDGETS_INCLUDE_DIR]]; the root is the repository's by default.
"""
import os
import re
import sys


def read_layers(root):
    """Folder -> (kind, rank), from cmake/layers.txt."""
    layers = {}
    with open(os.path.join(root, "cmake", "layers.txt"), encoding="utf-8") as f:
        for line in f:
            if not line[:1].isalpha():
                continue
            folder, _library, kind, rank = line.split()
            layers[folder] = (kind, int(rank))
    return layers


INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def node_of(relative, layers):
    top = relative.split("/", 1)[0]
    return top if top in layers else None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    layers = read_layers(root)
    base = [folder for folder, (kind, _) in layers.items() if kind == "base"]
    bottom = min(layers, key=lambda folder: layers[folder][1])
    widgets = set()
    if len(sys.argv) > 2 and os.path.isdir(sys.argv[2]):
        widgets = set(os.listdir(sys.argv[2]))
    problems = []
    edges = {}
    for folder in layers:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in files:
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(dirpath, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                source = node_of(relative, layers)
                with open(path, encoding="utf-8") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        kind, target = m.groups()
                        where = f"{relative}:{number}"
                        if kind == "<":
                            header = target.split("/")[-1]
                            if source in base and (target.startswith("QtWidgets/") or header in widgets):
                                problems.append(f"{where}: base code includes the Widgets header <{target}>")
                            continue
                        dest = node_of(target, layers)
                        if dest is None or dest == source:
                            continue
                        edges.setdefault(source, set()).add(dest)
                        if source == bottom:
                            problems.append(f"{where}: the {bottom} layer includes \"{target}\"")
                        elif layers[dest][1] > layers[source][1]:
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
