#!/usr/bin/python3
"""Where the one-pass search (RecognizerSingleFast: the frame unscaled, the detector at 1/2.5) loses a plate of a
folder of stills, step by step, with lpr/pipeline.py over plain ONNX files:

- detector: no merged box on the plate (overlap with the true box over 0.3) at the 1/2.5 input
- corners: a box on the plate, but the corners' bounding box overlaps the true box by less than 0.5
- type: the type network's best type is not the plate's (0: not a plate)
- reader: the character network's reading is rejected (mean confidence under 0.75), the inverted retry too
- layout: a text that the finalisation does not report (length, Russian layout)
- misread: a reported text other than the truth

Each still holds one plate (stills.tsv of make_heldout_stills.py). With --scales the stills the detector loses
are searched again at other input scales (the factor on the frame: 1/2.5 is 0.4). With --quads (phone photographs of
make_heldout_stills.py --phone, seed 6464 unless --seed) each plate found is also read from its true corners, which
tells the corner pass's losses from the later networks'.

    cd models && /usr/bin/python3 heldout_fast_trace.py STILLS_DIR PLAIN_DIR [--jobs N] [--listing SINGLE]
"""
import argparse
import os
from collections import Counter, OrderedDict
from multiprocessing import Pool

import cv2
import numpy as np

from lpr import pipeline as P

EXPECTED_TYPE = {"ru": 13, "de": 47}
STEPS = ["detector", "corners", "type", "reader", "layout", "misread", "read"]
SCALES = [0.15, 0.2, 0.25, 0.3, 0.5, 0.6]

_nets = None


