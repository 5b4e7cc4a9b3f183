#!/usr/bin/python3
"""Checks that training never reaches the evaluation modules: the import graph of the training entry points
(lpr.train, lpr.recipes, lpr.data, car.train), imports inside functions included, read from the sources without
importing them (no torch, no OpenCV).

    training_imports.py
"""
import ast
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MODELS = os.path.normpath(os.path.join(HERE, "..", "..", "models"))
ENTRY_POINTS = ["lpr.train", "lpr.recipes", "lpr.data", "car.train"]
# The held-out look, its phone photographs and the figures: evaluation only.
EVALUATION = ["lpr.heldout", "lpr.photos", "lpr.evaluate", "car.evaluate"]


def source(module):
    """The file of a module under models/, or None for one from elsewhere (numpy, torch, the standard library)."""
    base = os.path.join(MODELS, *module.split("."))
    for path in (base + ".py", os.path.join(base, "__init__.py")):
        if os.path.isfile(path):
            return path
    return None


def imports(module):
    """The modules under models/ that a module imports anywhere in its source, its packages' __init__ included."""
    path = source(module)
    package = module if path.endswith("__init__.py") else module.rpartition(".")[0]
    found = set()
    parts = module.split(".")
    for k in range(1, len(parts)):
        found.add(".".join(parts[:k]))
    for node in ast.walk(ast.parse(open(path).read(), path)):
        if isinstance(node, ast.Import):
            found.update(alias.name for alias in node.names)
        elif isinstance(node, ast.ImportFrom):
            if node.level:
                base = package.split(".")[:len(package.split(".")) - node.level + 1] if package else []
                base = ".".join(base + ([node.module] if node.module else []))
            else:
                base = node.module
            found.add(base)
            found.update("%s.%s" % (base, alias.name) for alias in node.names)
    return {m for m in found if m and m != module and source(m)}


def reached(entry_points):
    """Every module under models/ that the entry points reach, with the module that first imported it."""
    parent = {m: None for m in entry_points}
    todo = list(entry_points)
    while todo:
        module = todo.pop()
        for m in sorted(imports(module)):
            if m not in parent:
                parent[m] = module
                todo.append(m)
    return parent


def chain(parent, module):
    out = [module]
    while parent[out[-1]] is not None:
        out.append(parent[out[-1]])
    return " <- ".join(out)


def main():
    problems = ["%s: no such module under models/" % m for m in ENTRY_POINTS + EVALUATION if not source(m)]
    if problems:
        print("\n".join(problems))
        return 1
    parent = reached(ENTRY_POINTS)
    # the walk has to see the renderer and the samples to mean anything
    for m in ("lpr.plates", "lpr.render", "lpr.hard_scenes", "lpr.phone_look", "car.scenes"):
        if m not in parent:
            problems.append("%s: not reached from %s; the walk misses imports" % (m, ", ".join(ENTRY_POINTS)))
    for m in EVALUATION:
        if m in parent:
            problems.append("training reaches the evaluation module %s: %s" % (m, chain(parent, m)))
    for p in problems:
        print(p)
    print("%d modules reached from %s, %d problems" % (len(parent), ", ".join(ENTRY_POINTS), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
