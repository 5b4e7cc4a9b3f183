#!/usr/bin/python3
"""Which step loses each plate of the real photographs (realphoto_figures.py's WORK/stills.tsv), with
lpr/pipeline.py over plain ONNX files, for both single-frame searches:

- the one pass (RecognizerSingleFast): the detector over the whole frame at 1/2.5, then corners, type, reader;
- the variants (RecognizerSingle): the frame at each of its scales and gains, the same reading in each, and a
  plate reported where at least 3 readings within one edit of each other overlap.

The pictures carry no plate boxes, so a plate is first found by its text: every box the detector gives at any of
the searches' scales, or over the whole frame at larger inputs, is read, and the box read nearest the true text
(at most 2 edits) is the plate's place. A plate never read that near is "not located": no box anywhere reads
like it. For a located plate the one pass's step is:

- detector: no box of the one pass on the plate's place (overlap over 0.3)
- type: the type network's best type is not the plate's (0: not a plate)
- reader: the reading is rejected (mean confidence under 0.75), the inverted retry too
- layout: a text that the finalisation does not report
- misread / read: a reported text other than the truth / the truth

and for the variants: in how many of the 32 the detector has a box there, in how many it is read and reported,
and the largest group of readings within one edit of each other.

    cd models && /usr/bin/python3 realphoto_trace.py PLAIN_DIR [--work work/realphotos] [--sets A,B] [--jobs 2]
                                                     [--listing work/realphotos/fast.txt] [--list]

--listing: the library's listing of one recognizer (realphoto_figures.py writes them): the table is then split by
what the library gave each plate (exact, misread, no reading).
"""
import argparse
import os
from collections import Counter, OrderedDict
from multiprocessing import Pool

import cv2
import numpy as np

from lpr import pipeline as P
from realphoto_figures import edits

EXPECTED_TYPE = {"ru_1line": 13, "de_1line": 47}
STEPS = ["not located", "detector", "type", "reader", "layout", "misread", "read"]
# RecognizerSingle's variants (platecore/plates/recognizer_single.cpp): (scale of the frame, gain), then
# (scale of the 800 px fitted frame, gain).
IMAGE_VARIANTS = [(1.0, 1.0), (1.044, 1.3), (0.588, 1.6), (1.332, 0.9), (0.876, 2.7), (0.42, 2.0), (1.164, 1.3),
                  (0.708, 0.6), (1.452, 0.9), (0.996, 1.7), (0.54, 1.0), (0.48, 1.8), (1.224, 1.1), (0.768, 2.9),
                  (0.312, 0.72), (1.056, 1.5), (0.6, 0.8), (1.344, 2.6), (0.888, 1.9), (0.432, 1.2), (1.176, 0.5),
                  (0.72, 2.3), (0.66, 0.6), (1.404, 2.4), (0.948, 1.7)]
FIXED_VARIANTS = [(1.0, 1.0), (1.23, 0.81), (1.332, 1.3), (1.432, 1.5), (0.81, 1.3), (0.67, 0.92), (0.57, 0.72)]
# Larger detector inputs than the searches use, as a factor on the frame: only to find where the plate is.
SEARCH = [0.6, 0.8, 1.0]

_nets = None


def iou(a, b):
    """a, b: (x, y, w, h)."""
    ix = max(0.0, min(a[0] + a[2], b[0] + b[2]) - max(a[0], b[0]))
    iy = max(0.0, min(a[1] + a[3], b[1] + b[3]) - max(a[1], b[1]))
    inter = ix * iy
    union = a[2] * a[3] + b[2] * b[3] - inter
    return inter / union if union > 0 else 0.0


def variants(W, H):
    out = [(s, g, int(W * s), int(H * s)) for s, g in IMAGE_VARIANTS]
    for s, g in FIXED_VARIANTS:
        f = min(800.0 / H, 800.0 / W) * s
        out.append((f, g, int(W * f), int(H * f)))
    return out


