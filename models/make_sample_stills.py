#!/usr/bin/python3
"""Writes still images of vehicles with known plates, and their ground truth: for each plate kind
(Russian one-line, Russian two-line, German one-line) COUNT scenes of 640 x 480, one vehicle each,
with mild camera effects; --de-2line adds German two-line plates (make_models.py's check). The same arguments
always give the same files.

    /usr/bin/python3 models/make_sample_stills.py OUT_DIR [--count N] [--seed S] [--de-2line]

Writes OUT_DIR/<kind>_<nn>.png (8-bit grey) and OUT_DIR/stills.tsv, one line per image:
file name, plate text, kind, plate type id, country id, two-line flag (0 or 1).
Needs python3-numpy, python3-opencv and the training fonts, whose background lettering the scenes draw:
fonts-dejavu-core, fonts-dejavu-extra, fonts-liberation2 and fonts-opendin (scripts/install-deps.sh).
"""
import argparse
import os
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lpr import render as R  # noqa: E402

W, H = 640, 480
FONTS = ["dejavu/DejaVuSans-Bold.ttf", "dejavu/DejaVuSansMono-Bold.ttf", "dejavu/DejaVuSans.ttf"]
# kind, plate type id, country id
KINDS = [("ru_1line", 13, 40), ("ru_2line", 14, 40), ("de_1line", 47, 11)]
DE_2LINE = ("de_2line", 48, 11)


def plate_text(rng, kind):
    """A random text of the kind; German texts of fewer than 5 characters are drawn again, since track
    finalisation reports no text shorter than 5."""
    return R.de_text_at_least(rng, 5) if kind in ("de_1line", "de_2line") else None


def scene(rng, kind, font):
    pimg, _, text = R.render_plate(rng, kind, font, text=plate_text(rng, kind))
    img = R.random_background(rng, W, H)
    width = rng.uniform(380, 520)
    cx = W / 2 + rng.uniform(-40, 40)
    bottom = rng.uniform(400, 440)
    R.draw_vehicle(rng, img, cx, bottom, width, plate=pimg)
    return R.camera_effects(rng, img, strength=0.4), text


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out_dir")
    ap.add_argument("--count", type=int, default=50)
    ap.add_argument("--seed", type=int, default=4242)
    ap.add_argument("--de-2line", action="store_true", help="German two-line plates as well")
    a = ap.parse_args()
    os.makedirs(a.out_dir, exist_ok=True)
    lines = []
    for k, (kind, type_id, country) in enumerate(KINDS + ([DE_2LINE] if a.de_2line else [])):
        for n in range(a.count):
            rng = np.random.default_rng([a.seed, k, n])
            grey, text = scene(rng, kind, FONTS[n % len(FONTS)])
            name = "%s_%02d.png" % (kind, n)
            if not cv2.imwrite(os.path.join(a.out_dir, name), grey):
                raise SystemExit("cannot write " + name)
            lines.append("\t".join([name, text, kind, str(type_id), str(country), "1" if "2line" in kind else "0"]))
    with open(os.path.join(a.out_dir, "stills.tsv"), "w") as fh:
        fh.write("\n".join(lines) + "\n")
    print("wrote", len(lines), "stills to", a.out_dir)


if __name__ == "__main__":
    main()
