#!/usr/bin/python3
"""Checks the Russian regions as printed (models/lpr/plates.py, Settings.region_tight): three region digits at one
height, right of the region line and inside the plate, narrow and at most region_tight_gap apart; a two-digit region
is drawn exactly as without the setting. Needs no torch.

    printed_regions.py
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "models"))
from lpr import plates  # noqa: E402
from lpr.fonts import TRAIN_FONTS  # noqa: E402
from lpr.settings import Settings  # noqa: E402

PRINTED = Settings(region_tight=1.0)
TEXTS = ["M008KA777", "T751TM116", "H001XT177", "A123BC111"]


def main():
    faults = []
    mm = plates.PX_PER_MM
    for k, text in enumerate(TEXTS * 3):
        font = TRAIN_FONTS[k % len(TRAIN_FONTS)]
        img, boxes, reading = plates.render_ru_1line(np.random.default_rng(k), font, text=text, settings=PRINTED)
        region = boxes[-3:]
        heights = {round(y1 - y0, 3) for _, _, y0, _, y1, _ in region}
        lo, hi = PRINTED.region_height
        if reading != text or len(heights) != 1 or not lo * mm - 1 <= heights.pop() <= hi * mm + 1:
            faults.append("%s: region boxes %s" % (text, region))
            continue
        h = region[0][4] - region[0][2]
        for (a, ax0, _, ax1, _, _), (b, bx0, _, bx1, _, _) in zip(region, region[1:]):
            if "1" in a + b:
                continue
            if bx0 - ax1 > PRINTED.region_tight_gap[1] * mm + 1 or ax1 - ax0 > PRINTED.region_tight_width[1] * h + 1:
                faults.append("%s: %s and %s not narrow and tight: %s" % (text, a, b, region))
        if region[0][1] < 380 * mm or region[-1][3] > img.shape[1]:
            faults.append("%s: region outside its field: %s" % (text, region))
    for k, text in enumerate(["M008KA77", "T751TM16"]):
        a = plates.render_ru_1line(np.random.default_rng(k), TRAIN_FONTS[0], text=text, settings=PRINTED)
        b = plates.render_ru_1line(np.random.default_rng(k), TRAIN_FONTS[0], text=text)
        if not np.array_equal(a[0], b[0]) or a[1] != b[1]:
            faults.append("%s: a two-digit region drawn otherwise with the setting" % text)
    for f in faults:
        print(f)
    print("printed regions: %d faults" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
