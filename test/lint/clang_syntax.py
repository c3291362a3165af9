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

A unit clang accepted is remembered outside the tree (as ccache remembers
objects), under a key of everything the verdict rests on: clang's version, the
unit's flags, and the contents of its source and of every header it reads (the
build's dependency record, and the project headers its text reaches over every
#if branch). An unchanged unit is then not checked again, so the budget goes
to the changed ones and a run reaches the units a cold one has no time for.
"""

import argparse
import collections
import concurrent.futures
import functools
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
    return tuple(dirs)


@functools.lru_cache(maxsize=None)
def direct_includes(path):
    """The (quote, name) pairs of path's #include lines; () when unreadable."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return tuple(INCLUDE_RE.findall(f.read()))
    except OSError:
        return ()


@functools.lru_cache(maxsize=None)
def resolve(name, quoted, including_dir, dirs):
    for d in ((including_dir,) if quoted else ()) + dirs:
        path = os.path.normpath(os.path.join(d, name))
        if os.path.isfile(path):
            return path
    return None


def reached_includes(path, dirs):
    """Every header path reaches, read as text (so over every #if branch): the
    project's headers as paths, system headers by their include names."""
    seen = set()

    def scan(path):
        for quote, name in direct_includes(path):
            found = resolve(name, quote == '"', os.path.dirname(path), dirs)
            if found is None:
                if quote == "<":
                    seen.add(name)
            elif found not in seen:
                seen.add(found)
                scan(found)

    scan(path)
    return seen


def common_includes(sources, dirs, min_units):
    """What the group's precompiled header includes: every system header its
    sources reach through the project's headers, then the project headers that
    at least min_units sources include themselves, each list most used first."""
    system = collections.Counter()
    project = collections.Counter()
    for path in sources:
        for item in reached_includes(path, dirs):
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


CACHE_DAYS = 30  # an entry no run used for this long is removed


class VerdictCache:
    """The keys of units clang accepted. A key covers every input of the
    verdict; a unit whose inputs cannot all be named (no dependency record in
    the build) gets no key and is always checked."""

    def __init__(self, directory, build_dir, roots, ninja="ninja"):
        self.directory = directory
        self.roots = sorted({os.path.realpath(r) for r in roots}, key=len, reverse=True)
        self.deps = self._ninja_deps(ninja, build_dir)
        self.build_dir = build_dir
        self.hashes = {}
        self.versions = {}
        self.lock = threading.Lock()
        os.makedirs(directory, mode=0o700, exist_ok=True)

    @staticmethod
    def _ninja_deps(ninja, build_dir):
        """object -> the files its compile read, as the build recorded them."""
        try:
            out = subprocess.run([ninja, "-C", build_dir, "-t", "deps"], check=True, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True).stdout
        except (OSError, subprocess.CalledProcessError):
            return {}
        deps, current = {}, None
        for line in out.splitlines():
            if line.startswith("    "):
                if current is not None:
                    current.append(os.path.normpath(os.path.join(build_dir, line.strip())))
            elif line:
                name, _, state = line.partition(": #deps")
                current = [] if state.rstrip().endswith("(VALID)") else None
                if current is not None:
                    deps[os.path.normpath(os.path.join(build_dir, name))] = current
        return deps

    def _portable(self, text):
        for i, root in enumerate(self.roots):
            text = text.replace(root, f"<root{i}>")
        return text

    def _hash(self, path):
        with self.lock:
            known = self.hashes.get(path)
        if known is None:
            try:
                with open(path, "rb") as f:
                    known = hashlib.sha256(f.read()).hexdigest()
            except OSError:
                known = ""
            with self.lock:
                self.hashes[path] = known
        return known

    def _version(self, compiler):
        with self.lock:
            known = self.versions.get(compiler)
        if known is None:
            known = run([compiler, "--version"], None)[1]
            with self.lock:
                self.versions[compiler] = known
        return known

    def key(self, group, source):
        obj = group.objects.get(source)
        read = self.deps.get(obj) if obj else None
        if not read:
            return None
        files = set(read) | {p for p in reached_includes(source, project_dirs(group.flags, group.directory))
                             if os.path.isabs(p)}
        files.add(source)
        digest = hashlib.sha256()
        for part in [self._version(group.flags[0]), *group.flags, group.directory, source]:
            digest.update(self._portable(part).encode() + b"\0")
        # Ordered by the names the key holds, which do not depend on where the tree is.
        for name, path in sorted((self._portable(os.path.realpath(p)), p) for p in files):
            content = self._hash(path)
            if not content:
                return None
            digest.update(f"{name}={content}\0".encode())
        return digest.hexdigest()

    def accepted(self, key):
        path = os.path.join(self.directory, key)
        try:
            os.utime(path)
            return True
        except OSError:
            return False

    def remember(self, key):
        path = os.path.join(self.directory, key)
        try:
            with open(path + ".tmp", "w", encoding="utf-8"):
                pass
            os.replace(path + ".tmp", path)
        except OSError:
            pass  # a cache that cannot be written only costs time

    def prune(self):
        horizon = time.time() - CACHE_DAYS * 86400
        try:
            names = os.listdir(self.directory)
        except OSError:
            return
        for name in names:
            path = os.path.join(self.directory, name)
            try:
                if os.stat(path).st_mtime < horizon:
                    os.remove(path)
            except OSError:
                pass


