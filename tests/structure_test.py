#!/usr/bin/env python3
"""The structure the architecture page describes still holds.

1. Every name docs/ARCHITECTURE.md puts in backticks exists: a path (with a "/") in the
   tree, a file name somewhere in it, an identifier as a word in the code.
2. No library includes a header of a library after it in the library order
   (ZR_ALL_LIBRARIES in the top CMakeLists.txt).

Usage: structure_test.py REPOSITORY_ROOT
"""
import glob
import os
import re
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
code_dirs = ["src", "apps", "tests", "bench", "fuzz", "cmake", "scripts", "tools", "resources"]
failures = []


def code_files():
    for top in code_dirs:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                yield os.path.join(folder, name)
    yield os.path.join(root, "CMakeLists.txt")


def check_document():
    text = open(os.path.join(root, "docs", "ARCHITECTURE.md"), encoding="utf-8").read()
    text = re.sub(r"```.*?```", "", text, flags=re.S)  # examples are code, not names
    names = set(re.findall(r"`([^`\n]+)`", text))
    words, file_names, texts = set(), set(), []
    for path in code_files():
        file_names.add(os.path.basename(path))
        try:
            texts.append(open(path, encoding="utf-8", errors="ignore").read())
        except OSError:
            continue
        words.update(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", texts[-1]))
    for name in sorted(names):
        name = name.strip()
        if " " in name or "<" in name or name.startswith("."):
            continue  # a command line, a pattern or an extension
        bare = name.lstrip("$").removesuffix("()")
        if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_:]*|[^/]*\.[A-Za-z0-9]+|.*/.*", bare):
            # an option or a scenario word: said somewhere in the code
            if not any(bare in text for text in texts):
                failures.append(f"docs/ARCHITECTURE.md names `{name}`, which no code mentions")
        elif "/" in bare:
            if not glob.glob(os.path.join(root, bare)):
                failures.append(f"docs/ARCHITECTURE.md names `{name}`, which is not in the tree")
        elif "." in bare:
            if bare not in file_names:
                failures.append(f"docs/ARCHITECTURE.md names the file `{name}`, which is nowhere in the tree")
        elif bare.split("::")[-1] not in words:
            failures.append(f"docs/ARCHITECTURE.md names `{name}`, which no code mentions")


def check_library_order():
    top = open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8").read()
    order = re.search(r"set\(ZR_ALL_LIBRARIES ([^)]*)\)", top).group(1).split()
    include = re.compile(r'#include\s+"([a-z]+)/[^"]+"')
    for lib in order:
        for folder, _, names in os.walk(os.path.join(root, "src", lib)):
            for name in names:
                path = os.path.join(folder, name)
                for number, line in enumerate(open(path, encoding="utf-8", errors="ignore"), 1):
                    m = include.match(line.strip())
                    if m and m.group(1) in order and order.index(m.group(1)) > order.index(lib):
                        failures.append(f"{os.path.relpath(path, root)}:{number} includes {m.group(1)}/, "
                                        f"which comes after {lib} in the library order")


check_document()
check_library_order()
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
