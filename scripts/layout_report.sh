#!/usr/bin/env bash
# Prints how the sources of engine/, core/ and app/ include each other: mutual-include module
# pairs, mutual folder pairs, engine includes that point up its layers, long files, and the size
# and includers of the application view model's header. Tests, benches and fuzz targets are left
# out. It exits non-zero when a limit is broken (a file over its cap, an include that points up, a
# mutual pair, an app includer of that header outside its allowed folders), naming each one.
# Run from anywhere: bash scripts/layout_report.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exec python3 - "$ROOT" <<'PY'
import os, re, sys
from collections import defaultdict

root = sys.argv[1]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SKIP = {"tests", "bench", "fuzz"}

# Each area: where its sources sit, the prefix its includes are written from, its folder depth.
AREAS = [
    ("engine", "engine/ondara_sidecar", "engine"),
    ("core", "core", ""),
    ("app", "app", ""),
]
# Folders inside an area, looked at one level down: their pairs only (their files are counted above).
SUB_AREAS = [
    ("engine model runtime", "engine/model_runtime", "engine"),
    ("core view model", "core/viewmodel", ""),
]


def sources(base):
    for dirpath, dirnames, filenames in os.walk(os.path.join(root, base)):
        dirnames[:] = sorted(d for d in dirnames if d not in SKIP)
        for name in sorted(filenames):
            if name.endswith((".hpp", ".cpp", ".h")):
                yield os.path.relpath(os.path.join(dirpath, name), root)


def module_of(path):
    return os.path.splitext(path)[0]


def folder_of(path, base):
    rest = os.path.relpath(path, base).split(os.sep)
    return rest[0] if len(rest) > 1 else "."


def includes(path, prefix):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        text = f.read()
    for target in INCLUDE.findall(text):
        yield os.path.normpath(os.path.join(prefix, target)) if prefix else target, text


def line_count(path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        return sum(1 for _ in f)


def engine_layers():
    layers = {}
    readme = os.path.join(root, "engine/ondara_sidecar/README.md")
    for line in open(readme, encoding="utf-8"):
        m = re.match(r"\|\s*(\d+)\s*\|\s*`([a-z_]+)/`", line)
        if m:
            layers[m.group(2)] = int(m.group(1))
    return layers


all_files = {}
broken = []
for area, base, prefix in AREAS:
    all_files[area] = list(sources(base))

for area, base, prefix in AREAS + SUB_AREAS:
    sub_area = (area, base, prefix) in SUB_AREAS
    files = all_files[area] if not sub_area else list(sources(base))
    known = set(files)
    module_edges = defaultdict(set)
    folder_edges = defaultdict(list)
    upward = []
    layers = engine_layers() if area == "engine" else {}
    for path in files:
        for target, _ in includes(path, prefix):
            if target not in known:
                continue
            a, b = module_of(path), module_of(target)
            if a != b:
                module_edges[a].add(b)
            fa, fb = folder_of(path, base), folder_of(target, base)
            if fa != fb:
                folder_edges[(fa, fb)].append(path)
                if layers and fa in layers and fb in layers and layers[fb] < layers[fa]:
                    upward.append((path, target))
    module_pairs = sorted(
        (a, b) for a in list(module_edges) for b in module_edges[a]
        if a < b and a in module_edges.get(b, ()))
    folder_pairs = sorted((a, b) for (a, b) in list(folder_edges) if a < b and (b, a) in folder_edges)
    long_files = []
    for path in [] if sub_area else files:
        cap = 700 if path.startswith("app/speech_workspace/") else 1000
        n = line_count(path)
        if n > cap:
            long_files.append((n, path, cap))

    broken += [f"mutual-include modules: {a} <-> {b}" for a, b in module_pairs]
    broken += [f"mutual folders: {base}/{a}/ <-> {base}/{b}/" for a, b in folder_pairs]
    broken += [f"include points up: {path} -> {target}" for path, target in upward]
    broken += [f"over its cap of {cap} lines: {path} ({n})" for n, path, cap in long_files]

    print(f"== {area} ({base}/, {len(files)} files)")
    print(f"mutual-include module pairs: {len(module_pairs)}")
    for a, b in module_pairs:
        print(f"  {os.path.relpath(a, base)} <-> {os.path.relpath(b, base)}")
    print(f"mutual folder pairs: {len(folder_pairs)}")
    for a, b in folder_pairs:
        print(f"  {a}/ <-> {b}/")
    if area == "engine":
        print(f"includes that point up the layers: {len(upward)}")
        for path, target in upward:
            print(f"  {os.path.relpath(path, base)} -> {os.path.relpath(target, base)}")
    if not sub_area:
        print(f"files over their line cap: {len(long_files)}")
        for n, path, cap in sorted(long_files, reverse=True):
            print(f"  {n:5d} {path} (cap {cap})")
    print()

header = "core/viewmodel/composition/app_view_model.hpp"
includers = defaultdict(list)
for area, base, prefix in AREAS:
    for path in all_files[area]:
        if any(t == header for t, _ in includes(path, prefix)):
            includers[area].append(path)
# Tests and benches include it freely; they are counted apart.
other = []
for dirpath, dirnames, filenames in os.walk(root):
    dirnames[:] = [d for d in dirnames if not d.startswith(".") and d not in ("build", "node_modules")
                   and not d.startswith("build-")]
    for name in filenames:
        if name.endswith((".hpp", ".cpp")):
            path = os.path.relpath(os.path.join(dirpath, name), root)
            if any(path.startswith(b + "/") and not set(path.split(os.sep)) & SKIP
                   for _, b, _ in AREAS):
                continue
            if any(t == header for t, _ in includes(path, "")):
                other.append(path)
print(f"== {header}: {line_count(header)} lines")
print(f"includers in core/: {len(includers['core'])}; in app/: {len(includers['app'])}; "
      f"tests, benches and others: {len(other)}")
allowed = ("app/lifecycle/", "app/content_view/", "app/workspaces/")
outside = [p for p in includers["app"] if not p.startswith(allowed)]
print(f"app includers outside lifecycle/, content_view/, workspaces/: {len(outside)}")
for path in outside:
    print(f"  {path}")
broken += [f"includes {header} outside its allowed folders: {path}" for path in outside]

if broken:
    print()
    print(f"== limits broken: {len(broken)}")
    for line in broken:
        print(f"  {line}")
    sys.exit(1)
PY