def object_of(entry):
    """The object file a compile command writes, relative to the build directory."""
    argv = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    for i, arg in enumerate(argv[:-1]):
        if arg == "-o":
            return os.path.normpath(os.path.join(entry["directory"], argv[i + 1]))
    return None


class Group:
    """Units that share one set of flags, and the precompiled header they start from."""

    def __init__(self, flags, directory):
        self.flags = flags
        self.directory = directory
        self.sources = []
        self.objects = {}  # source -> its object file (absolute)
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
    parser.add_argument("--cache", default=os.environ.get("ZELNO_CLANG_SYNTAX_CACHE") or os.path.join(
                        os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "zelno-clang-syntax"),
                        help="where accepted units are remembered ('off': check every unit); "
                             "default $ZELNO_CLANG_SYNTAX_CACHE, else ~/.cache/zelno-clang-syntax")
    parser.add_argument("--ninja", default="ninja", help="the build's ninja, which keeps what each unit read")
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
        if "arguments" not in entry:
            entry["arguments"] = shlex.split(entry["command"])
        flags = clang_command(entry, args.clang, args.clangxx)
        group = groups.setdefault((tuple(flags), entry["directory"]), Group(flags, entry["directory"]))
        source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        group.sources.append(source)
        group.objects[source] = object_of(entry)
    build_dir = os.path.dirname(os.path.abspath(args.compile_commands))
    cache = None if args.cache == "off" else VerdictCache(args.cache, build_dir, [args.source_dir, build_dir],
                                                                 args.ninja)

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
        remembered = [0]

        def worker():
            while True:
                with lock:
                    if stopping.is_set() or (args.budget and time.monotonic() - start > args.budget):
                        return
                    unit = next(pending, None)
                if unit is None:
                    return
                key = cache.key(*unit) if cache else None
                if key and cache.accepted(key):
                    with lock:
                        results.append(unit[1])
                        remembered[0] += 1
                    continue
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
                if code == 0 and key:
                    cache.remember(key)
                if code != 0:
                    with lock:
                        failed.append(path)
                        sys.stdout.write(f"--- clang rejects {path}:\n{output}\n")
                        sys.stdout.flush()

        for f in [pool.submit(worker) for _ in range(jobs)]:
            f.result()
        with_pch = sum(len(g.sources) for g in groups.values() if g.pch)
    if cache:
        cache.prune()
    elapsed = time.monotonic() - start
    print(f"{len(results)} of {len(units)} translation units checked ({with_pch} have one of "
          f"{sum(1 for g in groups.values() if g.pch)} precompiled headers, built in {pch_time[0]:.0f} CPU-s), "
          f"{len(failed)} rejected by clang, {elapsed:.0f} s with {jobs} jobs"
          + (f"; {remembered[0]} unchanged since clang accepted them ({args.cache})" if cache else ""))
    if len(results) < len(units):
        print(f"not checked within the {args.budget:.0f} s budget: the {len(units) - len(results)} units "
              "least recently changed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
