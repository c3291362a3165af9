#!/usr/bin/python3
"""Runs clang's front end over every translation unit of a build.

Reads the build's compile_commands.json and checks each unit with
`clang++ -fsyntax-only` (`clang` for C), in parallel, with the build's own
defines, include paths and language flags. Warnings are off: only what clang
rejects fails the check. This catches a construct that only GCC accepts at a
small part of the cost of a clang build (no optimisation, no code generation).

Most of a unit's front-end time goes to the same system headers (the standard
library, GoogleTest, Boost, Qt). So the units are grouped by their flags, and
each group's system headers, as its sources include them, are parsed once into
a precompiled header that the group's units start from. A unit the shortcut
rejects is checked again without it, so only what clang itself rejects fails;
a group whose precompiled header does not build is checked without one.
"""

import argparse
import collections
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import threading
import time

# Options that only concern outputs, dependency files or code generation.
DROP_WITH_VALUE = {"-o", "-MF", "-MT", "-MQ"}
DROP = {"-c", "-MD", "-MMD", "-pipe", "-fPIC", "-fPIE", "-fpic", "-fpie", "-fschedule-insns", "-fsched-pressure"}
DROP_PREFIXES = ("-O", "-g", "-fdiagnostics-color", "-flto", "-W")
LAUNCHERS = {"ccache", "sccache", "distcc"}
# The build's precompiled header (CMake's cmake_pch.hxx, beside a GCC .gch that
# clang would try to load): each unit is checked from its own includes.
PCH_HEADER = "cmake_pch.hxx"
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def clang_command(entry, clang, clangxx):
    """The unit's compile command as a clang front-end run, without the source file."""
    argv = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    while argv and os.path.basename(argv[0]) in LAUNCHERS:
        argv = argv[1:]
    source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    is_c = entry["file"].endswith(".c")
    out = [clang if is_c else clangxx]
    args = iter(argv[1:])
    for arg in args:
        if arg in DROP_WITH_VALUE:
            next(args, None)
        elif arg == "-include":
            header = next(args, "")
            if os.path.basename(header) != PCH_HEADER:
                out += [arg, header]
        elif arg in DROP or arg.startswith(DROP_PREFIXES):
            continue
        elif os.path.normpath(os.path.join(entry["directory"], arg)) == source:
            continue
        else:
            out.append(arg)
    return out + ["-O0", "-w"]


def project_dirs(flags, directory):
    """The directories named by -I (not -isystem): where the project's own headers are."""
    dirs = []
    args = iter(flags)
    for arg in args:
        if arg == "-I":
            arg = "-I" + next(args, "")
        if arg.startswith("-I") and len(arg) > 2:
            dirs.append(os.path.join(directory, arg[2:]))
    return dirs


def resolve(name, quoted, including_dir, dirs):
    for d in ([including_dir] if quoted else []) + dirs:
        path = os.path.normpath(os.path.join(d, name))
        if os.path.isfile(path):
            return path
    return None


def common_includes(sources, dirs, min_units):
    """What the group's precompiled header includes: every system header its
    sources reach through the project's headers (as text, so over every #if
    branch), then the project headers that at least min_units sources include
    themselves, each list most used first."""
    system = collections.Counter()
    project = collections.Counter()
    reached = {}  # project header -> the system headers it reaches

    def scan(path, seen):
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            return
        for quote, name in INCLUDE_RE.findall(text):
            found = resolve(name, quote == '"', os.path.dirname(path), dirs)
            if found is None:
                if quote == "<":
                    seen.add(name)
            elif found not in seen:
                seen.add(found)
                scan(found, seen)

    for path in sources:
        seen = set()
        scan(path, seen)
        for item in seen:
            if os.path.isabs(item):
                continue
            system[item] += 1
        with open(path, encoding="utf-8", errors="replace") as f:
            direct = INCLUDE_RE.findall(f.read())
        for quote, name in set(direct):
            found = resolve(name, quote == '"', os.path.dirname(path), dirs)
            if found and not name.endswith(".cpp"):
                project[found] += 1
    return ([f"<{name}>" for name, _ in system.most_common()],
            [f'"{path}"' for path, n in project.most_common() if n >= min_units])


PCH_ATTEMPTS = 5


def first_error_line(output, header):
    """The line of the generated header through which clang's first error came."""
    match = re.search(r"(?:In file included from |^)" + re.escape(header) + r":(\d+)", output, re.MULTILINE)
    return int(match.group(1)) if match else None


def bad_header(header, line):
    with open(header, encoding="utf-8") as f:
        text = f.read().splitlines()[line - 1]
    return text.split(None, 1)[1] if text.startswith("#include") else None


