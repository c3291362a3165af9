#!/usr/bin/python3
"""Runs clang's front end over every translation unit of a build.

Reads the build's compile_commands.json and checks each unit with
`clang++ -fsyntax-only` (`clang` for C), in parallel, with the build's own
defines, include paths and language flags. Warnings are off: only what clang
rejects fails the check. This catches a construct that only GCC accepts at a
small part of the cost of a clang build (no optimisation, no code generation).
"""

import argparse
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import time

# Options that only concern outputs, dependency files or code generation.
DROP_WITH_VALUE = {"-o", "-MF", "-MT", "-MQ"}
DROP = {"-c", "-MD", "-MMD", "-pipe"}
DROP_PREFIXES = ("-O", "-g", "-fdiagnostics-color", "-flto")
LAUNCHERS = {"ccache", "sccache", "distcc"}


def clang_command(entry, clang, clangxx):
    argv = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    while argv and os.path.basename(argv[0]) in LAUNCHERS:
        argv = argv[1:]
    is_c = entry["file"].endswith(".c")
    out = [clang if is_c else clangxx]
    args = iter(argv[1:])
    for arg in args:
        if arg in DROP_WITH_VALUE:
            next(args, None)
        elif arg in DROP or arg.startswith(DROP_PREFIXES):
            continue
        else:
            out.append(arg)
    return out + ["-O0", "-w", "-fsyntax-only"]


def check(entry, clang, clangxx):
    cmd = clang_command(entry, clang, clangxx)
    proc = subprocess.run(cmd, cwd=entry["directory"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)
    return entry["file"], proc.returncode, proc.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("compile_commands", help="path of compile_commands.json")
    parser.add_argument("--clang", default="clang")
    parser.add_argument("--clangxx", default="clang++")
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    args = parser.parse_args()

    with open(args.compile_commands, encoding="utf-8") as f:
        entries = json.load(f)
    # Every command, so a file two targets build with different flags is checked both ways.
    units = entries
    if not units:
        print("no translation units in", args.compile_commands)
        return 1

    start = time.monotonic()
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for path, code, output in pool.map(lambda e: check(e, args.clang, args.clangxx), units):
            if code != 0:
                failed.append(path)
                sys.stdout.write(f"--- clang rejects {path}:\n{output}\n")
                sys.stdout.flush()
    elapsed = time.monotonic() - start
    print(f"{len(units)} translation units, {len(failed)} rejected by clang, "
          f"{elapsed:.0f} s with {args.jobs} jobs")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
