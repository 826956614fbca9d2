#!/usr/bin/env python3
"""Runs clang-tidy with the repo's .clang-tidy over the files of one build's
compile_commands.json and prints the findings, one line each, sorted.

The win64 build is read with clang's mingw target: the target, the mingw sysroot and the
cross compiler's own libstdc++ folders are added, so clang sees what g++ compiles.

A file found clean is remembered, as ccache remembers an object: under clang-tidy's
version, .clang-tidy and the command, the contents of every file it read (the file, each
header it includes, with their NOLINTs). It counts as clean again while all of those are
unchanged. Only clean results are kept, so a failing file is always checked again.

Exit status: 0 clean, 1 findings or a file that did not compile, 2 bad setup.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import threading
import time

FINDING = re.compile(r"^([^ ]+):(\d+):(\d+): (warning|error): ")
COLOUR = re.compile(r"\x1b\[[0-9;]*m")
# Test code: any tests/ folder and the *_test*.cpp files beside the product.
TESTS = re.compile(r"(^|/)tests/|_test[^/]*\.(cpp|cc)$")


def tool(*names):
    for name in names:
        path = shutil.which(name)
        if path:
            return path
    return None


def cross_args(compiler):
    """Arguments that let clang read a mingw g++ command as that g++ would."""
    triple = subprocess.run([compiler, "-dumpmachine"], capture_output=True, text=True,
                            check=True).stdout.strip()
    probe = subprocess.run([compiler, "-xc++", "-E", "-v", os.devnull], capture_output=True,
                           text=True, check=True).stderr
    dirs, inside = [], False
    for line in probe.splitlines():
        if line.startswith("#include <...> search starts here"):
            inside = True
        elif line.startswith("End of search list"):
            break
        elif inside and "/c++" in line:
            dirs.append(os.path.normpath(line.strip()))
    if not dirs:
        raise RuntimeError(f"no C++ library folders in {compiler} -v")
    sysroot = os.path.normpath(os.path.join("/usr", triple))
    return [f"--target={triple}", f"--sysroot={sysroot}"] + [f"-isystem{d}" for d in dirs]


def clang_command(entry, extra):
    """The entry's command for clang, without its output file and its -c."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out, skip = [], False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a == "-o":
            skip = True
            continue
        if a == "-c" or a == entry["file"]:
            continue
        out.append(a)
    return out + extra


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build", help="build folder with compile_commands.json")
    ap.add_argument("--scope", choices=["product", "tests", "all"], default="product")
    ap.add_argument("--filter", default="", help="only files whose path matches this regex")
    ap.add_argument("-j", "--jobs", type=int, default=int(os.environ.get("LAUNCHER_TIDY_JOBS", "2")))
    ap.add_argument("--cache", default=os.environ.get("LAUNCHER_TIDY_CACHE", ""),
                    help="folder of clean results; empty: no cache")
    opts = ap.parse_args()

    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    tidy = tool("clang-tidy-14", "clang-tidy")
    clang = tool("clang++-14", "clang++")
    if not tidy or not clang:
        print("check_tidy: clang-tidy or clang++ not found (scripts/setup.sh installs them)",
              file=sys.stderr)
        return 2
    db_path = os.path.join(opts.build, "compile_commands.json")
    if not os.path.isfile(db_path):
        print(f"check_tidy: no {db_path} (configure the build first)", file=sys.stderr)
        return 2
    with open(db_path) as f:
        db = json.load(f)

    build = os.path.realpath(opts.build)
    entries, seen = [], set()
    for e in db:
        path = os.path.realpath(os.path.join(e["directory"], e["file"]))
        rel = os.path.relpath(path, root)
        if rel.startswith("..") or path.startswith(build + os.sep):
            continue  # library sources (googletest) and generated files
        if not rel.endswith((".cpp", ".cc")) or rel in seen:
            continue
        # The benchmarks and the fuzz targets are neither product nor tests: not linted.
        if rel.startswith(("bench/", "fuzz/")):
            continue
        is_test = bool(TESTS.search(rel))
        if opts.scope == "product" and is_test:
            continue
        if opts.scope == "tests" and not is_test:
            continue
        if opts.filter and not re.search(opts.filter, rel):
            continue
        seen.add(rel)
        entries.append((rel, e))
    if not entries:
        print("check_tidy: no files to check", file=sys.stderr)
        return 2

    first = entries[0][1]
    compiler = first["arguments"][0] if "arguments" in first else shlex.split(first["command"])[0]
    extra = cross_args(compiler) if "mingw" in os.path.basename(compiler) else []

    if opts.cache:
        try:
            os.makedirs(opts.cache, exist_ok=True)
        except OSError as err:
            print(f"check_tidy: no cache ({err}); every file is checked", file=sys.stderr)
            opts.cache = ""

    version = subprocess.run([tidy, "--version"], capture_output=True, text=True).stdout
    with open(os.path.join(root, ".clang-tidy"), "rb") as f:
        config = f.read()

    def file_hash(path):
        with open(path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()

    def manifest_of(rel, e):
        args = clang_command(e, extra)
        h = hashlib.sha256()
        # Paths inside the tree as relative ones, so that clones and worktrees share results.
        for part in (version, config.decode(), "\0".join(args).replace(root, "<root>"), rel):
            h.update(hashlib.sha256(part.encode()).digest())
        key = h.hexdigest()
        return args, os.path.join(opts.cache, key[:2], key + ".json")

    def known_clean(manifest):
        try:
            with open(manifest) as f:
                deps = json.load(f)
            return all(file_hash(os.path.join(root, p)) == want for p, want in deps.items())
        except (OSError, ValueError):
            return False

    def remember_clean(manifest, args, e):
        dep = subprocess.run([clang] + args + ["-M", "-MF", "-", e["file"]], cwd=e["directory"],
                             capture_output=True, text=True)
        if dep.returncode != 0:
            return
        paths = dep.stdout.replace("\\\n", " ").split(":", 1)[1].split()
        deps = {}
        for p in paths:
            p = os.path.realpath(os.path.join(e["directory"], p))
            rel_dep = os.path.relpath(p, root)
            deps[p if rel_dep.startswith("..") else rel_dep] = file_hash(p)
        os.makedirs(os.path.dirname(manifest), exist_ok=True)
        tmp = f"{manifest}.{os.getpid()}.{threading.get_ident()}"
        with open(tmp, "w") as f:
            json.dump(deps, f)
        os.replace(tmp, manifest)

    def check(rel, e):
        args, manifest = manifest_of(rel, e) if opts.cache else (None, None)
        if manifest and known_clean(manifest):
            return rel, True, []
        cmd = [tidy, "-p", opts.build, "--quiet"] + [f"--extra-arg={a}" for a in extra] + [
            os.path.join(root, rel)]
        run = subprocess.run(cmd, cwd=root, capture_output=True, text=True)
        lines = COLOUR.sub("", run.stdout + run.stderr).splitlines()
        found = [l for l in lines if FINDING.match(l)]
        if run.returncode == 0 and not found:
            if manifest:
                remember_clean(manifest, args, e)
            return rel, False, []
        return rel, False, found or [f"{rel}: clang-tidy failed:"] + lines[-20:]

    start = time.time()
    findings, cached = set(), 0
    with concurrent.futures.ThreadPoolExecutor(max(1, opts.jobs)) as pool:
        for rel, hit, found in pool.map(lambda p: check(*p), entries):
            cached += hit
            findings.update(found)
    took = int(time.time() - start)
    if findings:
        for line in sorted(findings):
            print(line, file=sys.stderr)
        print(f"check_tidy: {sum(1 for l in findings if FINDING.match(l))} findings "
              f"({len(entries)} files, {cached} known clean, {took} s)", file=sys.stderr)
        return 1
    print(f"check_tidy: clean, {len(entries)} files ({cached} known clean) in {took} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
