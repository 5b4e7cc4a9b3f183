#!/usr/bin/python3
"""Writes the held-out stills (lpr/heldout.py: fonts, plates, backgrounds, light and camera never used
in training) and their ground truth: COUNT scenes of 1280 x 720 for each plate kind (Russian one-line and
two-line, German one-line and two-line), one plate each. The same arguments always give the same files.
With --photos the scenes are as a phone takes them: 1280 x 960, 2048 x 1536, 3000 x 2000 and 4000 x 3000 in
turn, the plate 1/8 to 1/3.6 of the width (160 to 1100 px). With --other-countries the plates are European
one-line plates of other countries (heldout.EU_OTHER, COUNT in all), which the library reads for no country:
only their detection counts. With --phone the stills are phone photographs as shared on the web (lpr/photos.py:
close range at 25 to 45 degrees of yaw, strong processing, web JPEG, some resized to other proportions; 0.3 to 12
megapixels, plates of 60 to 600 px) of Russian one-line plates with a three-digit and with a two-digit region,
German one-line plates and German red dealer plates, written as JPEG files; its seed is 6464 unless given.

    /usr/bin/python3 models/make_heldout_stills.py OUT_DIR [--count N] [--seed S] [--photos] [--other-countries]
                                                   [--phone [--jobs J]]

Writes OUT_DIR/<kind>_<nnn>.png (the JPEG loss is in the pixels; .jpg files with --phone) and OUT_DIR/stills.tsv,
one line per image: file name, plate text, kind, plate type id, country id, two-line flag, then the plate's bounding
box x0 y0 x1 y1 in pixels.
Needs the packages of models/install-deps.sh (held-out fonts and gnome-backgrounds).
"""
import argparse
import multiprocessing
import os
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lpr import heldout  # noqa: E402
from lpr import photos  # noqa: E402
from lpr import render as R  # noqa: E402

COUNTRY = {"ru": 40, "de": 11, "eu": 49}
PHOTO_SIZES = [(1280, 960), (2048, 1536), (3000, 2000), (4000, 3000)]


def text_for(rng, kind):
    """German texts of fewer than 5 characters are drawn again (track finalisation reports none)."""
    return R.de_text_at_least(rng, 5) if kind.startswith("de") else None


def tsv_line(name, text, kind, plate_kind, quad):
    x0, y0 = quad.min(axis=0)
    x1, y1 = quad.max(axis=0)
    plate_type = R.PLATE_TYPES.get(plate_kind, R.PLATE_TYPES["other"])
    return "\t".join([name, text, kind, str(plate_type), str(COUNTRY[kind[:2]]), "1" if "2line" in kind else "0"]
                     + ["%d" % round(v) for v in (x0, y0, x1, y1)])


def phone_still(job):
    """One phone photograph written to out_dir; returns its line of stills.tsv."""
    out_dir, seed, k, n = job
    kind = photos.KINDS[k]
    jpeg, quad, text = photos.photo(np.random.default_rng([seed, k, n]), kind)
    name = "%s_%03d.jpg" % (kind, n)
    with open(os.path.join(out_dir, name), "wb") as fh:
        fh.write(jpeg)
    return tsv_line(name, text, kind, photos.PLATE_KIND[kind], quad)


def write_phone(out_dir, count, seed, jobs):
    todo = [(out_dir, seed, k, n) for k in range(len(photos.KINDS)) for n in range(count)]
    if jobs > 1:
        cv2.setNumThreads(1)
        with multiprocessing.Pool(jobs) as pool:
            lines = pool.map(phone_still, todo, chunksize=4)
    else:
        lines = [phone_still(job) for job in todo]
    with open(os.path.join(out_dir, "stills.tsv"), "w") as fh:
        fh.write("\n".join(lines) + "\n")
    print("wrote", len(lines), "phone photographs to", out_dir)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out_dir")
    ap.add_argument("--count", type=int, default=100)
    ap.add_argument("--seed", type=int, default=None, help="9090 (6464 with --phone)")
    ap.add_argument("--photos", action="store_true", help="frames of 1.2 to 12 megapixels with large plates")
    ap.add_argument("--other-countries", action="store_true", help="European plates of other countries")
    ap.add_argument("--phone", action="store_true", help="phone photographs as shared on the web")
    ap.add_argument("--jobs", type=int, default=1, help="processes writing phone photographs (the same files)")
    a = ap.parse_args()
    if a.seed is None:
        a.seed = 6464 if a.phone else 9090
    os.makedirs(a.out_dir, exist_ok=True)
    if a.phone:
        write_phone(a.out_dir, a.count, a.seed, a.jobs)
        return
    lines = []
    kinds = [heldout.EU_OTHER] if a.other_countries else heldout.KINDS
    for k, kind in enumerate(kinds):
        for n in range(a.count):
            rng = np.random.default_rng([a.seed, k, n])
            if a.photos:
                W, H = PHOTO_SIZES[n % len(PHOTO_SIZES)]
                width = W / rng.uniform(3.6, 8.0)
                grey, quad, text = heldout.scene(rng, kind, W, H, text_for(rng, kind), width)
            else:
                grey, quad, text = heldout.scene(rng, kind, text=text_for(rng, kind))
            name = "%s_%03d.png" % (kind, n)
            if not cv2.imwrite(os.path.join(a.out_dir, name), grey):
                raise SystemExit("cannot write " + name)
            lines.append(tsv_line(name, text, kind, kind, quad))
    with open(os.path.join(a.out_dir, "stills.tsv"), "w") as fh:
        fh.write("\n".join(lines) + "\n")
    print("wrote", len(lines), "held-out stills to", a.out_dir)


if __name__ == "__main__":
    main()
