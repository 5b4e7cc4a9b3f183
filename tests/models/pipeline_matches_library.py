#!/usr/bin/python3
"""Checks that the reading path in Python (models/lpr/pipeline.py) reads the end-to-end stills as the library does.

The library's readings come from models_library_readings (RecognizerSingleFast, OpenCV DNN), which also writes the
deciphered networks that the pipeline reads. For every still both give a set of (text, country, lines), the pipeline's
with the library's text checks (pipeline.reported); they must be the same on at least MIN_AGREEMENT of the stills,
and every disagreement is printed.

    pipeline_matches_library.py --tool BIN --stills DIR --networks DIR --work DIR

Needs only python3, python3-numpy and python3-opencv (no torch).
"""
import argparse
import os
import subprocess
import sys

import cv2

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "models"))
from lpr import pipeline  # noqa: E402

# The share of stills on which both must give the same readings. The two paths decode the same network outputs, but
# OpenCV's resize and warp in Python and the library's own image code differ in the last bit of a pixel now and then,
# which can move a reading right at the reader's 0.75 acceptance or a box at the detector's 0.15 threshold.
MIN_AGREEMENT = 0.98


def library_readings(path):
    out = {}
    with open(path) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            out[fields[0]] = {tuple(int(v) if k else v for k, v in enumerate(p.split("/"))) for p in fields[1:]}
    return out


def pipeline_readings(networks, path):
    grey = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    if grey is None:
        raise SystemExit("cannot read " + path)
    h, w = grey.shape
    rects = pipeline.detect_plates_in_regions(networks, grey, [(0, 0, w, h)])
    found = set()
    for _, type_id, text, _ in pipeline.read_plates(networks, grey, rects):
        text = text.replace("@", "")
        if type_id in pipeline.TYPE_NAMES and pipeline.reported(text, type_id):
            lines = 2 if pipeline.TYPE_NAMES[type_id].endswith("2line") else 1
            found.add((text, pipeline.TYPE_COUNTRY[type_id], lines))
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--stills", required=True)
    ap.add_argument("--networks", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    plain = os.path.join(a.work, "plain")
    readings = os.path.join(a.work, "library.tsv")
    subprocess.run([a.tool, a.stills, a.networks, readings, plain], check=True)
    library = library_readings(readings)
    networks = pipeline.Networks(plain, threads=1)
    same, differ = 0, []
    for name in sorted(library):
        ours = pipeline_readings(networks, os.path.join(a.stills, name))
        theirs = library[name]
        if ours == theirs:
            same += 1
        else:
            differ.append((name, sorted(theirs), sorted(ours)))
    for name, theirs, ours in differ:
        print("%s: library %s, pipeline %s" % (name, theirs, ours))
    share = same / max(1, len(library))
    print("the same readings on %d of %d stills (%.3f; at least %.2f needed)" % (same, len(library), share,
                                                                                 MIN_AGREEMENT))
    if not library:
        print("no stills read")
        return 1
    return 0 if share >= MIN_AGREEMENT else 1


if __name__ == "__main__":
    sys.exit(main())
