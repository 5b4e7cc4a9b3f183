#!/usr/bin/env python3
"""Checks of the source tree that the compiler cannot make.

  readme-maps   every file or folder that a README's table names in backticks exists
  includes      no quoted include climbs with '..' (it would reach past the floors' include roots)

Usage: check_tree.py ROOT CHECK...
"""
import fnmatch
import os
import re
import subprocess
import sys

SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc", ".cu", ".cuh")
# A backticked word that names a place in the tree: a path with a folder, or a file with a known ending.
PATH_ENDINGS = SOURCE_ENDINGS + (".py", ".sh", ".md", ".cmake", ".txt", ".json", ".tsv", ".sha256")
PLACEHOLDERS = {"NAME", "OUT", "DIR", "FILE"}
BACKTICKED = re.compile(r"`([^`\s]+)`")
MAP_LINE = re.compile(r"^\s*(\||[-*] |\d+\. )")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]*)"')


def tracked_files(root):
    out = subprocess.run(["git", "-C", root, "ls-files"], check=True, capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if line]


def names_a_path(word):
    if any(c in word for c in "<>{}()$=,;:\"'") or word.startswith(("-", "/", "~", "http")):
        return False
    if word.startswith(("build", "../", "./")) or os.path.basename(word).startswith("."):
        return False  # the build tree, run-time folders and bare endings
    if PLACEHOLDERS & set(re.split(r"[/.]", word)):
        return False
    stem = word.rstrip("/")
    if "/" in stem:
        return True
    return stem.endswith(PATH_ENDINGS)


def exists(base, word, places):
    """True when a tracked file or folder below the README's folder (or the root) ends with the word;
    a map may name a header by its include path or a file by its name alone."""
    word = os.path.normpath(word.rstrip("/"))
    for start in (base, ""):
        prefix = start + "/" if start else ""
        for pattern in (prefix + word, prefix + "*/" + word):
            if fnmatch.filter(places, pattern):
                return True
    return False


def ignored(root, base, word):
    """True when git ignores the place the word names: a run's output, not part of the tree."""
    paths = [os.path.normpath(os.path.join(base, word)), os.path.normpath(word)]
    result = subprocess.run(["git", "-C", root, "check-ignore", "--no-index", *paths], capture_output=True)
    return result.returncode == 0


def check_readme_maps(root, files):
    folders = set()
    for f in files:
        parent = os.path.dirname(f)
        while parent:
            folders.add(parent)
            parent = os.path.dirname(parent)
    places = sorted(folders) + files
    problems = []
    for readme in files:
        if os.path.basename(readme) != "README.md":
            continue
        base = os.path.dirname(readme)
        with open(os.path.join(root, readme), encoding="utf-8") as text:
            for number, line in enumerate(text, 1):
                if not MAP_LINE.match(line):
                    continue  # maps are tables and lists; prose may name files that a run writes
                for word in BACKTICKED.findall(line):
                    if names_a_path(word) and not exists(base, word, places) and not ignored(root, base, word):
                        problems.append(f"{readme}:{number}: names `{word}`, which is not in the tree")
    return problems


def check_includes(root, files):
    problems = []
    for path in files:
        if not path.endswith(SOURCE_ENDINGS):
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if match and ".." in match.group(1).split("/"):
                    problems.append(f'{path}:{number}: include "{match.group(1)}" climbs with ".."')
    return problems


CHECKS = {"readme-maps": check_readme_maps, "includes": check_includes}


def main(argv):
    if len(argv) < 3 or any(name not in CHECKS for name in argv[2:]):
        print(__doc__, file=sys.stderr)
        return 2
    root = argv[1]
    files = tracked_files(root)
    files = [f for f in files if os.path.exists(os.path.join(root, f))]
    problems = []
    for name in argv[2:]:
        problems += CHECKS[name](root, files)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
