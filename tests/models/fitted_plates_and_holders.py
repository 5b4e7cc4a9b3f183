#!/usr/bin/python3
"""Checks two renderer settings (models/lpr/settings.py). German one-line plates as long as their text
(de_fitted): in the plate typeface and in the other faces each is 340 to 520 mm long and no longer than the full
plate, its text is read back and every character box stays on the plate in order. Plates in holder frames
(holders): the frame is drawn under the plate, so the plate's corners and its cut are unchanged. In a scene
either gives every character a run of its own in the reader's targets, and with the settings off every sample
comes out as before. Needs no torch.

    fitted_plates_and_holders.py
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "models"))
from lpr import data, plates, render  # noqa: E402
from lpr.fonts import TRAIN_FONTS  # noqa: E402
from lpr.settings import DEFAULT, Settings  # noqa: E402
from faults import report  # noqa: E402

MM = plates.PX_PER_MM
TEXTS = [("DON", "TV", "8"), ("B", "X", "1"), ("HH", "MC", "8171"), ("WOB", "VA", "943"), ("M", "A", "12")]


def runs(pres):
    p = np.concatenate([[0], pres > 0, [0]]).astype(int)
    return int((np.diff(p) == 1).sum())


def target_runs(seed, kind, text, settings):
    grey, quad, M, boxes, reading, _ = render.plate_in_context(np.random.default_rng(seed), kind, TRAIN_FONTS,
                                                               plate_width=200.0, effects=0.0, text=text,
                                                               settings=settings)
    _, pres, _ = data.reader_crop(grey, quad, render.char_corners(boxes, M), kind, separate=True)
    return reading, runs(pres)


def fitted_faults():
    faults = []
    for face in (0.0, 1.0):
        fitted = Settings(de_fitted=1.0, de_plate_face=face)
        for k, text in enumerate(TEXTS):
            full, _, _ = plates.render_de_1line(np.random.default_rng(k), TRAIN_FONTS[0], text=text,
                                                settings=Settings(de_plate_face=face))
            img, boxes, reading = plates.render_de_1line(np.random.default_rng(k), TRAIN_FONTS[0], text=text,
                                                         settings=fitted)
            W = img.shape[1]
            xs = [b[1] for b in boxes]
            if not 340 * MM - 2 <= W <= full.shape[1] or reading != "".join(text):
                faults.append("%s (face %g): %.0f mm long, read %s" % ("".join(text), face, W / MM, reading))
            if xs != sorted(xs) or min(xs) < 0 or max(b[3] for b in boxes) > W:
                faults.append("%s (face %g): boxes off the plate or out of order" % (reading, face))
            reading, n = target_runs(100 + k, "de_1line", text, fitted)
            if n != len(reading):
                faults.append("%s (face %g): %d runs in the targets" % (reading, face, n))
    return faults


def holder_faults():
    faults = []
    for k, (kind, text) in enumerate([("ru_1line", "A123BC77"), ("de_1line", TEXTS[3]), ("ru_2line", "1234AB77")]):
        for seed in range(6):
            framed = render.plate_in_context(np.random.default_rng(seed), kind, TRAIN_FONTS, plate_width=200.0,
                                             effects=0.0, text=text, settings=Settings(holders=1.0))
            plain = render.plate_in_context(np.random.default_rng(seed), kind, TRAIN_FONTS, plate_width=200.0,
                                             effects=0.0, text=text)
            crops = [data.reader_crop(g, q, render.char_corners(b, M), kind, separate=True)[0].ravel()
                     for g, q, M, b, _, _ in (framed, plain)]
            # the rest of the sample draws other numbers after the frame: the same cut, in other light
            if not np.allclose(framed[1], plain[1]) or np.corrcoef(crops[0], crops[1])[0, 1] < 0.95:
                faults.append("%s %d: the holder moved or covered the plate" % (kind, seed))
        reading, n = target_runs(200 + k, kind, text, Settings(holders=1.0))
        if n != len(reading):
            faults.append("%s in a holder: %d runs in the targets" % (reading, n))
    return faults


def unchanged_faults():
    faults = []
    for seed in range(4):
        for kind in ("de_1line", "ru_1line"):
            a = render.plate_in_context(np.random.default_rng(seed), kind, TRAIN_FONTS, settings=DEFAULT)
            b = render.plate_in_context(np.random.default_rng(seed), kind, TRAIN_FONTS,
                                        settings=Settings(de_fitted=0.0, holders=0.0))
            if a[4] != b[4] or not np.array_equal(a[0], b[0]):
                faults.append("%s %d: the settings off changed the sample" % (kind, seed))
    return faults


def main():
    return report(fitted_faults() + holder_faults() + unchanged_faults())


if __name__ == "__main__":
    sys.exit(main())
