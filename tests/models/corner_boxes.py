#!/usr/bin/python3
"""Checks the corner network's detector-like boxes (models/lpr/corners.py): with one_side, a plate under 130 px now
and then gets one side grown by 0.2 to 0.75 of its width and nothing else changed; a larger plate, or one_side 0,
draws the boxes it drew before. Needs no torch.

    corner_boxes.py
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "models"))
from lpr import corners  # noqa: E402
from faults import report  # noqa: E402


def main():
    faults = []
    grown = 0
    for seed in range(200):
        for w, one_side in ((60.0, 1.0), (200.0, 1.0), (60.0, 0.0)):
            plain = corners.detector_margins(np.random.default_rng(seed), w)
            m = corners.detector_margins(np.random.default_rng(seed), w, one_side)
            d = m - plain
            if w < 130 and one_side:
                moved = [k for k in range(4) if abs(d[k]) > 1e-9]
                if len(moved) != 1 or moved[0] not in (0, 2) or not 0.2 <= d[moved[0]] <= 0.75:
                    faults.append("seed %d, %g px: margins %s, before %s" % (seed, w, m, plain))
                grown += moved == [0]
            elif np.abs(d).max() > 0:
                faults.append("seed %d, %g px, one_side %g: margins moved %s" % (seed, w, one_side, d))
    if not 60 <= grown <= 140:
        faults.append("the left side grown in %d of 200" % grown)
    return report(faults)


if __name__ == "__main__":
    sys.exit(main())
