#!/usr/bin/python3
"""Prints the CTest "-I" list of the tests of a build tree that test what the
last build built, so that a tree built for some targets only runs the tests of
those (a test of a program that was not built fails, and one of a program left
from an earlier build tests old code).

    scripts/built_tests.py [--exclude-label REGEX] <build dir> <ctest -R regex or ""> [<target>...]

Without targets everything was built and every test is listed. A test's
programs are the executables of the tree named in its command (the test binary,
the zelnod a functional test is given, ...); with targets it is listed when it
names at least one and each is a target given or something one of them needs (so
a test of no program, a lint or the test framework's self-test, is not). The numbers count within the tests that match the regex, as ctest
counts them when given both -R and -I (and -LE, which --exclude-label passes on:
ctest numbers what is left after both). Prints nothing when no test is left."""

import json
import os
import re
import subprocess
import sys


def ninja(build_dir, *args):
    return subprocess.run(["ninja", "-C", build_dir, *args], check=True, capture_output=True, text=True).stdout


def built_programs(build_dir, targets):
    """The executables the build of targets made (all of them without targets)."""
    by_target = {}
    for line in ninja(build_dir, "-t", "targets", "all").splitlines():
        path, _, rule = line.rpartition(": ")
        found = re.fullmatch(r"C(?:XX)?_EXECUTABLE_LINKER__(.+)_[^_]+", rule)
        if found:
            by_target[found.group(1)] = os.path.normpath(os.path.join(build_dir, path))
    if not targets:
        return set(by_target.values())
    programs = {by_target[t] for t in targets if t in by_target}
    for line in ninja(build_dir, "-t", "inputs", *targets).splitlines():
        path = os.path.normpath(os.path.join(build_dir, line))
        if path in by_target.values():
            programs.add(path)
    return programs


def main(argv):
    argv = list(argv)
    exclude_label = ""
    if len(argv) > 2 and argv[1] == "--exclude-label":
        exclude_label = argv[2]
        del argv[1:3]
    build_dir = os.path.abspath(argv[1])
    regex = argv[2] if len(argv) > 2 else ""
    targets = argv[3:]
    query = ["ctest", "--show-only=json-v1"] + (["-R", regex] if regex else []) + \
        (["-LE", exclude_label] if exclude_label else [])
    tests = json.loads(subprocess.run(query, cwd=build_dir, check=True, capture_output=True, text=True).stdout)["tests"]
    every_program = built_programs(build_dir, [])
    built = built_programs(build_dir, targets)

    selected = []
    for number, test in enumerate(tests, start=1):
        command = test.get("command") or []
        if not command or test["name"].endswith("_NOT_BUILT"):
            continue  # the stand-in CMake lists for a unit test binary that is not there
        used = {os.path.normpath(a) for a in command if os.path.isabs(a)} & every_program
        if targets and not used:
            continue
        if used <= built and all(os.path.exists(p) for p in used):
            selected.append(number)
    if selected:
        print("0,0,0," + ",".join(map(str, selected)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