def newest_first(units, root):
    """units ordered by the last commit that touched the source or a project
    header it includes itself, uncommitted changes first: a construct only GCC
    takes comes with new code."""
    when = {}
    try:
        log = subprocess.run(["git", "-C", root, "log", "--format=%x00%ct", "--name-only"], check=True,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
        dirty = subprocess.run(["git", "-C", root, "status", "--porcelain", "--no-renames"], check=True,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return units
    stamp = 0
    for line in log.splitlines():
        if line.startswith("\0"):
            stamp = int(line[1:])
        elif line:
            when.setdefault(os.path.join(root, line), stamp)
    for line in dirty.splitlines():
        when[os.path.join(root, line[3:])] = float("inf")

    def key(unit):
        group, source = unit
        newest = when.get(source, 0)
        try:
            with open(source, encoding="utf-8", errors="replace") as f:
                direct = INCLUDE_RE.findall(f.read())
        except OSError:
            direct = []
        dirs = project_dirs(group.flags, group.directory)
        for quote, name in direct:
            found = resolve(name, quote == '"', os.path.dirname(source), dirs)
            if found:
                newest = max(newest, when.get(found, 0))
        return -newest

    return sorted(units, key=key)


def run(cmd, cwd):
    proc = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return proc.returncode, proc.stdout


class Group:
    """Units that share one set of flags, and the precompiled header they start from."""

    def __init__(self, flags, directory):
        self.flags = flags
        self.directory = directory
        self.sources = []
        self.pch = None
        self.tried = False
        self.lock = threading.Lock()

    def build_pch(self, workdir):
        if self.flags[0].endswith("clang") or len(self.sources) < 2:
            return  # C units are few and cheap
        system, project = common_includes(self.sources, project_dirs(self.flags, self.directory), 2)
        # The project's headers first, as a unit includes its own header first.
        # A header that does not go with the others (two test helpers that
        # define one name, a macro of a system header that a project header
        # uses as a name) is dropped and the rest built again.
        headers = project + system
        key = hashlib.sha256("\0".join(self.flags + [self.directory]).encode()).hexdigest()[:16]
        header = os.path.join(workdir, key + ".h")
        pch = header + ".pch"
        for _ in range(PCH_ATTEMPTS):
            if not headers:
                return
            with open(header, "w", encoding="utf-8") as f:
                for name in headers:
                    if name.startswith("<"):
                        f.write(f"#if __has_include({name})\n#include {name}\n#endif\n")
                    else:
                        f.write(f"#include {name}\n")
            code, output = run(self.flags + ["-fpch-instantiate-templates", "-x", "c++-header", header, "-o", pch],
                               self.directory)
            if code == 0:
                self.pch = pch
                return
            if os.environ.get("CLANG_SYNTAX_DEBUG"):
                sys.stderr.write(f"--- precompiled header failed: {header}\n{output[:3000]}\n")
            bad = first_error_line(output, header)
            if bad is None:
                return
            headers = [h for h in headers if h != bad_header(header, bad)]


def check(group, source):
    cmd = group.flags + ["-fsyntax-only", source]
    if group.pch:
        code, output = run(cmd[:-1] + ["-include-pch", group.pch, source], group.directory)
        if code == 0:
            return source, 0, output
        if os.environ.get("CLANG_SYNTAX_DEBUG"):
            sys.stderr.write(f"--- rechecked without the precompiled header: {source}\n{output[:2000]}\n")
    code, output = run(cmd, group.directory)
    return source, code, output


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("compile_commands", help="path of compile_commands.json")
    parser.add_argument("--clang", default="clang")
    parser.add_argument("--clangxx", default="clang++")
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--no-pch", action="store_true", help="check every unit from scratch")
    parser.add_argument("--budget", type=float, default=0,
                        help="seconds after which no further unit is started (0: no limit); the units "
                             "are then checked newest first, by the git history of the source tree")
    parser.add_argument("--source-dir", default=os.path.dirname(os.path.dirname(os.path.dirname(
                        os.path.abspath(__file__)))), help="the git tree whose history orders the units")
    args = parser.parse_args()

    with open(args.compile_commands, encoding="utf-8") as f:
        entries = json.load(f)
    if not entries:
        print("no translation units in", args.compile_commands)
        return 1
    # Every command, so a file two targets build with different flags is checked both ways.
    groups = {}
    for entry in entries:
        flags = clang_command(entry, args.clang, args.clangxx)
        group = groups.setdefault((tuple(flags), entry["directory"]), Group(flags, entry["directory"]))
        group.sources.append(os.path.normpath(os.path.join(entry["directory"], entry["file"])))

    # Stopped (a test time-out): finish the running units, then remove the work directory.
    stopping = threading.Event()

    def stop(signum, frame):
        stopping.set()
        raise SystemExit(1)

    signal.signal(signal.SIGTERM, stop)
    start = time.monotonic()
    failed = []
    jobs = max(1, args.jobs)
    with tempfile.TemporaryDirectory(prefix="zelno_clang_syntax_") as workdir, \
            concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        units = [(g, s) for g in groups.values() for s in g.sources]
        if args.budget:
            units = newest_first(units, args.source_dir)
        pending = iter(units)
        lock = threading.Lock()
        pch_time = [0.0]
        results = []

        def worker():
            while True:
                with lock:
                    if stopping.is_set() or (args.budget and time.monotonic() - start > args.budget):
                        return
                    unit = next(pending, None)
                if unit is None:
                    return
                # A group's precompiled header is built when its first unit
                # comes up, so the first units do not wait for every group's.
                group = unit[0]
                with group.lock:
                    if not group.tried and not args.no_pch:
                        built = time.monotonic()
                        group.build_pch(workdir)
                        with lock:
                            pch_time[0] += time.monotonic() - built
                    group.tried = True
                path, code, output = check(*unit)
                results.append(path)
                if code != 0:
                    with lock:
                        failed.append(path)
                        sys.stdout.write(f"--- clang rejects {path}:\n{output}\n")
                        sys.stdout.flush()

        for f in [pool.submit(worker) for _ in range(jobs)]:
            f.result()
        with_pch = sum(len(g.sources) for g in groups.values() if g.pch)
    elapsed = time.monotonic() - start
    print(f"{len(results)} of {len(units)} translation units checked ({with_pch} have one of "
          f"{sum(1 for g in groups.values() if g.pch)} precompiled headers, built in {pch_time[0]:.0f} CPU-s), "
          f"{len(failed)} rejected by clang, {elapsed:.0f} s with {jobs} jobs")
    if len(results) < len(units):
        print(f"not checked within the {args.budget:.0f} s budget: the {len(units) - len(results)} units "
              "least recently changed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
