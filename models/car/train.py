"""Trains the car detector on rendered scenes (seeded) from its recipe and exports it.

    cd models && python3 -m car.train [--from-round K | --resume] [--export-only] [--out DIR]
                                      [--scale S] [--max-steps N]

Runs the rounds of RECIPE (car/recipe.py), each on its own fresh renders, the later ones from the network the
round before left; writes WORK/car_detector.roundK.pt and OUT/car_detector.onnx (OUT: WORK/onnx; WORK: the folder
LPR_WORK names, models/work without it). --scale and --max-steps shorten a run to try it (the result is not the
network).
"""
import argparse
import math
import os
import time

import numpy as np
import torch
import torch.nn.functional as F

from lpr import export as E
from lpr import render as R
from lpr.work import WORK

from . import net as N
from . import scenes as S
from .recipe import PAIRS, PLAIN, RECIPE, checkpoint, first_round

FONTS = R.TRAIN_FONTS + R.EXTRA_TRAIN_FONTS


def targets(prior_boxes, samples, flip):
    images, offsets, labels = [], [], []
    for (image, boxes, classes), f in zip(samples, flip):
        if f:
            image = image[:, ::-1]
            boxes = boxes.copy()
            boxes[:, [0, 2]] = 1.0 - boxes[:, [2, 0]]
        o, lab = N.encode(prior_boxes, boxes, classes)
        images.append(np.ascontiguousarray(image))
        offsets.append(o)
        labels.append(lab)
    x = torch.from_numpy(np.stack(images)).permute(0, 3, 1, 2).float() / 255.0
    return x, torch.from_numpy(np.stack(offsets)), torch.from_numpy(np.stack(labels))


def multibox_loss(loc, conf, offsets, labels, negatives=3, vehicle_weight=1.0):
    """Smooth L1 on matched priors plus cross entropy on them and on the hardest background priors; the
    class loss of priors matched to vehicles weighs vehicle_weight."""
    positive = (labels >= 0) & (labels != N.BACKGROUND)
    count = max(int(positive.sum()), 1)
    loc_loss = F.smooth_l1_loss(loc[positive], offsets[positive], reduction="sum")
    ce = F.cross_entropy(conf.reshape(-1, N.CLASSES), labels.clamp(min=0).reshape(-1), reduction="none")
    ce = ce.reshape(labels.shape)
    background = labels == N.BACKGROUND
    hard = torch.where(background, ce, torch.zeros_like(ce)).detach()
    keep = torch.zeros_like(background)
    for i in range(labels.shape[0]):
        k = min(max(int(positive[i].sum()) * negatives, 16), int(background[i].sum()))
        keep[i, hard[i].topk(k).indices] = True
    vehicle = (labels == S.CAR) | (labels == S.MOTORCYCLE)
    weight = torch.where(vehicle, torch.full_like(ce, vehicle_weight), torch.ones_like(ce))
    conf_loss = (ce * weight)[positive].sum() + ce[keep & background].sum()
    return (loc_loss + conf_loss) / count


