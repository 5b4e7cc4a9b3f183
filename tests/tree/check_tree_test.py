"""The tree checks fail on a small repository that breaks each rule and pass on one that keeps them."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = sys.argv.pop(1)


def make_repo(files):
    root = tempfile.mkdtemp()
    for path, text in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as out:
            out.write(text)
    subprocess.run(["git", "init", "-q", root], check=True)
    subprocess.run(["git", "-C", root, "add", "."], check=True)
    return root


def run(root, check):
    return subprocess.run([sys.executable, CHECKER, root, check], capture_output=True, text=True)


class TreeChecks(unittest.TestCase):
    def test_includes(self):
        cases = [
            ('#include "plates/tracker.h"\n', 0),
            ('#include "../gpu/x.h"\n', 1),
            ('#include "plates/../gpu/x.h"\n', 1),
            ('  #  include "a/..//b.h"\n', 1),
            ("#include <vector>\n", 0),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                root = make_repo({"platecore/plates/a.cpp": line})
                self.assertEqual(run(root, "includes").returncode, expected)

    def test_readme_maps(self):
        files = {"lib/src/engine.cpp": "", "lib/include/lib/engine.h": "", ".gitignore": "/lib/work/\n"}
        cases = [
            ("| `src/engine.*` | the engine |\n", 0),
            ("| `lib/engine.h` | its header, by include path |\n", 0),
            ("| `src/gone.cpp` | removed |\n", 1),
            ("- `src/gone.cpp`: removed\n", 1),
            ("A run writes `out/result.txt`.\n", 0),
            ("| `work/nets` | what a run writes (ignored) |\n", 0),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                root = make_repo(dict(files, **{"lib/README.md": line}))
                result = run(root, "readme-maps")
                self.assertEqual(result.returncode, expected, result.stdout)


if __name__ == "__main__":
    unittest.main()
