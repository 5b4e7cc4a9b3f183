#!/usr/bin/python3
"""How far a reader of this size gets on the held-out look when it is trained on that look itself: the
committed reader (a plain ONNX file) trained further on reader samples rendered in the held-out look
(lpr/heldout.py, seeds other than those of the held-out stills), then measured on the held-out stills as any
reader is. A measurement of the ceiling only: the network it writes has seen the held-out look and is never
packaged.

    /usr/bin/python3 models/heldout_ceiling.py KIND PLAIN.onnx OUT_DIR [--count 48000] [--seed 4242]
        [--epochs 2] [--rate 1e-3] [--processes 7]

Writes OUT_DIR/KIND.onnx (and, as lpr.train does, the torch weights to the work folder LPR_WORK names); the
samples are cached there as heldout_ocr_KIND_SEED_COUNT.npz. TRAIN_THREADS sets torch's threads.
"""
import argparse
import multiprocessing
import os
import sys

import cv2
import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lpr import corners, data, heldout, onnx_import, train  # noqa: E402
from lpr import render as R  # noqa: E402
import make_heldout_stills as M  # noqa: E402


def sample(job):
    """One reader sample (input, presence, classes) from a held-out scene, cut as loosely as in training."""
    kind, seed, n = job
    rng = np.random.default_rng([seed, n])
    grey, quad, _, chars = heldout.scene(rng, kind, text=M.text_for(rng, kind), chars=True)
    q = corners.loose_quad(rng, quad) if rng.random() < 0.5 else R.jitter_quad(rng, quad, 0.015, 0.05)
    return data.reader_crop(grey, q, chars, kind, separate=True)


def render(kind, seed, count, processes):
    with multiprocessing.get_context("fork").Pool(processes, initializer=cv2.setNumThreads, initargs=(1,)) as pool:
        res = pool.map(sample, [(kind, seed, n) for n in range(count)], chunksize=50)
    return [np.stack(a) for a in zip(*res)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kind", choices=sorted(data.OCR_SIZES))
    ap.add_argument("plain")
    ap.add_argument("out_dir")
    ap.add_argument("--count", type=int, default=48000)
    ap.add_argument("--seed", type=int, default=4242)
    ap.add_argument("--epochs", type=int, default=2)
    ap.add_argument("--rate", type=float, default=1e-3)
    ap.add_argument("--processes", type=int, default=os.cpu_count())
    a = ap.parse_args()
    if a.seed in (9090, 9292, 9191, 5555):
        sys.exit("heldout_ceiling: seed %d is one of the held-out sets'" % a.seed)
    torch.set_num_threads(int(os.environ.get("TRAIN_THREADS", "4")))
    samples = train.cached("heldout_ocr_%s_%d_%d" % (a.kind, a.seed, a.count),
                           lambda: render(a.kind, a.seed, a.count, a.processes))
    net = onnx_import.import_network(a.kind, a.plain)
    net = train.train_ocr(a.kind, len(samples[0]), a.epochs, lr=a.rate, net=net, data_seed=a.seed, gap_weight=4.0,
                          frozen_bn=True, samples=samples)
    train.save(a.kind, net, a.out_dir)


if __name__ == "__main__":
    main()
