"""Accuracy of the exported networks on held-out renders (another seed; also fonts never trained on).

    python3 -m lpr.evaluate [--onnx DIR] [--n N]
"""
import argparse
import os

import cv2
import numpy as np

from . import data, pipeline
from . import render as R
from .work import WORK

SEED = 777


def clean(text):
    return text.replace("@", "")


def eval_ocr(nw, kind, fonts, n, seed):
    """Exact plate readings from near-true corners (the reading stage alone)."""
    rng = np.random.default_rng(seed)
    ok = 0
    for _ in range(n):
        grey, quad, M, boxes, text, _ = R.plate_in_context(rng, kind, fonts)
        q = R.jitter_quad(rng, quad, 0.01, 0.03)
        img = pipeline.rectify(grey, q)
        W, H = pipeline.OCR_INPUT[kind]
        b = cv2.dnn.blobFromImage(img, 1 / 255.0, (W, H), 0, False, False, cv2.CV_32F)
        out = nw.run(kind, b, ["output"])[0]
        ok += clean(pipeline.decode_text(out, 80 if W == 120 else 50)) == text
    return ok / n


def eval_type(nw, fonts, n, seed):
    rng = np.random.default_rng(seed)
    ok = 0
    for _ in range(n):
        img, label = data.type_sample(rng, fonts)
        b = cv2.dnn.blobFromImage(img, 1 / 255.0, (128, 32), 0, False, False, cv2.CV_32F)
        scores = nw.run("type", b, ["18"])[0].reshape(-1)
        ok += int(np.argmax(scores)) == label
    return ok / n


def eval_points(nw, fonts, n, seed):
    """Mean corner error after the library's two passes, as a fraction of the plate width."""
    rng = np.random.default_rng(seed)
    errs = []
    for _ in range(n):
        kind = ["ru_1line", "ru_2line", "de_1line"][int(rng.integers(3))]
        grey, quad, M, boxes, text, _ = R.plate_in_context(rng, kind, fonts)
        x0, y0 = quad.min(axis=0)
        x1, y1 = quad.max(axis=0)
        w, h = x1 - x0, y1 - y0
        rect = (int(x0 + rng.normal(0, 0.05) * w), int(y0 + rng.normal(0, 0.1) * h),
                int(w * rng.uniform(0.9, 1.15)), int(h * rng.uniform(0.9, 1.3)))
        rect = pipeline.clip_rect(rect, grey.shape[1], grey.shape[0])
        corners, _ = pipeline.refine_corners(nw, grey, [rect])
        errs.append(np.linalg.norm(corners[0] - quad, axis=1).mean() / w)
    return float(np.mean(errs)), float(np.percentile(errs, 95))


def iou(a, b):
    ix = max(0, min(a[0] + a[2], b[0] + b[2]) - max(a[0], b[0]))
    iy = max(0, min(a[1] + a[3], b[1] + b[3]) - max(a[1], b[1]))
    inter = ix * iy
    return inter / max(1e-9, a[2] * a[3] + b[2] * b[3] - inter)


def eval_scenes(nw, fonts, n, seed, signs=0.0):
    """Whole frames of 1280 x 720: detection over the frame, then reading; exact texts count.
    signs: the chance of word signs in the background."""
    rng = np.random.default_rng(seed)
    gt_total = det_hit = read_ok = det_total = det_false = 0
    for _ in range(n):
        grey, quads, texts = data.scene(rng, 1280, 720, fonts, max_vehicles=4, signs=signs)
        rects = pipeline.detect_plates_in_regions(nw, grey, [(0, 0, 1280, 720)])
        rects = [r for r in rects if r[2] > 0 and r[3] > 0]
        results = pipeline.read_plates(nw, grey, rects)
        det_total += len(rects)
        gts = []
        for q, t in zip(quads, texts):
            x0, y0 = q.min(axis=0)
            x1, y1 = q.max(axis=0)
            r = (x0, y0, x1 - x0, y1 - y0)
            inside = x0 >= 0 and y0 >= 0 and x1 <= 1280 and y1 <= 720
            gts.append((r, t, inside and t is not None and (x1 - x0) >= 80))
        for r in rects:
            if not any(iou(r, g[0]) > 0.3 for g in gts):
                det_false += 1
        for g in gts:
            if not g[2]:
                continue
            gt_total += 1
            hits = [i for i, r in enumerate(rects) if iou(r, g[0]) > 0.5]
            if hits:
                det_hit += 1
                if any(clean(results[i][2]) == g[1] for i in hits):
                    read_ok += 1
    return dict(plates=gt_total, recall=det_hit / max(1, gt_total), false_per_frame=det_false / n,
                read=read_ok / max(1, gt_total))


