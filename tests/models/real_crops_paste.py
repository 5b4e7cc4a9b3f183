#!/usr/bin/python3
"""Checks the detector's real-crop sample makers (models/lpr/data.py over lpr.real_crops) on a drawn crop: a pasted
crop's plate corners lie on its plate at the width asked, with or without the body margin around it, and on a
German plate laid over it; a scene's pasted crops are their plates, turned or not; a close-up's real plate keeps
its corners. And a stage that pastes real crops names their set among the real photographs it needs. Needs no
torch.

    real_crops_paste.py
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "models"))
import cv2  # noqa: E402
from lpr import data, real_crops, recipes  # noqa: E402
from lpr import font_files  # noqa: E402
from faults import report  # noqa: E402

# A crop as the sets hold them: a white plate with dark marks on a dark bumper, its corners known.
CROP = np.full((60, 168, 3), 40, np.float32)
PLATE = np.array([[24, 15], [144, 15], [144, 45], [24, 45]], np.float32)
CROP[15:45, 24:144] = 235
CROP[22:38, 34:134:12] = 20


def plate_in(img, quad, ring=False):
    """The mean brightness well inside a quad, and the share of bright pixels just outside it (ring: their mean
    brightness)."""
    grey = img if img.ndim == 2 else img.mean(axis=2)
    c = quad.mean(axis=0)
    inner = np.zeros(grey.shape, np.uint8)
    cv2.fillPoly(inner, [np.round((quad - c) * 0.7 + c).astype(np.int32)], 1)
    band = np.zeros(grey.shape, np.uint8)
    cv2.fillPoly(band, [np.round((quad - c) * 1.35 + c).astype(np.int32)], 1)
    cv2.fillPoly(band, [np.round((quad - c) * 1.1 + c).astype(np.int32)], 0)
    around = grey[band > 0]
    return grey[inner > 0].mean(), around.mean() if ring else (around > 180).mean()


def main():
    faults = []
    real_crops._crops[recipes.DETECTOR_CROP_SETS] = [(CROP, PLATE)]
    for seed in range(6):
        for body in (False, True):
            rng = np.random.default_rng(seed)
            img = np.full((384, 512, 3), 90, np.float32)
            q = data.paste_real_crop(rng, img, 100.0, body)
            width = (np.linalg.norm(q[1] - q[0]) + np.linalg.norm(q[2] - q[3])) / 2
            inside, bright_ring = plate_in(img, q)
            # body: up to half the crops with their contrast lowered to 0.5
            if abs(width - 100) > 8 or inside < (120 if body else 200) or bright_ring > 0.1:
                faults.append("a pasted crop (seed %d, body %s): width %.1f, %.0f inside, %.2f bright around" %
                              (seed, body, width, inside, bright_ring))
    fonts = font_files.TRAIN_FONTS
    rng = np.random.default_rng(7)
    for k in range(4):
        grey, quads, texts = data.scene(rng, 640, 400, fonts, max_vehicles=0,
                                        hard=dict(real_at=(0.2, 0.3), real_body=True))
        seen = [plate_in(grey, q, ring=True) for q in quads]
        widths = [(q[:, 0].max() - q[:, 0].min()) / 640 for q in quads]
        if not 1 <= len(quads) <= 2 or texts != ["real"] * len(quads) or \
                any(i < r + 30 for i, r in seen) or any(not 0.18 < w < 0.36 for w in widths):
            faults.append("a scene with crops pasted (%d): %s, %s, %s" % (k, texts, seen, widths))
    # a turned scene turns its plates' corners with it
    for k in range(4):
        grey, quads, texts = data.scene(rng, 640, 400, fonts, max_vehicles=0,
                                        hard=dict(real_at=(0.2, 0.3), turn=(1.0, 15.0)))
        seen = [plate_in(grey, q, ring=True) for q in quads
                if q.min() > 0 and q[:, 0].max() < 640 and q[:, 1].max() < 400]
        slopes = [abs(np.degrees(np.arctan2(q[1, 1] - q[0, 1], q[1, 0] - q[0, 0]))) for q in quads]
        if any(i < r + 30 for i, r in seen) or max(slopes) < 2:
            faults.append("a turned scene with crops pasted (%d): %s, %s" % (k, seen, slopes))
    # a German plate laid over the crop's plate: its corners are the laid plate's (the band dark at its left end,
    # the rest light) at the width asked
    for seed in range(4):
        rng = np.random.default_rng(seed)
        img = np.full((384, 512, 3), 90, np.float32)
        q = data.paste_real_crop(rng, img, 120.0, False, german=1.0, fonts=fonts)
        width = (np.linalg.norm(q[1] - q[0]) + np.linalg.norm(q[2] - q[3])) / 2
        M = cv2.getPerspectiveTransform(q.astype(np.float32), np.float32([[0, 0], [120, 0], [120, 26], [0, 26]]))
        flat = cv2.warpPerspective(img.mean(axis=2).astype(np.float32), M, (120, 26))
        band, body = flat[6:20, 1:7].mean(), np.percentile(flat[6:20, 12:], 90)
        if abs(width - 120) > 8 or body < 150 or band > body - 60:
            faults.append("a German plate over a pasted crop (seed %d): width %.1f, band %.0f, body %.0f" %
                          (seed, width, band, body))
    rng = np.random.default_rng(8)
    grey, quads, texts = data.scene(rng, 512, 384, fonts, closeup=True, hard=dict(real=1.0))
    if texts != ["real"] or plate_in(grey, quads[0])[0] < 150:
        faults.append("a real close-up: %s, %s" % (texts, quads))
    stage = recipes.DetectorStage(10, 10, 1, more_sets=(recipes.DetectorSet(512, 384, 10, False,
                                                                            dict(hard=dict(real_at=(0.1, 0.2)))),))
    plain = recipes.DetectorStage(10, 10, 1, hard=dict(photo=0.5))
    if not recipes.uses_real_crops(stage) or recipes.uses_real_crops(plain):
        faults.append("uses_real_crops: %s, %s" % (recipes.uses_real_crops(stage), recipes.uses_real_crops(plain)))
    return report(faults)


if __name__ == "__main__":
    sys.exit(main())