def train(model, round_index, batch=16, scale=1.0, max_steps=None, work=WORK):
    r = RECIPE[round_index - 1]
    seed, epochs, rate, style, vehicle_weight = r.seed, r.epochs, r.rate, r.style, r.vehicle_weight
    n_scenes = max(batch, int(r.scenes * scale))
    torch.manual_seed(seed)
    rng = np.random.default_rng(seed)
    t0 = time.time()
    data = S.generate(seed, n_scenes, FONTS, signs=0.3, dense=style != PLAIN, pairs=style == PAIRS)
    print("car_detector round %d: %d scenes rendered in %.0f s" % (round_index, len(data), time.time() - t0),
          flush=True)
    prior_boxes = N.priors()
    opt = torch.optim.Adam(model.parameters(), rate, weight_decay=1e-5)
    steps = epochs * (len(data) // batch)
    sched = torch.optim.lr_scheduler.LambdaLR(opt, lambda s: 0.5 * (1 + math.cos(math.pi * min(s, steps) / steps)))
    for epoch in range(epochs):
        model.train()
        order = rng.permutation(len(data))
        total, seen = 0.0, 0
        for b in range(len(data) // batch if max_steps is None else min(max_steps, len(data) // batch)):
            idx = order[b * batch:(b + 1) * batch]
            x, off, lab = targets(prior_boxes, [data[i] for i in idx], rng.random(len(idx)) < 0.5)
            loc, conf = model(x)
            loss = multibox_loss(loc, conf, off, lab, vehicle_weight=vehicle_weight)
            opt.zero_grad()
            loss.backward()
            opt.step()
            sched.step()
            total += float(loss) * len(idx)
            seen += len(idx)
            if b % 25 == 0:
                torch.save(model.state_dict(), os.path.join(work, "car_detector.latest.pt"))
                print("car_detector: epoch %d batch %d loss %.3f (%.0f s)" % (epoch + 1, b, total / seen,
                                                                              time.time() - t0), flush=True)
        print("car_detector: epoch %d loss %.3f (%.0f s)" % (epoch + 1, total / seen, time.time() - t0), flush=True)
    torch.save(model.state_dict(), checkpoint(round_index, work))
    return model


def export(model, out_dir):
    model.eval()
    wrapped = N.CarDetectorExport(model).eval()
    buf = __import__("io").BytesIO()
    torch.onnx.export(wrapped, torch.zeros(1, 3, S.SIDE, S.SIDE), buf, opset_version=11, input_names=["zin"],
                      output_names=["zloc", "zconf"], do_constant_folding=True)
    import onnx
    m = onnx.load_from_string(buf.getvalue())
    E.constants_to_initializers(m)
    E.fold_identities(m)
    E.rename(m, {"zin": "image", "zloc": "574", "zconf": "555"})
    m.producer_name = "zorvan-models"
    m.doc_string = ""
    onnx.checker.check_model(m)
    data = m.SerializeToString()
    # OpenCV must give what torch gives
    x = np.random.default_rng(0).uniform(0, 1, (1, 3, S.SIDE, S.SIDE)).astype(np.float32)
    outs = E.opencv_forward(data, x, ["574", "555"])
    with torch.no_grad():
        ref = wrapped(torch.from_numpy(x))
    worst = max(float(np.abs(o.reshape(-1) - r.numpy().reshape(-1)).max()) for o, r in zip(outs, ref))
    print("car_detector: OpenCV differs from torch by at most %.2g" % worst, flush=True)
    if worst > 1e-3:
        raise RuntimeError("car_detector: OpenCV output differs from torch by %g" % worst)
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "car_detector.onnx"), "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--from-round", type=int, default=1, help="start from the network the round before left")
    parser.add_argument("--resume", action="store_true", help="start after the last round saved in WORK")
    parser.add_argument("--export-only", action="store_true", help="export the last round's network")
    parser.add_argument("--out", default="", help="where car_detector.onnx goes (default: WORK/onnx)")
    parser.add_argument("--scale", type=float, default=1.0, help="multiplies the scene counts (a try)")
    parser.add_argument("--max-steps", type=int, default=None, help="ends every epoch after that many batches")
    args = parser.parse_args()
    torch.set_num_threads(int(os.environ.get("TRAIN_THREADS", "2")))
    # a try (--scale, --max-steps) never mixes its rounds with a run's
    work = os.path.join(WORK, "try") if args.scale != 1.0 or args.max_steps is not None else WORK
    os.makedirs(work, exist_ok=True)
    model = N.CarDetector()
    first = len(RECIPE) + 1 if args.export_only else args.from_round
    if args.resume:
        first = first_round(work)
    if first > 1:
        model.load_state_dict(torch.load(checkpoint(first - 1, work)))
    for round_index in range(first, len(RECIPE) + 1):
        model = train(model, round_index, scale=args.scale, max_steps=args.max_steps, work=work)
    export(model, args.out or os.path.join(work, "onnx"))


if __name__ == "__main__":
    main()