def make_variant(grey, gain, w, h):
    img = grey if gain == 1.0 else np.clip(np.rint(grey.astype(np.float32) * gain), 0, 255).astype(np.uint8)
    return cv2.resize(img, (w, h), interpolation=cv2.INTER_AREA)


def read_image(img, factor=None):
    """Every box the detector gives over the image (its input 1/2.5 of it, or factor of it) with its reading:
    list of (rect, corners' bounding rect, type, text with "@" removed)."""
    H, W = img.shape[:2]
    if factor is None:
        rects = P.detect_plates_in_regions(_nets, img, [(0, 0, W, H)])
    else:
        det = P.PlateDetector()
        rects = [P.clip_rect((int(b[0]), int(b[1]), int(b[2] - b[0]), int(b[3] - b[1])), W, H)
                 for b in det.detect(_nets, img, int(max(65.0, W * factor)), int(max(65.0, H * factor)))]
    rects = [r for r in rects if r[2] > 0 and r[3] > 0]
    out = []
    for r, (corners, t, raw, _) in zip(rects, P.read_plates(_nets, img, rects)):
        out.append((r, cv2.boundingRect(corners.astype(np.float32)), t, raw.replace("@", "")))
    return out


def scaled(rect, f):
    return tuple(v / f for v in rect)


def trace(job):
    global _nets
    work, plain, (name, truth, kind) = job
    if _nets is None:
        _nets = P.Networks(plain)
    grey = cv2.imread(os.path.join(work, name), cv2.IMREAD_GRAYSCALE)
    H, W = grey.shape[:2]
    want = EXPECTED_TYPE.get(kind, 1)
    fast = read_image(grey)
    single = []  # (variant index, rect in the frame, corners' rect in the frame, type, text)
    for k, (f, g, w, h) in enumerate(variants(W, H)):
        if w < 2 or h < 2:
            continue
        for r, cb, t, text in read_image(make_variant(grey, g, w, h)):
            single.append((k, scaled(r, f), scaled(cb, f), t, text))
    found = [(r, cb, t, text) for r, cb, t, text in fast] + [s[1:] for s in single]
    for f in SEARCH:
        found += read_image(grey, f) if W * f >= 65 else []
    out = {"name": name, "truth": truth, "kind": kind, "frame": (W, H)}
    best = min(found, key=lambda s: edits(truth, s[3]) if s[3] else 99, default=None)
    if best is None or not best[3] or edits(truth, best[3]) > 2:
        out.update(step="not located", place=(0, 0, 0), single=(0, 0, 0), single_lost="",
                   nearest=best[3] if best is not None and best[3] else "")
        return out
    place = best[1]
    out["place"] = (int(place[0]), int(place[1]), int(place[2]))  # left, top, width
    out["nearest"] = best[3]
    here = [s for s in fast if iou(s[1], place) > 0.3 or iou(s[0], place) > 0.3]
    def step(t, text):
        if t != want:
            return "type"
        if text == "":
            return "reader"
        if not P.reported(text, t):
            return "layout"
        return "read" if text == truth else "misread"

    if not here:
        out["step"] = "detector"
    else:
        steps = [(step(s[2], s[3]), s[3] if s[2] == want else "type %d" % s[2]) for s in here]
        out["step"], out["text"] = max(steps, key=lambda s: STEPS.index(s[0]))
    at = [s for s in single if iou(s[2], place) > 0.3 or iou(s[1], place) > 0.3]
    # what became of the variants' boxes on the plate: the most common step short of a reported text
    lost = Counter(step(s[3], s[4]) for s in at)
    lost = [k for k, _ in lost.most_common() if k in ("type", "reader", "layout")]
    out["single_lost"] = lost[0] if lost else "detector"
    detected = len(set(s[0] for s in at))
    reported = [s[4] for s in at if s[3] == want and P.reported(s[4], s[3])]
    group = max((sum(edits(a, b) <= 1 for b in reported) for a in reported), default=0)
    out["single"] = (detected, len(reported), group)
    return out


