#!/usr/bin/python3
"""Checks the recipes without training: every network of models/networks has one (the car detector's in
car/recipe.py), every stage names a face set that exists and only shares its sample maker takes, and every mixed
stage and part is well formed. Needs no torch.

    recipes_cover_networks.py
"""
import inspect
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MODELS = os.path.join(HERE, "..", "..", "models")
sys.path.insert(0, MODELS)
from car import recipe as car_recipe  # noqa: E402
from lpr import data, real, recipes  # noqa: E402


def car_recipe_rounds():
    """The car detector's rounds (car/recipe.py, torch-free)."""
    return len(getattr(car_recipe, "RECIPE", ()))


def main():
    problems = []
    shipped = sorted(f[:-5] for f in os.listdir(os.path.join(MODELS, "networks", "onnx")) if f.endswith(".onnx"))
    for name in shipped:
        if name == "car_detector":
            if car_recipe_rounds() == 0:
                problems.append("car_detector: no RECIPE in car/recipe.py")
        elif name not in recipes.RECIPES:
            problems.append("%s: shipped without a recipe" % name)
    ocr = set(inspect.signature(data.ocr_sample).parameters)
    kind_type = set(inspect.signature(data.type_sample).parameters)
    for name, recipe in recipes.RECIPES.items():
        if not recipe.steps or isinstance(recipe.steps[0], recipes.Refold):
            problems.append("%s: a recipe starts with a stage from scratch" % name)
        for k, step in enumerate(recipe.steps, 1):
            where = "%s step %d" % (name, k)
            if hasattr(step, "faces"):
                try:
                    recipes.faces(step.faces)
                except KeyError:
                    problems.append("%s: no face set %r" % (where, step.faces))
            if isinstance(step, recipes.MixedStages):
                takes = kind_type if name == "type" else ocr
                for part in step.parts:
                    if isinstance(part, recipes.RealPart):
                        if not part.sets or part.samples <= 0:
                            problems.append("%s: real part %d needs crop sets and samples" % (where, part.seed))
                        # the type network takes its kinds; a reader its own plates only
                        if part.paste and part.paste not in (real.TYPE_IDS if name == "type" else (name,)):
                            problems.append("%s: real part %d pastes %s, which this network does not read" %
                                            (where, part.seed, part.paste))
                        if part.paste:
                            try:
                                recipes.faces(part.faces)
                            except KeyError:
                                problems.append("%s: real part %d: no face set %r" % (where, part.seed, part.faces))
                        continue
                    unknown = set(part.shares) - takes
                    if unknown:
                        problems.append("%s: part %d takes no %s" % (where, part.seed, ", ".join(sorted(unknown))))
                if not step.stages:
                    problems.append("%s: a mixed set without stages" % where)
            if getattr(step, "corners", 0) or (isinstance(step, recipes.MixedStages) and
                                               any(isinstance(p, recipes.RealPart) or p.shares.get("corners")
                                                   for p in step.parts)):
                if not recipes.needs_corners(name):
                    problems.append("%s: uses the corner network's corners, not announced" % where)
    for p in problems:
        print(p)
    print("%d recipes, %d networks shipped, %d problems" % (len(recipes.RECIPES), len(shipped), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
