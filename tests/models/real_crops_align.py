#!/usr/bin/python3
"""Checks how a real photograph's text becomes a reader's targets (models/lpr/real.py): the true text laid on the
reader's outputs as one run per character, in order, a free position between neighbours, where the outputs put the
characters (a German text without a Russian number's places); a character the outputs miss gets a run where it
fits, a run the text lacks is left free. A rendered plate laid over a photograph's plate covers the plate's corners
and nothing far from them, and its text is the rendered one; in the photograph's look it takes that plate's
contrast; a widened cut grows outward only, a cut in at the ends inward along the plate; a corner sample's targets
lie on the plate laid over the photograph's. And the photographs' folder refused clearly when it is missing. Needs
no torch.

    real_crops_align.py
"""
import os
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "models"))
os.environ["LPR_REAL_PHOTOS"] = os.path.join(tempfile.gettempdir(), "no-such-realphotos-folder")
from lpr import real  # noqa: E402
from faults import report  # noqa: E402

LABELS = real.LABELS
POSITIONS = 50


def outputs(runs):
    """Reader outputs with a confident run of the given character over each (first, last, character)."""
    pres = np.full(POSITIONS, -6.0)
    cls = np.zeros((POSITIONS, 37))
    cls[:, 36] = 2.0
    for a, b, ch in runs:
        pres[a:b + 1] = 6.0
        cls[a:b + 1, LABELS.index(ch)] = 8.0
    return pres, cls


def runs_of(pres, cls):
    """(first, last, character) of every run of present positions."""
    out, j = [], 0
    while j < len(pres):
        if pres[j]:
            s = j
            while j + 1 < len(pres) and pres[j + 1]:
                j += 1
            chars = {LABELS[c] for c in cls[s:j + 1]}
            out.append((s, j, chars.pop() if len(chars) == 1 else "?"))
        j += 1
    return out


# A number's first six characters where a standard plate cut along its corners puts them.
BODY = [(6, 8, "A"), (10, 12, "1"), (15, 17, "2"), (19, 21, "3"), (23, 25, "B"), (27, 29, "C")]