def eval_video(nw, video_dir, step=5):
    """Readings on the sample video: per vehicle, the share of its frames (every step-th) read exactly."""
    import json
    with open(os.path.join(video_dir, "sample_720p.json")) as fh:
        truth = json.load(fh)
    cap = cv2.VideoCapture(os.path.join(video_dir, "sample_720p.avi"))
    seen = {v["text"]: [0, 0] for v in truth["vehicles"]}
    f = 0
    while True:
        ok, frame = cap.read()
        if not ok:
            break
        if f % step == 0:
            grey = cv2.cvtColor(frame, cv2.COLOR_BGR2GRAY)
            rects = [r for r in pipeline.detect_plates_in_regions(nw, grey, [(0, 0, grey.shape[1], grey.shape[0])])
                     if r[2] > 0 and r[3] > 0]
            texts = {clean(r[2]) for r in pipeline.read_plates(nw, grey, rects)}
            for v in truth["vehicles"]:
                if v["first_frame"] is not None and v["first_frame"] <= f <= v["last_frame"]:
                    seen[v["text"]][1] += 1
                    seen[v["text"]][0] += v["text"] in texts
        f += 1
    return seen


def eval_heldout_detection(nw, stills_dir):
    """Detection over whole frames of the held-out stills (make_heldout_stills.py): per kind and plate
    width band, the share of plates found with IoU > 0.5, and the false boxes per frame."""
    found, total, false = {}, {}, 0
    lines = [ln.split("\t") for ln in open(os.path.join(stills_dir, "stills.tsv")).read().splitlines() if ln]
    for f in lines:
        grey = cv2.imread(os.path.join(stills_dir, f[0]), cv2.IMREAD_GRAYSCALE)
        x0, y0, x1, y1 = (float(v) for v in f[6:10])
        truth = (x0, y0, x1 - x0, y1 - y0)
        rects = [r for r in pipeline.detect_plates_in_regions(nw, grey, [(0, 0, grey.shape[1], grey.shape[0])])
                 if r[2] > 0 and r[3] > 0]
        hit = any(iou(r, truth) > 0.5 for r in rects)
        false += sum(iou(r, truth) <= 0.3 for r in rects)
        band = "70-109 px" if x1 - x0 < 110 else "110-169 px" if x1 - x0 < 170 else "170+ px"
        for key in (f[2], f[2] + " " + band, "all"):
            total[key] = total.get(key, 0) + 1
            found[key] = found.get(key, 0) + hit
    return {k: (found[k], total[k]) for k in sorted(total)}, false / max(1, len(lines))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--onnx", default=os.path.join(WORK, "onnx"))
    ap.add_argument("--n", type=int, default=300)
    ap.add_argument("--scenes", type=int, default=100)
    ap.add_argument("--video", default="", help="directory of the sample video (make_sample_video.py)")
    ap.add_argument("--only", default="", help="comma-separated parts: ocr, type, points, scenes, signs")
    ap.add_argument("--heldout", default="", help="directory of held-out stills (make_heldout_stills.py)")
    a = ap.parse_args()
    nw = pipeline.Networks(a.onnx, threads=3)
    if a.heldout:
        figures, false = eval_heldout_detection(nw, a.heldout)
        for key, (hit, n) in figures.items():
            print("  held-out %-20s plates found %3d of %3d = %.3f" % (key, hit, n, hit / n))
        print("  held-out false boxes per frame %.2f" % false)
        return
    parts = set(a.only.split(",")) if a.only else {"ocr", "type", "points", "scenes", "signs"}
    if a.video:
        for text, (ok, n) in eval_video(nw, a.video).items():
            print("  sample video %-10s read exactly in %d of %d sampled frames" % (text, ok, n))
        return
    for label, fonts in [("training fonts, new seed", R.TRAIN_FONTS), ("held-out fonts", R.HELD_OUT_FONTS)]:
        print("== %s" % label)
        if "ocr" in parts:
            for kind in ["ru_1line", "ru_2line", "de_1line"]:
                print("  %-9s exact plate text: %.3f" % (kind, eval_ocr(nw, kind, fonts, a.n, SEED)), flush=True)
        if "type" in parts:
            print("  type      accuracy (types 0, 1, 13, 14, 47): %.3f" % eval_type(nw, fonts, a.n, SEED + 1))
        if "points" in parts:
            m, p95 = eval_points(nw, fonts, a.n, SEED + 2)
            print("  four_points corner error / plate width: mean %.4f, 95th percentile %.4f" % (m, p95), flush=True)
        for what, signs in [("scenes", 0.0), ("signs", 1.0)]:
            if what not in parts:
                continue
            s = eval_scenes(nw, fonts, a.scenes, SEED + 3, signs)
            print("  %s 1280x720: %d plates >= 80 px, detected %.3f, read exactly %.3f, false boxes/frame %.2f"
                  % ("scenes with word signs" if signs else "scenes", s["plates"], s["recall"], s["read"],
                     s["false_per_frame"]), flush=True)


if __name__ == "__main__":
    main()
