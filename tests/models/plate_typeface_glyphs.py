#!/usr/bin/python3
"""Checks the German plate typeface's glyphs (models/lpr/plate_typeface.py) in both widths: each character is one
piece of ink with the counters its shape has (no stray holes where a bowl's inner outline crosses itself), fills
its published box (75 mm high, its width in mm), and the 0 stays narrower than the O; the W as plates print it
is one piece in its box too, its inner apex at about half the height where the drawn W's is high; the printed I
is one piece in its own box, its foot serif wider than its top one and both wider than its stem. Needs no torch.

    plate_typeface_glyphs.py
"""
import os
import sys

import cv2
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "models"))
from lpr import plate_typeface as T  # noqa: E402

COUNTERS = {"A": 1, "B": 2, "D": 1, "O": 1, "P": 1, "Q": 1, "R": 1, "0": 1, "4": 1, "6": 1, "8": 2, "9": 1}
CHARACTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"


def shape(ch, condensed, printed_w=False, printed_i=False):
    """(ink pieces, counters, width mm, height mm) of a rasterised glyph."""
    m = T.rasterise(ch, condensed, printed_w=printed_w, printed_i=printed_i)
    ink = (m > 127).astype(np.uint8)
    pieces = cv2.connectedComponents(ink)[0] - 1
    counters = cv2.connectedComponents(np.pad(1 - ink, 1, constant_values=1))[0] - 2
    return pieces, counters, m.shape[1] / T.PX_PER_MM, m.shape[0] / T.PX_PER_MM


def main():
    problems = []
    for condensed in (False, True):
        width = "condensed" if condensed else "standard"
        for ch in CHARACTERS:
            pieces, counters, w, h = shape(ch, condensed)
            if pieces != 1 or counters != COUNTERS.get(ch, 0):
                problems.append("%s %s: %d pieces, %d counters (1 and %d expected)" % (
                    width, ch, pieces, counters, COUNTERS.get(ch, 0)))
            want = T.glyph_width(ch, condensed)
            if abs(w - want) > 0.5 or abs(h - T.HEIGHT) > 0.5:
                problems.append("%s %s: %.1f x %.1f mm, %.1f x %.1f mm expected" % (width, ch, w, h, want, T.HEIGHT))
        if T.glyph_width("0", condensed) >= T.glyph_width("O", condensed):
            problems.append("%s: the 0 is not narrower than the O" % width)
        pieces, counters, w, h = shape("W", condensed, printed_w=True)
        if (pieces, counters) != (1, 0) or abs(w - T.glyph_width("W", condensed)) > 0.5 or abs(h - T.HEIGHT) > 0.5:
            problems.append("%s printed W: %d pieces, %d counters, %.1f x %.1f mm" % (width, pieces, counters, w, h))
        for printed_w, low, high in ((False, 0.15, 0.4), (True, 0.4, 0.6)):
            m = T.rasterise("W", condensed, printed_w=printed_w) > 127
            apex = np.argmax(m[:, m.shape[1] // 2]) / m.shape[0]
            if not low <= apex <= high:
                problems.append("%s W (printed %s): inner apex at %.2f of the height" % (width, printed_w, apex))
        pieces, counters, w, h = shape("I", condensed, printed_i=True)
        want = T.glyph_width("I", condensed, True)
        if (pieces, counters) != (1, 0) or abs(w - want) > 0.5 or abs(h - T.HEIGHT) > 0.5:
            problems.append("%s printed I: %d pieces, %d counters, %.1f x %.1f mm" % (width, pieces, counters, w, h))
        m = T.rasterise("I", condensed, printed_i=True) > 127
        top, stem, foot = (m[int(f * m.shape[0])].sum() / T.PX_PER_MM for f in (0.02, 0.5, 0.98))
        if not stem < top < foot or abs(stem - T.glyph_width("I", condensed)) > 0.5:
            problems.append("%s printed I: top %.1f, stem %.1f, foot %.1f mm wide" % (width, top, stem, foot))
    for p in problems:
        print(p)
    print("%d glyphs in two widths, %d problems" % (len(CHARACTERS), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