def main():
    faults = []
    # read right: the targets are the outputs' own runs
    text = "A123BC77"
    got = runs_of(*real.align(*outputs(BODY + [(40, 42, "7"), (44, 46, "7")]), text))
    if got != BODY + [(40, 42, "7"), (44, 46, "7")]:
        faults.append("a right reading: %s" % got)
    # a narrow middle digit of a three-digit region with no present position: a run between its neighbours
    text = "A123BC777"
    got = runs_of(*real.align(*outputs(BODY + [(37, 38, "7"), (45, 46, "7")]), text))
    if "".join(c for _, _, c in got) != text or not 38 < got[7][0] <= got[7][1] < 45:
        faults.append("a lost region digit: %s" % got)
    # a digit the outputs add after the region (the flag's strip): left free
    text = "A123BC55"
    got = runs_of(*real.align(*outputs(BODY + [(39, 41, "5"), (43, 45, "5"), (47, 48, "1")]), text))
    if got != BODY + [(39, 41, "5"), (43, 45, "5")]:
        faults.append("a digit after the region: %s" % got)
    # a first letter read as another: the run kept, the class the text's
    text = "E123BC77"
    got = runs_of(*real.align(*outputs([(6, 8, "Y")] + BODY[1:] + [(40, 42, "7"), (44, 46, "7")]), text))
    if got[0] != (6, 8, "E") or "".join(c for _, _, c in got) != text:
        faults.append("a misread letter: %s" % got)
    # a German text of 8 characters on faint outputs: each character in its own run, never pulled to a Russian
    # number's region
    german = [(3, 5, "W"), (8, 10, "O"), (12, 14, "B"), (22, 24, "V"), (26, 28, "A"), (32, 34, "9"), (36, 38, "4"),
              (40, 42, "3")]
    pres, cls = outputs(german)
    got = runs_of(*real.align(np.where(pres > 0, 0.5, -0.5), cls / 4, "WOBVA943", russian=False))
    if len(got) != 8 or any(not a <= g[0] <= b or g[2] != c for g, (a, b, c) in zip(got, german)):
        faults.append("a German text on faint outputs: %s" % got)
    for got in [real.align(*outputs(BODY), t) for t in ("A1", "A123BC777", "M008KA777")]:
        pres = got[0]
        if any(pres[j] and pres[j + 1] and got[1][j] != got[1][j + 1] for j in range(POSITIONS - 1)):
            faults.append("two characters touch: %s" % runs_of(*got))
    # a German plate laid over a photograph's plate: inside its corners, never far outside
    # in the fonts the test stills use (scripts/install-deps.sh), not the training faces
    from lpr import font_files
    grey = np.full((120, 240), 128, np.uint8)
    quad = np.array([[60, 50], [180, 54], [180, 80], [60, 76]], np.float32)
    for seed in range(4):
        out, pasted_text = real.pasted(np.random.default_rng(seed), grey, quad, "de_1line", font_files.TRAIN_FONTS)
        if not 2 <= len(pasted_text) <= 8 or not pasted_text.isalnum():
            faults.append("a pasted plate (seed %d) has the text %r" % (seed, pasted_text))
        inside = np.abs(out[56:74, 66:174].astype(int) - 128).mean()
        far = np.abs(out.astype(int) - 128)
        far[38:92, 48:192] = 0
        if out.shape != grey.shape or inside < 20 or far.max() > 0:
            faults.append("a pasted plate (seed %d): %.1f inside, %d far outside" % (seed, inside, far.max()))
    # in the photograph's look: a dim plate of little contrast gives the laid plate its range; far from it the
    # photograph stays as it was
    photo = np.full((120, 240), 40, np.uint8)
    photo[50:80, 60:180] = 110
    photo[58:72, 70:170:12] = 70
    for seed in range(3):
        out, _ = real.pasted(np.random.default_rng(seed), photo, quad, "de_1line", font_files.TRAIN_FONTS,
                             photo_look=True)
        lo, hi = np.percentile(out[58:72, 66:174], [5, 95])
        far = np.abs(out.astype(int) - photo)
        far[44:86, 54:186] = 0
        if not (55 <= lo <= 90 and 95 <= hi <= 130) or far.max() > 0:
            faults.append("a plate in the photograph's look (seed %d): %d to %d, %d far outside" % (seed, lo, hi,
                                                                                                  far.max()))
    # a cut grown around the plate: every corner moves outward along the plate's own edges, by at most a fifth of
    # the width and a quarter of the height
    basis = np.stack([quad[1] - quad[0], quad[3] - quad[0]], axis=1)
    for seed in range(8):
        grown = real.widened(np.random.default_rng(seed), quad)
        along = np.linalg.solve(basis, (grown - quad).T).T * [[-1, -1], [1, -1], [1, 1], [-1, 1]]
        if along.min() < -1e-6 or along[:, 0].max() > 0.2 + 1e-6 or along[:, 1].max() > 0.25 + 1e-6:
            faults.append("a widened cut (seed %d): %s" % (seed, grown.tolist()))
    # a cut in at the ends: the corners move inward along the top and bottom edges only, by at most 6 % of the width
    for seed in range(8):
        cut = real.narrowed(np.random.default_rng(seed), quad)
        along = np.linalg.solve(basis, (cut - quad).T).T * [[1, 1], [-1, 1], [-1, -1], [1, -1]]
        if along.min() < -1e-6 or along[:, 0].max() > 0.06 + 1e-6 or np.abs(along[:, 1]).max() > 1e-6:
            faults.append("a cut in at the ends (seed %d): %s" % (seed, cut.tolist()))
    # a corner sample of a photograph: its target corners hold the pasted plate, the margin around stays plain
    import cv2
    for seed in range(4):
        crop, target = real.points_sample(np.random.default_rng(seed), grey, quad, font_files.TRAIN_FONTS)
        q = (target.reshape(4, 2) * [192, 64]).astype(np.float32)
        c = q.mean(axis=0)
        inner = np.zeros(crop.shape, np.uint8)
        cv2.fillPoly(inner, [np.round((q - c) * 0.8 + c).astype(np.int32)], 1)
        outer = np.ones(crop.shape, np.uint8)
        cv2.fillPoly(outer, [np.round((q - c) * 1.3 + c).astype(np.int32)], 0)
        lap = np.abs(cv2.Laplacian(crop.astype(np.float32), cv2.CV_32F))
        if crop.shape != (64, 192) or not outer.any() or lap[inner > 0].mean() < 2 * lap[outer > 0].mean() + 1:
            faults.append("a corner sample (seed %d): target %s" % (seed, target.round(2).tolist()))
    try:
        real.rows(("ru_k4gl7p_roboflow_crops",), "ru_1line")
        faults.append("no refusal without the photographs' folder")
    except FileNotFoundError as e:
        if "realphotos" not in str(e):
            faults.append("the refusal does not say what is missing: %s" % e)
    return report(faults)


if __name__ == "__main__":
    sys.exit(main())
