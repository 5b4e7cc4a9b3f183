#!/usr/bin/python3
"""make models: trains every network that models/networks holds from its recipe (lpr/recipes.py, car/recipe.py),
packages the result into models/work/networks and checks it against the shipped networks.

    /usr/bin/python3 models/make_models.py [--network NAME,...] [--hours H] [--resume] [--install]
    /usr/bin/python3 models/make_models.py --check-only [--new DIR]

A full run takes hours (each recipe's hours, on two threads of an 8-core machine). It starts only when --hours (the
time this machine may take; MODELS_HOURS in make models) covers the networks asked for (with --resume, the steps
after the last saved ones); otherwise it says how long they take and how to go on: a part of them at a time
(--network) and --resume, which continues every recipe after its last saved step. Planning needs neither torch,
OpenCV nor numpy.

The check: on the training look's stills (make_sample_stills.py with German two-line plates, 50 per kind) the
library reads with the new networks and with the shipped ones; the result matches when the readings are the same on
at least CHECK_AGREEMENT of the stills and each kind is read exactly at least as often as with the shipped networks,
less CHECK_EXACT_SLACK. The car detector matches when its recall and precision on 100 held-out scenes of each kind
(car.evaluate) are at most CHECK_CAR_SLACK under the shipped one's. Only with --install and a check that matched
does anything in models/networks change; a weaker result stays in models/work/networks.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
from car import recipe as car_recipe  # noqa: E402
from lpr import recipes  # noqa: E402
from lpr.work import REAL_DIR, WORK  # noqa: E402

SHIPPED = os.path.join(HERE, "networks")
ORDER = ["four_points", "type", "plate_detector", "ru_1line", "ru_2line", "de_1line", "de_2line", "car_detector"]
CHECK_AGREEMENT = 0.9
CHECK_EXACT_SLACK = 2
CHECK_CAR_SLACK = 0.05
PYTHON = "/usr/bin/python3"


def hours(name, resume=False):
    """A network's time on two threads: a whole run's, or with resume that of the steps after the last one saved in
    WORK."""
    if name == "car_detector":
        return car_recipe.hours_left(car_recipe.first_round(WORK) if resume else 1)
    recipe = recipes.RECIPES[name]
    return recipes.hours_left(recipe, recipes.first_step(recipe, WORK) if resume else 0)


def tool(name, target):
    path = os.path.join(ROOT, "build", "tests", "models", name) if target != "zorvan_encipher" else \
        os.path.join(ROOT, "build", "tools", "encipher", name)
    if not os.access(path, os.X_OK):
        subprocess.run(["cmake", "--build", os.path.join(ROOT, "build"), "--target", target], check=True)
    return path


def refuse_if_too_long(names, budget, resume):
    each = {n: hours(n, resume) for n in names}
    total = sum(each.values())
    if total <= budget:
        return
    flags = " MODELS_FLAGS=--resume" if resume else ""
    lines = ["make models: training %s %s takes about %.1f hours on two threads (%s), more than the %.1f this run "
             "may take." % (", ".join(names), "after the steps saved in %s" % WORK if resume else "from scratch",
                            total, ", ".join("%s %.1f h" % (n, each[n]) for n in names), budget),
             "Give it the time:        make models%s MODELS_HOURS=%d" % (flags, int(total) + 1),
             "or train a part at once: make models MODELS_NETWORKS=%s%s MODELS_HOURS=%d" % (
                 names[0], flags, int(each[names[0]]) + 1),
             "and go on where a run stopped (every recipe saves each step in %s):" % WORK,
             "                         make models MODELS_FLAGS=--resume MODELS_HOURS=..."]
    raise SystemExit("\n".join(lines))


def refuse_without_photographs(names):
    """Recipes with parts of real photographs need their folder beside the project: refused before any training."""
    sets = sorted({s for n in names if n in recipes.RECIPES for s in recipes.real_sets(n)})
    if not sets:
        return
    missing = [s for s in sets if not os.path.exists(os.path.join(REAL_DIR, s, "truth.csv"))]
    if missing:
        raise SystemExit("make models: %s trains on real photographs (%s) that are not in %s: put the realphotos "
                         "folder beside the project (or name it in LPR_REAL_PHOTOS), or leave those networks out "
                         "(MODELS_NETWORKS)." % (", ".join(n for n in names if n in recipes.RECIPES and
                                                           recipes.real_sets(n)), ", ".join(missing),
                                                 os.path.abspath(REAL_DIR)))


def train(names, resume):
    missing = subprocess.run([PYTHON, "-c", "import torch"], capture_output=True).returncode != 0
    if missing:
        raise SystemExit("make models: %s cannot import torch: install the training packages first "
                         "(bash models/install-deps.sh, as root)" % PYTHON)
    plain = os.path.join(WORK, "onnx")
    readers = [n for n in names if n != "car_detector"]
    env = dict(os.environ, TRAIN_THREADS=os.environ.get("TRAIN_THREADS", "2"))
    for name in readers:
        subprocess.run([PYTHON, "-m", "lpr.train", "--network", name, "--out", plain] + (["--resume"] if resume else []),
                       cwd=HERE, env=env, check=True)
    if "car_detector" in names:
        subprocess.run([PYTHON, "-m", "car.train", "--out", plain] + (["--resume"] if resume else []), cwd=HERE,
                       env=env, check=True)
    return plain


def package(plain, names, dest):
    """The shipped networks with the new ones in their place, in dest."""
    if os.path.exists(dest):
        shutil.rmtree(dest)
    shutil.copytree(SHIPPED, dest)
    only = os.path.join(WORK, "package")
    shutil.rmtree(only, ignore_errors=True)
    os.makedirs(only)
    for name in names:
        shutil.copy(os.path.join(plain, name + ".onnx"), only)
    subprocess.run(["bash", os.path.join(HERE, "package.sh"), only, dest], check=True,
                   env=dict(os.environ, ZORVAN_ENCIPHER=tool("zorvan_encipher", "zorvan_encipher")))


def readings(stills, networks, out, plain=None):
    subprocess.run([tool("models_library_readings", "models_library_readings"), stills, networks, out] +
                   ([plain] if plain else []), check=True)
    table = {}
    with open(out) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            table[fields[0]] = sorted(fields[1:])
    return table


def check_stills(new):
    """The library's readings with the new networks against the shipped ones on the training look's stills."""
    stills = os.path.join(WORK, "check", "stills")
    if not os.path.exists(os.path.join(stills, "stills.tsv")):
        subprocess.run([PYTHON, os.path.join(HERE, "make_sample_stills.py"), stills, "--de-2line"], check=True)
    truth = {}
    with open(os.path.join(stills, "stills.tsv")) as f:
        for line in f:
            name, text, kind, _, country, two = line.split()[:6]
            truth[name] = (kind, "%s/%s/%d" % (text, country, 2 if two == "1" else 1))
    old = readings(stills, SHIPPED, os.path.join(WORK, "check", "shipped.tsv"),
                   os.path.join(WORK, "check", "shipped_plain"))
    now = readings(stills, new, os.path.join(WORK, "check", "new.tsv"))
    same = sum(old[s] == now[s] for s in truth)
    ok = same >= CHECK_AGREEMENT * len(truth)
    print("check: the same readings on %d of %d stills (at least %.0f %% needed)" % (same, len(truth),
                                                                                    100 * CHECK_AGREEMENT))
    for kind in sorted({k for k, _ in truth.values()}):
        names = [s for s in truth if truth[s][0] == kind]
        exact_old = sum(old[s] == [truth[s][1]] for s in names)
        exact_new = sum(now[s] == [truth[s][1]] for s in names)
        fine = exact_new >= exact_old - CHECK_EXACT_SLACK
        ok = ok and fine
        print("check: %s read exactly %d of %d, shipped %d%s" % (kind, exact_new, len(names), exact_old,
                                                               "" if fine else "  <- too few"))
    for s in sorted(truth):
        if old[s] != now[s]:
            print("  %s: shipped %s, new %s" % (s, old[s], now[s]))
    return ok


def car_figures(onnx):
    out = subprocess.run([PYTHON, "-m", "car.evaluate", "--scenes", "100", "--onnx", onnx], cwd=HERE, check=True,
                         capture_output=True, text=True).stdout
    return [tuple(float(v) for v in m) for m in re.findall(r"recall ([0-9.]+), precision ([0-9.]+)", out)]


def check_car(new):
    """The car detector's figures with the new network against the shipped one (both deciphered first)."""
    stills = os.path.join(WORK, "check", "stills")
    figures = []
    for which, networks in (("shipped", SHIPPED), ("new", new)):
        plain = os.path.join(WORK, "check", which + "_plain")
        readings(stills, networks, os.path.join(WORK, "check", which + ".tsv"), plain)
        figures.append(car_figures(os.path.join(plain, "car_detector.onnx")))
    old, now = figures
    ok = True
    for kind, (r0, p0), (r1, p1) in zip(("plain", "side by side"), old, now):
        fine = r1 >= r0 - CHECK_CAR_SLACK and p1 >= p0 - CHECK_CAR_SLACK
        ok = ok and fine
        print("check: car_detector, %s scenes: recall %.3f, precision %.3f; shipped %.3f, %.3f%s" % (
            kind, r1, p1, r0, p0, "" if fine else "  <- weaker"))
    return ok


