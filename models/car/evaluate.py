"""Recall and precision of the exported car detector on held-out scenes (another seed, fonts never used in
training, more word signs in the backgrounds), plain and dense with vehicles side by side, decoded as the
library decodes it.

    cd models && python3 -m car.evaluate [--scenes N] [--onnx FILE]
"""
import argparse
import os

import cv2
import numpy as np

from lpr import render as R
from lpr.work import WORK

from . import boxes as N
from . import scenes as S
from .scenes import HELD_OUT_SEED

THRESHOLDS = {S.CAR: 0.85, S.MOTORCYCLE: 0.35}  # the library's; people are never reported


def detect(net, image):
    """Boxes (fractions), scores and classes above the library's thresholds, overlaps over 0.5 suppressed."""
    blob = cv2.dnn.blobFromImage(image, 1.0 / 255.0, (S.SIDE, S.SIDE), (0, 0, 0), False, False)
    net.setInput(blob)
    offsets, scores = net.forward(["574", "555"])
    boxes = N.decode(N.priors(), offsets.reshape(-1, 4))
    scores = scores.reshape(-1, N.CLASSES)
    found = []
    for cls, threshold in THRESHOLDS.items():
        for p in np.nonzero(scores[:, cls] > threshold)[0]:
            found.append((boxes[p], float(scores[p, cls]), cls))
    found.sort(key=lambda f: -f[1])
    kept = []
    for f in found:
        if all(N.iou(f[0][None], k[0][None])[0, 0] <= 0.5 for k in kept):
            kept.append(f)
    return kept


def evaluate(onnx_path, n, seed=HELD_OUT_SEED, pairs=False):
    """Plain scenes, or dense ones with vehicles side by side (pairs)."""
    net = cv2.dnn.readNetFromONNX(onnx_path)
    data = S.generate(seed, n, R.HELD_OUT_FONTS, signs=0.7, halve=False, dense=pairs, pairs=pairs)
    counts = {"vehicles": 0, "found": 0, "detections": 0, "false": 0, "class_right": 0, "people_hit": 0}
    for image, boxes, classes in data:
        dets = detect(net, image)
        vehicle = (classes == S.CAR) | (classes == S.MOTORCYCLE)
        counts["vehicles"] += int(vehicle.sum())
        used = np.zeros(len(boxes), bool)
        for box, _, cls in dets:
            ov = N.iou(box[None], boxes)[0] if len(boxes) else np.zeros(0)
            best = int(ov.argmax()) if len(ov) else -1
            if best >= 0 and ov[best] >= 0.5 and classes[best] == S.IGNORED:
                continue  # a mostly hidden or cut vehicle: neither right nor wrong
            counts["detections"] += 1
            match = [j for j in np.argsort(-ov) if ov[j] >= 0.5 and vehicle[j] and not used[j]] if len(ov) else []
            if match:
                used[match[0]] = True
                counts["found"] += 1
                counts["class_right"] += int(classes[match[0]] == cls)
            else:
                counts["false"] += 1
                if best >= 0 and ov[best] >= 0.5 and classes[best] == S.PERSON:
                    counts["people_hit"] += 1
    recall = counts["found"] / max(counts["vehicles"], 1)
    precision = 1.0 - counts["false"] / max(counts["detections"], 1)
    kind = "dense, side by side" if pairs else "plain"
    print("car_detector on %d held-out %s scenes: %d vehicles, recall %.3f, precision %.3f, class right %.3f, "
          "people taken for vehicles %d" % (n, kind, counts["vehicles"], recall, precision,
                                              counts["class_right"] / max(counts["found"], 1), counts["people_hit"]))
    return recall, precision


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scenes", type=int, default=300)
    parser.add_argument("--onnx", default=os.path.join(WORK, "onnx", "car_detector.onnx"))
    args = parser.parse_args()
    cv2.setNumThreads(2)
    evaluate(args.onnx, args.scenes)
    evaluate(args.onnx, args.scenes, pairs=True)


if __name__ == "__main__":
    main()
