#!/usr/bin/env python3
"""Holds the floors: every #include "..." of the tree runs down.

Reads include_floors.txt beside this script: each row names a folder (a floor) and the
floors its files may include; a file belongs to the longest folder that holds it. Test
code (anything under a tests/ folder, *_test*.cpp and *_fixture.h) is the floor "tests".
Fails, naming the file and the include, on an include that the table does not allow, on a
file that belongs to no floor, on an include of a file of the tree that does not exist
(a header that moved), on a circle between floors and on a circle between units
(a unit is a header with its sources: x.h, x.cpp, x_win32.cpp count apart only by name)
other than the pairs the table names.
Usage: include_floors.py <source root>
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
SKIPPED = {"build", ".git", ".ci", "demo", "docs"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
TEST_FILE = re.compile(r"(_test(_win32|_posix)?\.(cpp|h)|_fixture\.h)$")


def read_table(path):
    floors = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            name, _, allowed = line.partition(":")
            name = name.strip()
            if not _ or name in floors:
                sys.exit(f"{path}:{number}: want 'floor: floors below', once per floor")
            floors[name] = set(allowed.split())
    pairs = {frozenset(p.split("+")) for p in floors.pop("pairs", ())}
    for name, allowed in floors.items():
        for below in allowed - {"*"}:
            if below not in floors:
                sys.exit(f"{path}: floor {name} names unknown floor {below}")
    return floors, pairs


def floor_of(path, floors):
    parts = path.split("/")
    if "tests" in parts[:-1] or TEST_FILE.search(parts[-1]):
        return "tests"
    best = None
    for name in floors:
        if name != "tests" and (path == name or path.startswith(name + "/")):
            if best is None or len(name) > len(best):
                best = name
    return best


def source_files(root):
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel == ".":
            dirs[:] = [d for d in dirs if d not in SKIPPED and not d.startswith(".")]
            continue
        for name in files:
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(rel, name).replace(os.sep, "/")


def includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            name = m.group(1)
            # From the tree's root first (the build's include path), then beside the file.
            for candidate in (name, os.path.normpath(os.path.join(os.path.dirname(path), name))):
                candidate = candidate.replace(os.sep, "/")
                if os.path.isfile(os.path.join(root, candidate)):
                    yield number, name, candidate
                    break
            else:
                yield number, name, None


def unit_of(path):
    return os.path.splitext(path)[0]


def circles(graph):
    """The strongly connected parts with more than one member (Tarjan), each sorted."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(graph.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            part = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                part.append(member)
                if member == node:
                    break
            if len(part) > 1:
                found.append(sorted(part))

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    floors, pairs = read_table(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                     "include_floors.txt"))
    faults = []
    floor_graph, unit_graph, arrows = {}, {}, {}
    files = sorted(source_files(root))
    top_folders = {name.split("/")[0] for name in floors}
    for path in files:
        here = floor_of(path, floors)
        if here is None:
            faults.append(f"{path}: belongs to no floor of include_floors.txt")
            continue
        for number, name, target in includes(root, path):
            if target is None:
                # A path into one of our folders that names no file: a header that moved.
                if name.split("/")[0] in top_folders:
                    faults.append(f"{path}:{number}: includes \"{name}\", which does not exist")
                continue
            there = floor_of(target, floors)
            if there is None:
                continue  # reported as the target's own fault
            if unit_of(target) != unit_of(path):
                unit_graph.setdefault(unit_of(path), set()).add(unit_of(target))
            if there == here:
                continue
            allowed = floors.get(here, set())
            if there not in allowed and "*" not in allowed:
                faults.append(f"{path}:{number}: includes \"{name}\": floor {here} may not "
                              f"include floor {there}")
            if here != "tests":
                floor_graph.setdefault(here, set()).add(there)
                arrows.setdefault((here, there), f"{path}:{number}")
    for part in circles(floor_graph):
        shown = ", ".join(f"{a} -> {b} ({arrows[(a, b)]})" for a in part for b in part
                          if (a, b) in arrows)
        faults.append(f"circle between floors {' '.join(part)}: {shown}")
    for part in circles(unit_graph):
        if len(part) == 2 and frozenset(part) in pairs:
            continue
        shown = ", ".join(f"{a} -> {b}" for a in part for b in sorted(unit_graph[a]) if b in part)
        faults.append(f"circle between units: {shown}")
    for fault in faults:
        print(fault)
    print(f"{len(files)} files, {sum(len(v) for v in floor_graph.values())} arrows between "
          f"floors, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
