#!/usr/bin/python3
"""Which part of the held-out look costs readings: held-out scenes (lpr/heldout.py) rendered with parts of
the look left out (heldout.scene's off), each read by the plain networks of PLAIN_DIR along the library's path from
a box around the plate (lpr/pipeline.py: corner network, type network, reader). Prints, per variant and
kind, the scenes read with exactly the right text and kind.

    /usr/bin/python3 models/heldout_ablation.py PLAIN_DIR [--kinds ru_1line,de_1line] [--count 300]
        [--seed 5555] [--variants none restyle shadow,glare,gain ...]

A variant is a comma-separated list of heldout.PARTS; "none" is the whole look.
"""
import argparse
import multiprocessing
import os
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lpr import heldout  # noqa: E402
from lpr import pipeline as P  # noqa: E402
import make_heldout_stills as M  # noqa: E402

VARIANTS = ["none", "faces", "restyle", "shadow", "glare", "gain", "gamma", "motion", "focus", "noise", "jpeg",
            "shadow,glare,gain", "gamma,motion,focus,noise,jpeg", "restyle,shadow,glare,gain,gamma,motion,focus,noise,jpeg"]


def read(nw, grey, quad):
    """The kind and text read (lpr.pipeline.read_plates) from a box around the plate as loose as the detector's."""
    H, W = grey.shape
    x, y, w, h = cv2.boundingRect(quad)
    box = P.clip_rect((int(x - 0.05 * w), int(y - 0.15 * h), int(1.1 * w), int(1.3 * h)), W, H)
    _, type_id, text, _ = P.read_plates(nw, grey, [box])[0]
    return P.TYPE_NAMES.get(type_id), text


def run(job):
    plain, variant, kind, count, seed = job
    off = frozenset() if variant == "none" else frozenset(variant.split(","))
    nw = P.Networks(plain, threads=1)
    k = heldout.KINDS.index(kind)
    exact = 0
    for n in range(count):
        rng = np.random.default_rng([seed, k, n])
        grey, quad, text = heldout.scene(rng, kind, text=M.text_for(rng, kind), off=off)
        exact += read(nw, grey, quad) == (kind, text)
    return variant, kind, exact


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("plain_dir")
    ap.add_argument("--kinds", default="ru_1line")
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--seed", type=int, default=5555)
    ap.add_argument("--variants", nargs="+", default=VARIANTS)
    ap.add_argument("--processes", type=int, default=os.cpu_count())
    a = ap.parse_args()
    jobs = [(a.plain_dir, v, kind, a.count, a.seed) for v in a.variants for kind in a.kinds.split(",")]
    with multiprocessing.Pool(min(a.processes, len(jobs))) as pool:
        for variant, kind, exact in pool.imap(run, jobs):
            print("%-60s %-9s exact %4d of %d" % ("without " + variant if variant != "none" else "whole look", kind,
                                                   exact, a.count), flush=True)


if __name__ == "__main__":
    main()
