#!/usr/bin/python3
"""Checks the plan of make models (make_models.py --plan-only) on a machine without torch, OpenCV or numpy: it
refuses with its message when the time is short and passes when it is not; with --resume it judges only the steps
after the last ones saved in the work folder (LPR_WORK); it refuses networks trained on real photographs when their
folder (LPR_REAL_PHOTOS) lacks them.

    make_models_plan.py
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MODELS = os.path.normpath(os.path.join(HERE, "..", "..", "models"))
MAKE_MODELS = os.path.join(MODELS, "make_models.py")
sys.path.insert(0, MODELS)
from lpr import recipes  # noqa: E402
# make_models.py run with the training packages missing
WITHOUT_PACKAGES = ("import runpy, sys\n"
                    "for m in ('cv2', 'numpy', 'torch'):\n"
                    "    sys.modules[m] = None\n"
                    "sys.argv = [sys.argv[1]] + sys.argv[2:]\n"
                    "runpy.run_path(sys.argv[0], run_name='__main__')\n")


def plan(work, photos, *args):
    env = dict(os.environ, LPR_WORK=work, LPR_REAL_PHOTOS=photos)
    env.pop("MODELS_HOURS", None)
    p = subprocess.run([sys.executable, "-c", WITHOUT_PACKAGES, MAKE_MODELS, "--plan-only"] + list(args), env=env,
                       capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


def main():
    problems = []
    with tempfile.TemporaryDirectory() as work, tempfile.TemporaryDirectory() as photos:
        # A folder of the real photographs' sets that the recipes name (their truth files only).
        for name in recipes.RECIPES:
            for s in recipes.real_sets(name):
                os.makedirs(os.path.join(photos, s), exist_ok=True)
                open(os.path.join(photos, s, "truth.csv"), "w").close()
        missing = os.path.join(work, "no photographs")
        # (what, arguments, saved step files, whether the plan passes, text the output must hold)
        cases = [
            ("all networks in 2 hours", ["--hours", "2"], [], False, "more than the 2.0 this run may take"),
            ("all networks in 20 hours", ["--hours", "20"], [], True, ""),
            ("de_1line from scratch in 1 hour", ["--network", "de_1line", "--hours", "1"], [], False, "from scratch"),
            ("de_1line with all but its last stage saved, resumed in 1 hour",
             ["--network", "de_1line", "--hours", "1", "--resume"], ["de_1line.step09.pt"], True, ""),
            ("the same without --resume", ["--network", "de_1line", "--hours", "1"], [], False, "from scratch"),
            ("car_detector with 5 of 7 rounds saved, resumed in 0.5 hours",
             ["--network", "car_detector", "--hours", "0.5", "--resume"], ["car_detector.round5.pt"], True, ""),
            ("car_detector resumed in 0.1 hours", ["--network", "car_detector", "--hours", "0.1", "--resume"], [],
             False, "after the steps saved in"),
            ("an unknown network", ["--network", "nothing"], [], False, "unknown networks"),
            ("all networks in 20 hours without the photographs", ["--hours", "20"], [], False,
             "trains on real photographs"),
        ]
        for what, args, saved, passes, text in cases:
            for f in saved:
                open(os.path.join(work, f), "w").close()
            code, out = plan(work, missing if "without the photographs" in what else photos, *args)
            if "Traceback" in out or (code == 0) != passes or text not in out:
                problems.append("%s: exit %d, expected to %s:\n%s" % (what, code, "pass" if passes else "refuse",
                                                                      out))
    for p in problems:
        print(p)
    print("%d cases, %d problems" % (len(cases), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