def install(dest):
    for sub in ("onnx", "synet"):
        for f in os.listdir(os.path.join(dest, sub)):
            shutil.copy(os.path.join(dest, sub, f), os.path.join(SHIPPED, sub, f))
    shutil.copy(os.path.join(dest, "digests.sha256"), os.path.join(SHIPPED, "digests.sha256"))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--network", default="", help="the networks to train (default: all of %s)" % ", ".join(ORDER))
    ap.add_argument("--hours", type=float, default=float(os.environ.get("MODELS_HOURS", "2")),
                    help="the time this run may take (MODELS_HOURS, default 2)")
    ap.add_argument("--resume", action="store_true", help="continue every recipe after its last saved step")
    ap.add_argument("--install", action="store_true", help="copy the result into models/networks if the check matched")
    ap.add_argument("--check-only", action="store_true", help="check a packaged networks folder (--new) only")
    ap.add_argument("--plan-only", action="store_true", help="only refuse when the time does not cover the networks")
    ap.add_argument("--new", default=os.path.join(WORK, "networks"), help="the packaged result")
    a = ap.parse_args()
    names = [n for n in (a.network.split(",") if a.network else ORDER) if n]
    unknown = [n for n in names if n not in ORDER]
    if unknown:
        ap.error("unknown networks %s (known: %s)" % (", ".join(unknown), ", ".join(ORDER)))
    if not a.check_only:
        refuse_if_too_long(names, a.hours, a.resume)
        refuse_without_photographs(names)
        if a.plan_only:
            return 0
        plain = train(names, a.resume)
        package(plain, names, a.new)
    ok = check_stills(a.new)
    if "car_detector" in names:
        ok = check_car(a.new) and ok
    if not ok:
        print("make models: the result reads worse than the shipped networks; it stays in %s and models/networks is "
              "unchanged." % a.new)
        return 1
    if a.install:
        install(a.new)
        print("make models: the result matches the shipped networks and is installed in models/networks.")
    else:
        print("make models: the result matches the shipped networks (in %s); /usr/bin/python3 models/make_models.py "
              "--check-only --install copies it into models/networks." % a.new)
    return 0


if __name__ == "__main__":
    sys.exit(main())
