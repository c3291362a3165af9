#!/usr/bin/python3
"""The clang check's memory of accepted units: a unit is taken from it only
while nothing its verdict rests on changed. A two-unit project is built with
GCC through Ninja (which records what each compile read), then checked again
and again, each row changing one input; a row says which units clang had to
read again and whether the check passed.

    clang_syntax_cache_test.py CLANG_SYNTAX_PY --clang C --clangxx CXX --ninja NINJA
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

ARGS = None

BUILD_NINJA = """\
rule cxx
  command = g++ -std=c++20 -Iinclude -isystem $sys $defs -MD -MF $out.d -c $in -o $out
  depfile = $out.d
  deps = gcc
build a.o: cxx a.cpp
  defs = -DA_FLAG=1
build b.o: cxx b.cpp
  defs =
"""

FILES = {
    "include/shared.h": "#pragma once\n#include \"inner.h\"\ninline int shared() { return inner(); }\n",
    "include/inner.h": "#pragma once\ninline int inner() { return 1; }\n",
    "include/only_clang.h": "#pragma once\ninline int only_clang() { return 2; }\n",
    # b.cpp reaches only_clang.h on a branch GCC does not take, so the build's
    # record of what it read does not name it: the check's own scan must.
    "a.cpp": "#include <outside.h>\n#include \"shared.h\"\nint a() { return shared() + outside(); }\n",
    "b.cpp": "#ifdef __clang__\n#include \"only_clang.h\"\n#endif\nint b() { return 3; }\n",
}


class VerdictCacheTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="zelno_clang_cache_test_")
        self.root = self.tmp.name
        self.project = os.path.join(self.root, "project")
        self.cache = os.path.join(self.root, "cache")
        # A system header outside the tree, whose path sorts after the tree's
        # here and before it once the tree is moved.
        self.system = os.path.join(self.root, "sys")
        os.makedirs(os.path.join(self.project, "include"))
        os.makedirs(self.system)
        with open(os.path.join(self.system, "outside.h"), "w", encoding="utf-8") as f:
            f.write("#pragma once\ninline int outside() { return 4; }\n")
        for name, text in FILES.items():
            self.write(name, text)
        with open(os.path.join(self.project, "build.ninja"), "w", encoding="utf-8") as f:
            f.write(f"sys = {self.system}\n" + BUILD_NINJA)
        self.flags = {"a.cpp": "-DA_FLAG=1", "b.cpp": ""}
        self.build()

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, text):
        with open(os.path.join(self.project, name), "w", encoding="utf-8") as f:
            f.write(text)

    def build(self):
        subprocess.run([ARGS.ninja, "-C", self.project], check=True, stdout=subprocess.DEVNULL)
        entries = [{"directory": self.project, "file": src,
                    "command": f"g++ -std=c++20 -Iinclude -isystem {self.system} {flags} -c {src} -o {src[:-4]}.o"}
                   for src, flags in self.flags.items()]
        with open(os.path.join(self.project, "compile_commands.json"), "w", encoding="utf-8") as f:
            json.dump(entries, f)

    def check(self):
        """(units clang read, units taken from memory, exit code)"""
        proc = subprocess.run([sys.executable, ARGS.script, os.path.join(self.project, "compile_commands.json"),
                               "--clang", ARGS.clang, "--clangxx", ARGS.clangxx, "--ninja", ARGS.ninja,
                               "--jobs", "1", "--no-pch", "--cache", self.cache, "--source-dir", self.project],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        match = re.search(r"(\d+) of \d+ translation units checked.*; (\d+) unchanged", proc.stdout)
        self.assertIsNotNone(match, proc.stdout)
        return int(match.group(1)) - int(match.group(2)), int(match.group(2)), proc.returncode

    def test_rows(self):
        self.assertEqual(self.check(), (2, 0, 0), "a cold memory checks every unit")
        self.assertEqual(self.check(), (0, 2, 0), "nothing changed")
        rows = [
            ("a header two levels down", lambda: self.write("include/inner.h", FILES["include/inner.h"] + "// x\n"),
             (1, 1, 0)),
            ("a header only clang's branch reaches", lambda: self.write(
                "include/only_clang.h", FILES["include/only_clang.h"] + "// y\n"), (1, 1, 0)),
            ("a source", lambda: self.write("a.cpp", FILES["a.cpp"] + "// z\n"), (1, 1, 0)),
            ("a unit's flags", lambda: self.flags.update({"b.cpp": "-DB_FLAG=2"}), (1, 1, 0)),
            # A construct clang rejects is found, and stays found run after run.
            ("clang rejects a header", lambda: self.write("include/only_clang.h", "#error only GCC takes this\n"),
             (1, 1, 1)),
            ("still rejected", lambda: None, (1, 1, 1)),
            ("mended", lambda: self.write("include/only_clang.h", FILES["include/only_clang.h"]), (1, 1, 0)),
            ("the mended tree again", lambda: None, (0, 2, 0)),
        ]
        for name, change, expected in rows:
            with self.subTest(name):
                change()
                self.build()
                self.assertEqual(self.check(), expected)

    def test_moved_tree_keeps_its_memory(self):
        """Keys name the tree's own paths relative to it, so a fresh clone elsewhere hits."""
        self.assertEqual(self.check(), (2, 0, 0))
        moved = os.path.join(self.root, "zz", "project")
        os.makedirs(os.path.dirname(moved))
        os.rename(self.project, moved)
        self.project = moved
        self.build()
        self.assertEqual(self.check(), (0, 2, 0))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("script")
    parser.add_argument("--clang", required=True)
    parser.add_argument("--clangxx", required=True)
    parser.add_argument("--ninja", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