def read_listing(path):
    got = {}
    with open(path, encoding="utf-8") as fh:
        for line in fh:
            if " ->" in line:
                head, _, tail = line.rstrip("\n").partition(" ->")
                words = tail.split()
                h = head.split()
                got[(h[0], h[1])] = "exact" if words and words[-1] == "ok" else "misread" if words else "no reading"
    return got


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("plain_dir")
    ap.add_argument("--work", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "work", "realphotos"))
    ap.add_argument("--sets", default="", help="comma-separated sets (all by default)")
    ap.add_argument("--kinds", default="ru_1line,de_1line")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--listing", action="append", default=[],
                    help="the library's listing of a recognizer (repeatable): the table per outcome there")
    ap.add_argument("--list", action="store_true", help="list every plate")
    a = ap.parse_args()
    sets = set(s for s in a.sets.split(",") if s)
    kinds = set(a.kinds.split(","))
    stills = []
    with open(os.path.join(a.work, "stills.tsv"), encoding="utf-8") as fh:
        for line in fh:
            f = line.rstrip("\n").split("\t")
            if len(f) >= 3 and f[2] in kinds and (not sets or f[0].split("/")[0] in sets):
                stills.append((f[0], f[1], f[2]))
    jobs = [(a.work, a.plain_dir, s) for s in stills]
    with Pool(a.jobs) as pool:
        results = pool.map(trace, jobs, chunksize=2)
    outcomes = [(os.path.splitext(os.path.basename(p))[0], read_listing(p)) for p in a.listing]

    def table(title, rs):
        c = Counter(r["step"] for r in rs)
        print("| %s | %d | " % (title, len(rs)) + " | ".join(str(c[s]) for s in STEPS) + " |")

    print("one pass (RecognizerSingleFast) step per plate\n")
    print("| plates | count | " + " | ".join(STEPS) + " |")
    print("|---" * (len(STEPS) + 2) + "|")
    groups = OrderedDict()
    for r in results:
        groups.setdefault(r["name"].split("/")[0] + " " + r["kind"], []).append(r)
    for g, rs in groups.items():
        table(g, rs)
    for label, got in outcomes:
        for o in ("exact", "misread", "no reading"):
            table("%s: %s" % (label, o), [r for r in results if got.get((r["name"], r["truth"])) == o])
    print("\nvariants (RecognizerSingle) on the located plates: detected in 0, 1-2, 3+ variants; groups of 3+")
    for label, got in [("all", None)] + outcomes:
        for o in (("exact", "misread", "no reading") if got else ("all",)):
            rs = [r for r in results if r["step"] != "not located" and (got is None or
                                                                         got.get((r["name"], r["truth"])) == o)]
            d = Counter("0" if r["single"][0] == 0 else "1-2" if r["single"][0] < 3 else "3+" for r in rs)
            grp = sum(r["single"][2] >= 3 for r in rs)
            print("  %s %s: %d located; detected in 0: %d, 1-2: %d, 3+: %d variants; a group of 3+ readings: %d" %
                  (label, o, len(rs), d["0"], d["1-2"], d["3+"], grp))
            if got is not None and o == "no reading":
                c = Counter(r["single_lost"] for r in rs)
                print("    the variants' boxes there mostly lost at: " + ", ".join("%s %d" % kv for kv in c.items()))
    if a.list:
        marks = {}
        for label, got in outcomes:
            for k, v in got.items():
                marks.setdefault(k, []).append("%s:%s" % (label, v.replace(" ", "_")))
        for r in results:
            print("%s %s %dx%d w%d at %d,%d fast:%s %s | single det %d rep %d grp %d %s | nearest %s | %s" % (
                r["name"], r["truth"], r["frame"][0], r["frame"][1], r["place"][2], r["place"][0], r["place"][1],
                r["step"], r.get("text", ""),
                r["single"][0], r["single"][1], r["single"][2], r["single_lost"], r["nearest"],
                " ".join(marks.get((r["name"], r["truth"]), []))))


if __name__ == "__main__":
    main()