def iou(a, b):
    """a, b: (x0, y0, x1, y1)."""
    ix = max(0.0, min(a[2], b[2]) - max(a[0], b[0]))
    iy = max(0.0, min(a[3], b[3]) - max(a[1], b[1]))
    inter = ix * iy
    union = (a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - inter
    return inter / union if union > 0 else 0.0


def xyxy(r):
    return (r[0], r[1], r[0] + r[2], r[1] + r[3])


def detect_at(grey, factor):
    """The detector over the whole frame at an input of the frame times factor (at least 65 px a side)."""
    H, W = grey.shape[:2]
    det = P.PlateDetector()
    in_w, in_h = int(max(65.0, W * factor)), int(max(65.0, H * factor))
    return [(b[0], b[1], b[2], b[3]) for b in det.detect(_nets, grey, in_w, in_h)]


def true_quad(seed, name):
    """The plate's corners in a phone photograph, rendered again up to them (what comes after left out)."""
    from lpr import heldout, photos
    kind, n = name.rsplit(".", 1)[0].rsplit("_", 1)
    k = photos.KINDS.index(kind)
    photos.R.paste_plate = lambda *a, **kw: None
    heldout.lighting = lambda *a, **kw: None
    photos.process = lambda rng, img, look: np.clip(img, 0, 255).astype(np.uint8)
    _, quad, _ = photos.photo(np.random.default_rng([seed, k, int(n)]), kind)
    return quad


def read_from(grey, corners, want):
    """Type and text read from these corners: (type, text)."""
    img = P.rectify(grey, corners)
    blob = cv2.dnn.blobFromImages([img], 1 / 255.0, (128, 32), 0, False, False, cv2.CV_32F)
    t = P.best_type(P.filter_type_scores(_nets.run("type", blob, ["18"])[0].reshape(-1), (40, 11)))
    name = P.TYPE_NAMES.get(t)
    if name is None:
        return t, ""
    b = cv2.dnn.blobFromImage(img, 1 / 255.0, P.OCR_INPUT[name], 0, False, False, cv2.CV_32F)
    text = P.decode_text(_nets.run(name, b, ["output"])[0], 50).replace("@", "")
    if text == "" and t == 13:
        b = cv2.dnn.blobFromImage(255 - img, 1 / 255.0, P.OCR_INPUT[name], 0, False, False, cv2.CV_32F)
        text = P.decode_text(_nets.run(name, b, ["output"])[0], 50).replace("@", "")
    return t, text


def outcome(t, text, want, truth):
    if t != want:
        return "type"
    if text == "":
        return "reader"
    if len(text) < 4 or not P.reported(text, t):
        return "layout"
    return "misread" if text != truth else "read"


def trace(job):
    global _nets
    stills_dir, plain, (name, truth, kind, box), scales, seed = job
    if _nets is None:
        _nets = P.Networks(plain)
    grey = cv2.imread(os.path.join(stills_dir, name), cv2.IMREAD_GRAYSCALE)
    H, W = grey.shape[:2]
    rects = P.detect_plates_in_regions(_nets, grey, [(0, 0, W, H)])
    out = {"name": name, "truth": truth, "kind": kind, "width": box[2] - box[0], "frame": (W, H), "boxes": len(rects)}
    overlaps = [iou(xyxy(r), box) for r in rects]
    out["best_iou"] = max(overlaps, default=0.0)
    here = [i for i, o in enumerate(overlaps) if o > 0.3]
    if not here:
        out["step"] = "detector"
        # a box holding the plate's centre: a fragment or a box much larger than the plate
        cx, cy = (box[0] + box[2]) / 2, (box[1] + box[3]) / 2
        inside = [r for r in rects if r[0] <= cx <= r[0] + r[2] and r[1] <= cy <= r[1] + r[3]]
        out["near"] = ("none" if not inside else "larger" if max(r[2] for r in inside) > 1.6 * out["width"]
                       else "fragment")
        if scales:
            out["found_at"] = [f for f in SCALES if max((iou(b, box) for b in detect_at(grey, f)), default=0) > 0.3]
        return out
    read = P.read_plates(_nets, grey, rects)
    want = EXPECTED_TYPE[kind[:2]]
    steps = []
    for i in here:
        corners, t, raw, _ = read[i]
        text = raw.replace("@", "")
        cb = cv2.boundingRect(corners.astype(np.float32))
        if iou(xyxy(cb), box) < 0.5:
            steps.append(("corners", text, corners))
        else:
            steps.append((outcome(t, text, want, truth), text if t == want else "type %d" % t, corners))
    # the box that got furthest decides
    step, text, corners = max(steps, key=lambda s: STEPS.index(s[0]))
    out["step"], out["text"] = step, text
    if seed is not None:
        quad = true_quad(seed, name)
        t, text = read_from(grey, quad, want)
        out["true_step"], out["true_text"] = outcome(t, text, want, truth), text
        # how far the network's corners are from the true ones, in plate heights
        h = np.linalg.norm(quad[3] - quad[0])
        out["corner_err"] = float(np.abs(corners - quad).max() / max(h, 1.0))
    return out


def band(w):
    return "under 80" if w < 80 else "80-149" if w < 150 else "150-299" if w < 300 else "300+"


def mp_band(f):
    mp = f[0] * f[1] / 1e6
    return "under 1 MP" if mp < 1 else "1-3 MP" if mp < 3 else "3 MP+"


def read_listing(path):
    got = {}
    with open(path) as fh:
        for line in fh:
            if " ->" in line:
                head, _, tail = line.rstrip("\n").partition(" ->")
                got[head.split()[0]] = tail.strip().endswith("ok")
    return got


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("stills_dir")
    ap.add_argument("plain_dir")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--listing", help="platecore_heldout_eval ... single: marks the stills RecognizerSingle reads")
    ap.add_argument("--scales", action="store_true", help="search the detector's losses at other scales")
    ap.add_argument("--list", action="store_true", help="list every still not read")
    ap.add_argument("--quads", action="store_true", help="read the plates found from their true corners too")
    ap.add_argument("--seed", type=int, default=6464)
    a = ap.parse_args()
    stills = []
    with open(os.path.join(a.stills_dir, "stills.tsv")) as fh:
        for line in fh:
            f = line.rstrip("\n").split("\t")
            stills.append((f[0], f[1], f[2], tuple(int(v) for v in f[6:10])))
    jobs = [(a.stills_dir, a.plain_dir, s, a.scales, a.seed if a.quads else None) for s in stills]
    with Pool(a.jobs) as pool:
        results = pool.map(trace, jobs, chunksize=4)
    single = read_listing(a.listing) if a.listing else {}
    kinds = list(OrderedDict.fromkeys(r["kind"] for r in results))
    print("| kind | " + " | ".join(STEPS) + " |")
    print("|---" * (len(STEPS) + 1) + "|")
    for kind in kinds + ["all"]:
        c = Counter(r["step"] for r in results if kind in ("all", r["kind"]))
        print("| %s | " % kind + " | ".join(str(c[s]) for s in STEPS) + " |")
    for title, key in (("plate width", lambda r: band(r["width"])), ("frame", lambda r: mp_band(r["frame"]))):
        print("\nby %s (stills not read, per step)" % title)
        groups = OrderedDict()
        for r in sorted(results, key=lambda r: r["width"] if title == "plate width" else r["frame"][0] * r["frame"][1]):
            groups.setdefault(key(r), []).append(r)
        for g, rs in groups.items():
            c = Counter(r["step"] for r in rs if r["step"] != "read")
            print("  %-10s %3d stills: " % (g, len(rs)) + ", ".join("%s %d" % (s, c[s]) for s in STEPS if c[s]))
    if single:
        lost = [r for r in results if r["step"] != "read" and single.get(r["name"])]
        c = Counter(r["step"] for r in lost)
        print("\nread exactly by RecognizerSingle, not by this path: %d: " % len(lost) +
              ", ".join("%s %d" % (s, c[s]) for s in STEPS if c[s]))
    det = [r for r in results if r["step"] == "detector"]
    if det:
        c = Counter(r["near"] for r in det)
        print("\ndetector losses: no box at the plate %d, a fragment of it %d, a larger box over it %d" %
              (c["none"], c["fragment"], c["larger"]))
        if a.scales:
            for f in SCALES:
                print("  found at %.2f of the frame: %d of %d" % (f, sum(f in r["found_at"] for r in det), len(det)))
    if a.quads:
        for which in (lambda r: r["step"] != "read", lambda r: r["step"] == "read"):
            rs = [r for r in results if "true_step" in r and which(r)]
            c = Counter((r["step"], r["true_step"]) for r in rs)
            print("\n%d stills %s, read from the true corners:" % (len(rs), "lost after the detector"
                                                                       if rs and rs[0]["step"] != "read" else "read"))
            for (s1, s2), n in sorted(c.items(), key=lambda kv: -kv[1]):
                print("  %-8s -> %-8s %d" % (s1, s2, n))
    if a.list:
        for r in results:
            if r["step"] != "read":
                print("%s %s w%d %dx%d %s %s%s%s" % (
                    r["name"], r["truth"], r["width"], r["frame"][0], r["frame"][1], r["step"], r.get("text", ""),
                    " " + r["near"] if "near" in r else "",
                    (" found at %s" % r["found_at"]) if r.get("found_at") is not None else "") +
                    (" | true corners: %s %s, err %.2f" % (r["true_step"], r["true_text"], r["corner_err"])
                     if "true_step" in r else "") +
                    (" single:ok" if single.get(r["name"]) else ""))


if __name__ == "__main__":
    main()
