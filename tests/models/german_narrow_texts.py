#!/usr/bin/python3
"""Checks the German texts with narrow characters among wide ones (models/lpr/plates.py, Settings.narrow_between):
each keeps the German layout (a district of 1 to 3 letters, 1 or 2 letters, 1 to 4 digits not starting with 0, at
most 8 characters) and holds an I, and a plate drawn in the plate typeface gives every character a run of its own
in the reader's targets (the I between two wide letters among them). Needs no torch.

    german_narrow_texts.py
"""
import os
import re
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "models"))
from lpr import data, plates, render  # noqa: E402
from lpr.fonts import TRAIN_FONTS  # noqa: E402
from lpr.settings import Settings  # noqa: E402

NARROW = Settings(narrow_between=1.0, de_plate_face=1.0)
LAYOUT = re.compile(r"^[A-Z]{1,3}\|[A-Z]{1,2}\|[1-9][0-9]{0,3}$")


def runs(pres):
    p = np.concatenate([[0], pres > 0, [0]]).astype(int)
    return int((np.diff(p) == 1).sum())


def main():
    faults = []
    rng = np.random.default_rng(2828)
    for k in range(60):
        district, letters, digits = plates.de_text(rng, settings=NARROW)
        text = district + letters + digits
        if not LAYOUT.match("|".join((district, letters, digits))) or len(text) > 8 or "I" not in text:
            faults.append("text %s|%s|%s breaks the layout" % (district, letters, digits))
            continue
        grey, quad, M, boxes, reading, _ = render.plate_in_context(rng, "de_1line", TRAIN_FONTS, plate_width=200.0,
                                                                   effects=0.0, text=(district, letters, digits),
                                                                   settings=NARROW)
        _, pres, _ = data.reader_crop(grey, quad, render.char_corners(boxes, M), "de_1line", separate=True)
        if reading != text or runs(pres) != len(text):
            faults.append("%s: read %s, %d runs in the targets" % (text, reading, runs(pres)))
    for f in faults:
        print(f)
    print("60 texts, %d faults" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
