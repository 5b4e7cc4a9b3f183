"""Training of the networks from their recipes (lpr.recipes), seeded, and export to ONNX.

    python3 -m lpr.train --network NAME[,NAME...] [--resume] [--out DIR] [--scale S] [--max-steps N]
    python3 -m lpr.train --plan                  # the recipes' steps and the time a full run takes

Every step of a recipe is saved as work/NAME.stepNN.pt; --resume starts after the last saved step. --scale
multiplies the sample counts and --max-steps ends every stage after that many batches: both only to try a recipe
quickly (the result is not the network; a try works in WORK/try). Threads: TRAIN_THREADS (default 2).
"""
import argparse
import dataclasses
import hashlib
import math
import os
import sys
import tempfile
import time
from dataclasses import dataclass
from typing import Optional

import numpy as np
import torch
import torch.nn.functional as F

from . import data, export, nets, onnx_import, real_crops, recipes
from .recipes import SEEDS
from .settings import DEFAULT as DEFAULT_SETTINGS
from .work import WORK


@dataclass
class Run:
    """How one training run goes: where its files are, and the knobs that shorten it for a try."""
    work: str = WORK
    scale: float = 1.0  # multiplies the sample counts
    max_steps: Optional[int] = None  # ends every stage after that many batches
    epoch_export: Optional[str] = None  # a directory: every epoch is exported there as NAME.onnx
    resume: bool = False
    threads: int = 2
    corner_net: Optional[str] = None  # the plain corner network whose corners a recipe's crops take

    def count(self, n):
        return max(1, int(n * self.scale))


DEFAULT_RUN = Run()


def log(*a):
    print(time.strftime("%H:%M:%S"), *a, flush=True)


def seed_all(seed):
    torch.manual_seed(seed)
    np.random.seed(seed)


def cached(name, fn, run=DEFAULT_RUN):
    os.makedirs(run.work, exist_ok=True)
    path = os.path.join(run.work, name + ".npz")
    if os.path.exists(path):
        z = np.load(path, allow_pickle=True)
        return [z[k] for k in sorted(z.files, key=lambda s: int(s[1:]))]
    arrays = fn()
    np.savez(path, **{"a%d" % i: a for i, a in enumerate(arrays)})
    return arrays


def sample_set(name, task, seed, n, fields, fonts=None, run=DEFAULT_RUN, **options):
    """n samples of a task (data.generate), cached under name: one array per field of a sample, for
    the first `fields` fields."""
    kw = dict(options)
    if fonts is not None:
        kw["fonts"] = fonts

    def make():
        s = data.generate(task, seed, n, **kw)
        return [np.stack([x[k] for x in s]) for k in range(fields)]

    return cached(name, make, run)


def to_input(u8):
    return torch.from_numpy(u8.astype(np.float32) / 255.0).unsqueeze(1)


def epoch_done(name, net, run):
    if run.epoch_export:
        os.makedirs(run.epoch_export, exist_ok=True)
        net.eval()
        b = export.export_module(name, net)
        with open(os.path.join(run.epoch_export, name + ".onnx"), "wb") as f:
            f.write(b)
        torch.save(net.state_dict(), os.path.join(run.epoch_export, name + ".pt"))
        log("%s: epoch exported to %s" % (name, run.epoch_export))


def schedule(opt, step, total, base):
    lr = base * 0.5 * (1 + math.cos(math.pi * step / total)) if step > total * 0.03 else base * step / (total * 0.03)
    for g in opt.param_groups:
        g["lr"] = lr


def descend(opt, loss, step, total, base):
    """One optimiser step at the scheduled rate."""
    schedule(opt, step, total, base)
    opt.zero_grad()
    loss.backward()
    opt.step()


def train_mode(net, frozen_bn=False):
    """Training mode; frozen_bn: batch norms keep the statistics of the round before."""
    net.train()
    if frozen_bn:
        onnx_import.freeze_batch_norm(net)


def per_epoch(n, bs):
    """The batches of an epoch over n samples: whole batches, or one short batch when a try's set holds less."""
    return max(1, n // bs)


def batches(n, bs, rng, run=DEFAULT_RUN):
    """The batches of an epoch (with run.max_steps, only that many); a set smaller than a batch (a try's, with
    --scale) is one short batch."""
    idx = rng.permutation(n)
    for k, i in enumerate(range(0, max(n - bs + 1, 1), bs)):
        if run.max_steps is not None and k >= run.max_steps:
            return
        yield idx[i:i + bs]


# ---------------------------------------------------------------------------


def gap_weights(p, per_line, weight):
    """Presence-loss weights: `weight` on the free positions between two characters of a line (the
    gaps that keep neighbouring characters apart for the decoder), 1 elsewhere."""
    rows = p.reshape(p.shape[0], -1, per_line)
    ink = F.pad(rows, (2, 2))
    left = torch.maximum(ink[..., 0:per_line], ink[..., 1:per_line + 1])
    right = torch.maximum(ink[..., 3:per_line + 3], ink[..., 4:per_line + 4])
    gap = (rows == 0) & (left > 0) & (right > 0)
    return (1 + (weight - 1) * gap.float()).reshape(p.shape)


def narrow_weights(p, per_line, weight):
    """Presence-loss weights: `weight` on a character of one position (a narrow I or 1 between wide
    neighbours, whose gaps otherwise teach the network to leave it out), 1 elsewhere."""
    rows = p.reshape(p.shape[0], -1, per_line)
    ink = F.pad(rows, (1, 1))
    alone = (rows > 0) & (ink[..., 0:per_line] == 0) & (ink[..., 2:per_line + 2] == 0)
    return (1 + (weight - 1) * alone.float()).reshape(p.shape)


def train_ocr(kind, n, epochs, bs=64, lr=2e-3, net=None, data_seed=None, fonts=None, stop_after=None,
              separate=False, loose=False, gap_weight=1.0, narrow_weight=1.0, small=0.0, harsh=0.0, frozen_bn=False,
              confusable=0.0, corners=0.0, motion=0.0, samples=None, texts=None, columns=32, settings=None,
              run=DEFAULT_RUN):
    """data_seed and fonts: a further stage on fresh renders (another seed, more fonts).
    stop_after: end after that many epochs of the schedule (a run cut short by the time budget).
    samples: the (images, presence, classes) arrays to train on instead of a render of its own; texts: the
    samples' true texts where their targets are to be aligned on the network's outputs at every epoch (realign;
    "" for samples with targets of their own).
    columns: a new network's (nets.OcrNet). settings: the renderer's (settings.Settings)."""
    dseed = SEEDS[kind] if data_seed is None else data_seed
    seed = dseed + (0 if net is None else 50)
    seed_all(seed)
    options = {"kind": kind}
    if separate:
        options["separate"] = True
    if loose:
        options["loose"] = True
    if small:
        options["small"] = small
    if harsh:
        options["harsh"] = harsh
    if confusable:
        options["confusable"] = confusable
    if corners:
        options["corners"] = corners
    if motion:
        options["motion"] = motion
    if settings is not None:
        options["settings"] = settings
    X, P, C = samples or sample_set("ocr_%s_%d_%d" % (kind, dseed, n), "ocr", dseed, n, 3, fonts, run, **options)
    if texts is not None:
        P, C = P.copy(), C.copy()
    if net is None:
        net = nets.OcrNet(kind.endswith("2line"), columns)
    opt = torch.optim.AdamW(net.parameters(), lr=lr, weight_decay=1e-4)
    rng = np.random.default_rng(seed)
    total = epochs * per_epoch(len(X), bs)
    step = 0
    for ep in range(epochs if stop_after is None else min(epochs, stop_after)):
        if texts is not None:
            realign(net, X, P, C, texts, russian=kind.startswith("ru"))
        train_mode(net, frozen_bn)
        tl, nb, seen, t0 = 0.0, 0, 0, time.time()
        for b in batches(len(X), bs, rng, run):
            x = to_input(X[b])
            # brightness/contrast jitter on top of the rendered variation
            x = (x - 0.5) * torch.empty(len(b), 1, 1, 1).uniform_(0.7, 1.2) + 0.5 + torch.empty(len(b), 1, 1, 1).uniform_(-0.1, 0.1)
            p = torch.from_numpy(P[b])
            c = torch.from_numpy(C[b])
            pres, cls = net(x)
            w = gap_weights(p, data.OCR_SIZES[kind][2], gap_weight) if gap_weight != 1.0 else None
            if narrow_weight != 1.0:
                narrow = narrow_weights(p, data.OCR_SIZES[kind][2], narrow_weight)
                w = narrow if w is None else w * narrow
            lp = F.binary_cross_entropy_with_logits(pres, p, weight=w)
            mask = p > 0
            lc = F.cross_entropy(cls[mask], c[mask]) if mask.any() else cls.sum() * 0
            loss = lp * 2 + lc
            descend(opt, loss, step, total, lr)
            step += 1
            tl += loss.item()
            nb += 1
            seen += len(b)
        log("%s epoch %d loss %.4f (%.0f samples/s)" % (kind, ep, tl / nb, seen / (time.time() - t0)))
        epoch_done(kind, net, run)
    return net


def train_type(n, epochs, bs=128, lr=2e-3, net=None, data_seed=None, fonts=None, frozen_bn=False, de2=False,
               samples=None, settings=None, run=DEFAULT_RUN, **variety):
    """variety: data.type_sample's loose, small, harsh, direct, wide, corners and motion shares.
    samples: the (images, labels) arrays to train on instead of a render of its own."""
    seed = SEEDS["type"] if data_seed is None else data_seed
    seed_all(seed)
    options = dict(variety, **({"de2": True} if de2 else {}))
    if settings is not None:
        options["settings"] = settings
    X, Y = samples or sample_set("type_%d_%d" % (seed, n), "type", seed, n, 2, fonts, run, **options)
    if net is None:
        net = nets.TypeNet()
    opt = torch.optim.AdamW(net.parameters(), lr=lr, weight_decay=1e-4)
    rng = np.random.default_rng(seed)
    total = epochs * per_epoch(len(X), bs)
    step = 0
    for ep in range(epochs):
        train_mode(net, frozen_bn)
        tl, acc, cnt, nb = 0.0, 0, 0, 0
        for b in batches(len(X), bs, rng, run):
            x = to_input(X[b])
            y = torch.from_numpy(Y[b]).long()
            out = net(x)
            loss = F.cross_entropy(out, y, label_smoothing=0.05)
            descend(opt, loss, step, total, lr)
            step += 1
            tl += loss.item()
            acc += (out.argmax(1) == y).sum().item()
            cnt += len(b)
            nb += 1
        log("type epoch %d loss %.4f train acc %.4f" % (ep, tl / nb, acc / cnt))
    return net


def train_points(n, epochs, bs=64, lr=2e-3, net=None, data_seed=None, fonts=None, frozen_bn=False, run=DEFAULT_RUN,
                 real_parts=(), **variety):
    """variety: data.points_sample's de2, keep and its small, photo, harsh, motion and detector shares (and
    data.generate's processes); real_parts: recipes.RealPart's of corner samples of real photographs."""
    seed = SEEDS["four_points"] if data_seed is None else data_seed
    seed_all(seed)
    name = "points_%d_%d" % (seed, n) + "".join("_%s%g" % (k[0], v) for k, v in sorted(variety.items())
                                                 if k in ("detector", "keep"))
    holders = variety.get("settings", DEFAULT_SETTINGS).holders
    name += "_holders%g" % holders if holders else ""
    X, T = sample_set(name, "points", seed, n, 2, fonts, run, **variety)
    for part in real_parts:
        from . import real
        m = run.count(part.samples)
        Xr, Tr = cached("real_points_%d_%d%s" % (part.seed, m, "_side%g" % part.one_side if part.one_side else ""),
                        lambda: list(real.points_samples(part.seed, m, part.sets, run.corner_net,
                                                         recipes.faces(part.faces), one_side=part.one_side)), run)
        X, T = np.concatenate([X, Xr]), np.concatenate([T, Tr])
    if net is None:
        net = nets.FourPoints()
    opt = torch.optim.AdamW(net.parameters(), lr=lr, weight_decay=1e-4)
    rng = np.random.default_rng(seed)
    total = epochs * per_epoch(len(X), bs)
    step = 0
    for ep in range(epochs):
        train_mode(net, frozen_bn)
        tl, nb = 0.0, 0
        for b in batches(len(X), bs, rng, run):
            x = to_input(X[b])
            t = torch.from_numpy(T[b])
            out = net(x)
            loss = F.smooth_l1_loss(out * 10, t * 10, beta=0.1)
            descend(opt, loss, step, total, lr)
            step += 1
            tl += loss.item()
            nb += 1
        log("four_points epoch %d loss %.4f" % (ep, tl / nb))
        epoch_done("four_points", net, run)
    return net


# ---------------------------------------------------------------------------
# Detector


def prior_table(in_w, in_h):
    pri = nets.det_priors(in_w, in_h)
    sizes, steps = [], []
    for sz, st in zip(nets.DET_MIN_SIZES, nets.DET_STEPS):
        cnt = math.ceil(in_w / st) * math.ceil(in_h / st)
        sizes += sz * cnt
        steps += [st] * (cnt * len(sz))
    return pri, torch.tensor(sizes, dtype=torch.float32), torch.tensor(steps, dtype=torch.float32)


def match(boxes, pri, sizes, steps, in_w, in_h):
    """Labels (1 plate, 0 background, -1 ignored), regression targets and regression mask per prior."""
    n = pri.shape[0]
    labels = torch.zeros(n, dtype=torch.long)
    target = torch.zeros(n, 4)
    regmask = torch.zeros(n, dtype=torch.bool)
    if len(boxes) == 0:
        return labels, target, regmask
    b = torch.from_numpy(boxes)
    gcx, gcy = (b[:, 0] + b[:, 2]) / 2, (b[:, 1] + b[:, 3]) / 2
    gw, gh = (b[:, 2] - b[:, 0]).clamp(min=1), (b[:, 3] - b[:, 1]).clamp(min=1)
    pcx, pcy = pri[:, 0] * in_w, pri[:, 1] * in_h
    dx = (pcx[None] - gcx[:, None]).abs()
    dy = (pcy[None] - gcy[:, None]).abs()
    r = sizes[None] / (gw * gh).sqrt()[:, None]
    inside = (dx <= 0.4 * gw[:, None]) & (dy <= 0.45 * gh[:, None] + 0.25 * steps[None])
    pos = inside & (r > 0.6) & (r < 1.7)
    reg = inside & (r > 0.45) & (r < 2.3)
    cost = (r.log().abs() + 2 * (dx / gw[:, None] + dy / gh[:, None]))
    for g in range(len(b)):
        if b[g, 4] > 0 and not pos[g].any():
            k = int(cost[g].argmin())
            pos[g, k] = True
            reg[g, k] = True
    dist = torch.where(reg, dx / gw[:, None] + dy / gh[:, None], torch.full_like(dx, 1e9))
    owner = dist.argmin(0)
    any_reg = reg.any(0)
    valid = b[:, 4] > 0
    own_valid = valid[owner]
    own_pos = pos[owner, torch.arange(n)]
    labels[any_reg] = -1
    labels[any_reg & own_valid & own_pos] = 1
    regmask = any_reg & own_valid
    o = owner
    target[:, 0] = (gcx[o] / in_w - pri[:, 0]) / (nets.CENTER_VARIANCE * pri[:, 2])
    target[:, 1] = (gcy[o] / in_h - pri[:, 1]) / (nets.CENTER_VARIANCE * pri[:, 3])
    target[:, 2] = torch.log((gw[o] / in_w) / pri[:, 2]) / nets.SIZE_VARIANCE
    target[:, 3] = torch.log((gh[o] / in_h) / pri[:, 3]) / nets.SIZE_VARIANCE
    return labels, target, regmask


# The weight of every negative prior beside the hardest ones in the detector's loss.
EASY_NEGATIVE_WEIGHT = 0.05


def det_loss(logits, reg, labels, target, regmask, reg_weight=None, neg_weight=None):
    """reg_weight: a weight per prior for the box regression (None: all 1); neg_weight: a weight per prior for
    every negative beside the hardest ones (None: all EASY_NEGATIVE_WEIGHT)."""
    ce = F.cross_entropy(logits.reshape(-1, 2), labels.clamp(min=0).reshape(-1), reduction="none").reshape(labels.shape)
    pos = labels == 1
    neg = labels == 0
    npos = pos.sum().clamp(min=1).float()
    neg_loss = ce.masked_fill(~neg, 0)
    k = (pos.sum(1) * 3).clamp(min=16)
    sorted_neg, _ = neg_loss.sort(1, descending=True)
    ranks = torch.arange(labels.shape[1])[None]
    hard = (sorted_neg * (ranks < k[:, None]).float()).sum()
    easy = EASY_NEGATIVE_WEIGHT * neg_loss.sum() if neg_weight is None else (neg_loss * neg_weight[None]).sum()
    lc = (ce[pos].sum() + hard + easy) / npos
    if regmask.any() and reg_weight is not None:
        w = reg_weight[None].expand_as(regmask)[regmask]
        per_prior = F.smooth_l1_loss(reg[regmask], target[regmask], beta=0.5, reduction="none").sum(1)
        lr = (per_prior * w).sum() / w.sum()
    elif regmask.any():
        lr = F.smooth_l1_loss(reg[regmask], target[regmask], beta=0.5, reduction="sum") / regmask.sum().float()
    else:
        lr = reg.sum() * 0
    return lc, lr


def options_tag(options):
    """A short, stable name for a dict of sample options (part of a cached set's file name)."""
    return hashlib.sha1(repr(sorted(options.items())).encode()).hexdigest()[:8]


def train_detector(n_scene, n_close, epochs, bs=32, lr=2e-3, net=None, data_seed=None, signs=0.0, fonts=None,
                   edges=0.0, frozen_bn=False, hard=None, small_reg=1.0, more_sets=(), train_only=None,
                   large_neg=None, run=DEFAULT_RUN):
    """signs: the chance of word signs (hard negatives) in a scene's background; edges: the chance of a
    window with a plate near its edge (data.detector_sample); frozen_bn: batch norms keep their statistics;
    hard: harder scenes (data.scene); small_reg: the weight of the box regression of the stride-8 priors
    (plates under about 30 px at the detector's input) against 1 for the others; more_sets: further sets
    (input width, height, count, close-ups or not, data.detector_sample's options for them), such as large
    plates at the detector's input as photographs of many megapixels give them; train_only: the prefixes of
    the parameter names that learn (the others stay as they are); large_neg: the weight of every negative
    of the priors of 64 px and more (None: EASY_NEGATIVE_WEIGHT as for the others), against weak boxes of the
    whole scene."""
    seed = SEEDS["plate_detector"] if data_seed is None else data_seed
    seed_all(seed)
    real_crops.corner_net = run.corner_net
    kw = {} if fonts is None else {"fonts": fonts}
    if edges:
        kw["edges"] = edges
    if hard:
        kw["hard"] = hard
        kw["processes"] = min(3, run.threads)
    sets = []
    specs = [(256, 160, n_scene, False, {}), (128, 72, n_close, True, {})] + list(more_sets)
    for k, (w, h, n, close, options) in enumerate(specs):
        def make(w=w, h=h, close=close, n=n, options=options, k=k):
            s = data.generate("det", seed + (1000 if close else 0) + (1000 * k if k > 1 else 0), n, w=w, h=h,
                              closeup=close, signs=signs, **dict(kw, **options))
            return [np.stack([x[0] for x in s]), np.array([x[1] for x in s], dtype=object)]

        key = "det_%d_%d_%d_%d" % (seed, w, h, n) + ("_%d_%s" % (k, options_tag(options)) if k > 1 else "")
        X, B = cached(key, make, run)
        pri, sizes, steps = prior_table(w, h)
        labels, targets, masks = [], [], []
        for bx in B:
            l, t, m = match(np.asarray(bx, np.float32).reshape(-1, 5), pri, sizes, steps, w, h)
            labels.append(l)
            targets.append(t)
            masks.append(m)
        weight = None if small_reg == 1.0 else torch.where(steps == 8, small_reg, 1.0)
        neg_weight = None if large_neg is None else torch.where(steps >= 32, large_neg, EASY_NEGATIVE_WEIGHT)
        sets.append((X, torch.stack(labels), torch.stack(targets), torch.stack(masks), weight, neg_weight))
        log("detector set %dx%d: %d images, %d positive priors" % (w, h, len(X), int((sets[-1][1] == 1).sum())))
    if net is None:
        net = nets.PlateDetector()
    params = [p for name, p in net.named_parameters() if train_only is None or name.startswith(tuple(train_only))]
    opt = torch.optim.AdamW(params, lr=lr, weight_decay=1e-4)
    rng = np.random.default_rng(seed)
    steps_per_epoch = sum(per_epoch(len(s[0]), bs) for s in sets)
    total = epochs * steps_per_epoch
    step = 0
    for ep in range(epochs):
        train_mode(net, frozen_bn)
        order = [(i, b) for i, s in enumerate(sets) for b in batches(len(s[0]), bs, rng, run)]
        order = [order[k] for k in rng.permutation(len(order))]
        tc = tr = 0.0
        for i, b in order:
            X, L, T, M, W, N = sets[i]
            x = torch.from_numpy(X[b].astype(np.float32) / 128.0).unsqueeze(1)
            if rng.random() < 0.5:
                # mirrored regions: plates mirrored are still plate-shaped for the detector
                x = x.flip(3)
                Lb, Tb, Mb = flip_targets(L[b], T[b], M[b], X.shape[2], X.shape[1])
            else:
                Lb, Tb, Mb = L[b], T[b], M[b]
            logits, reg = net(x)
            lc, lr_ = det_loss(logits, reg, Lb, Tb, Mb, W, N)
            loss = lc + lr_
            descend(opt, loss, step, total, lr)
            step += 1
            tc += lc.item()
            tr += lr_.item()
        log("detector epoch %d cls %.4f reg %.4f" % (ep, tc / len(order), tr / len(order)))
        epoch_done("plate_detector", net, run)
    return net


_flip_cache = {}


def flip_targets(L, T, M, in_w, in_h):
    """Prior permutation for a horizontally mirrored input."""
    key = (in_w, in_h)
    if key not in _flip_cache:
        perm = []
        for sz, st in zip(nets.DET_MIN_SIZES, nets.DET_STEPS):
            fw, fh = math.ceil(in_w / st), math.ceil(in_h / st)
            base = len(perm)
            for r in range(fh):
                for c in range(fw):
                    for k in range(len(sz)):
                        perm.append(base + (r * fw + (fw - 1 - c)) * len(sz) + k)
        _flip_cache[key] = torch.tensor(perm)
    perm = _flip_cache[key]
    # mirrored prior centres only coincide when the feature map covers the input exactly; the
    # regression target is recomputed from the mirrored x offset, which is exact for centred grids
    T2 = T[:, perm].clone()
    T2[:, :, 0] = -T2[:, :, 0]
    return L[:, perm], T2, M[:, perm]


# ---------------------------------------------------------------------------


def save(name, net, out_dir, run=DEFAULT_RUN, stem=None):
    """Exports the network to out_dir/STEM.onnx (stem: NAME by default) after checking that OpenCV's DNN module
    gives what torch gives."""
    stem = stem or name
    net.eval()
    os.makedirs(out_dir, exist_ok=True)
    os.makedirs(run.work, exist_ok=True)
    torch.save(net.state_dict(), os.path.join(run.work, stem + ".pt"))
    b = export.export_module(name, net)
    sizes = [(65, 65), (256, 160), (640, 480), (512, 288)] if name == "plate_detector" else None
    diff = export.check_opencv(name, net, b, sizes)
    if diff > 1e-3:
        raise RuntimeError("%s: OpenCV differs from torch by %g" % (name, diff))
    with open(os.path.join(out_dir, stem + ".onnx"), "wb") as f:
        f.write(b)
    log("%s: %d bytes, OpenCV matches torch within %.2g" % (stem, len(b), diff))
    return os.path.join(out_dir, stem + ".onnx")


def maker(name, columns=32):
    """A new network of the given name (a one-line reader with that many columns)."""
    if name in ("ru_1line", "de_1line"):
        return lambda: nets.OcrNet(False, columns)
    return {"plate_detector": nets.PlateDetector, "four_points": nets.FourPoints, "type": nets.TypeNet,
            "ru_2line": lambda: nets.OcrNet(True), "de_2line": lambda: nets.OcrNet(True)}[name]


def refold(name, net, columns=32):
    """The network exported and loaded back (lpr.onnx_import): batch norms folded into their convolutions."""
    net.eval()
    b = export.export_module(name, net)
    with tempfile.NamedTemporaryFile(suffix=".onnx") as f:
        f.write(b)
        f.flush()
        return onnx_import.load_onnx(maker(name, columns)(), f.name, onnx_import.SHAPES[name])


def options_of(record, names):
    """The named fields of a record that are set (not zero, False or None), as keyword arguments."""
    return {k: getattr(record, k) for k in names if getattr(record, k)}


def real_part(kind, part, run):
    """A recipes.RealPart's samples (lpr.real), cached: for a reader the inputs, presence and class arrays still
    to be aligned (realign), and the texts; for the type network the inputs and their type (Russian one-line, or
    the kind pasted over the photographs' plates)."""
    from . import real
    n = run.count(part.samples)
    fonts = recipes.faces(part.faces) if part.paste else None
    name = "real_%s%s%s%s%s_%d_%d" % (kind, "_" + part.paste if part.paste else "",
                                      "_wide%g" % part.wide if part.wide else "",
                                      "_tight%g" % part.tight if part.tight else "",
                                      "_look" if part.photo_look else "", part.seed, n)
    X, T = cached(name, lambda: list(real.samples(part.seed, n, part.sets, run.corner_net, paste=part.paste,
                                                  fonts=fonts, settings=part.settings, wide=part.wide,
                                                  tight=part.tight, photo_look=part.photo_look)),
                  run)
    if kind == "type":
        return [X, np.full(n, real.TYPE_IDS[part.paste or "ru_1line"], np.int64)]
    _, _, per_line, lines = data.OCR_SIZES[kind]
    return [X, np.zeros((n, per_line * lines), np.float32), np.full((n, per_line * lines), 36, np.int64), T]


def realign(net, X, P, C, texts, bs=256, russian=True):
    """The targets of the samples with a text (real photographs): each text aligned on the network's outputs
    (lpr.real.align; russian: with a Russian number's places). P and C are changed in place."""
    from . import real
    rows = np.nonzero(texts != "")[0]
    if not len(rows):
        return
    net.eval()
    with torch.no_grad():
        for i in range(0, len(rows), bs):
            b = rows[i:i + bs]
            pres, cls = net(to_input(X[b]))
            for r, p, c in zip(b, pres.numpy().astype(np.float64), cls.numpy().astype(np.float64)):
                P[r], C[r] = real.align(p, c, str(texts[r]), russian=russian)


def mixed_set(kind, parts, fonts, run):
    """The parts' samples (recipes.Part), each rendered with its own settings and cached, concatenated. kind: a
    reader's, or "type" (the type network's samples, German two-line plates among them). A reader's samples
    come with their texts where they are real photographs (recipes.RealPart; "" for the rendered ones); the
    type network's real samples are labelled Russian one-line."""
    arrays = []
    for part in parts:
        n = run.count(part.samples)
        if isinstance(part, recipes.RealPart):
            arrays.append(real_part(kind, part, run))
            continue
        settings = part.settings.but(corner_net=run.corner_net) if part.shares.get("corners") else part.settings
        if kind == "type":
            arrays.append(sample_set("type_%d_%d" % (part.seed, n), "type", part.seed, n, 2, fonts, run, de2=True,
                                     settings=settings, **part.shares))
        else:
            arrays.append(sample_set("ocr_%s_%d_%d" % (kind, part.seed, n), "ocr", part.seed, n, 3, fonts, run,
                                     kind=kind, separate=True, loose=True, settings=settings, **part.shares) +
                          [np.full(n, "", "<U12")])
    return [np.concatenate(a) for a in zip(*arrays)]


def part_subset(samples, sizes, per, seed):
    """`per` samples of each part of a mixed set (parts of `sizes` samples, one after the other; all of a part
    smaller than that), in their order."""
    rng = np.random.default_rng(seed)
    starts = np.cumsum([0] + list(sizes[:-1]))
    idx = np.concatenate([start + np.sort(rng.choice(n, min(per, n), replace=False))
                          for start, n in zip(starts, sizes)])
    return [a[idx] for a in samples]


def mixed_stages(name, net, step, run, columns):
    """The stages of a recipes.MixedStages step, each from the one before (from scratch if net is None): readers
    with gap weights 4. Yields the network after each stage."""
    samples = mixed_set(name, step.parts, recipes.faces(step.faces), run)
    sizes = [run.count(p.samples) for p in step.parts]
    for i, stage in enumerate(step.stages):
        seed = stage.seed if stage.seed is not None else step.parts[0].seed + 10 * i
        chosen = samples
        if stage.per_part:
            chosen = part_subset(samples, sizes, run.count(stage.per_part), seed)
        if name == "type":
            net = train_type(len(chosen[0]), stage.epochs, lr=stage.rate, net=net, data_seed=seed, samples=chosen,
                             frozen_bn=step.frozen_bn, run=run)
        else:
            texts = chosen[3] if (chosen[3] != "").any() else None
            net = train_ocr(name, len(chosen[0]), stage.epochs, lr=stage.rate, net=net, data_seed=seed,
                            gap_weight=4.0, narrow_weight=step.narrow_weight, samples=chosen[:3], texts=texts,
                            stop_after=stage.stop_after, frozen_bn=step.frozen_bn, columns=columns, run=run)
        yield net


def run_stage(name, net, step, run, columns):
    """One stage record of a recipe on its own fresh render, from net (None: from scratch)."""
    fonts = recipes.faces(step.faces)
    if isinstance(step, recipes.ReaderStage):
        settings = step.settings.but(corner_net=run.corner_net) if step.corners else step.settings
        shares = options_of(step, ("small", "harsh", "confusable", "corners", "motion"))
        return train_ocr(step.kind or name, run.count(step.samples), step.epochs, lr=step.rate, net=net,
                         data_seed=step.seed, fonts=fonts, stop_after=step.stop_after, separate=step.separate,
                         loose=step.loose, gap_weight=step.gap_weight, frozen_bn=step.frozen_bn, columns=columns,
                         settings=settings, run=run, **shares)
    if isinstance(step, recipes.TypeStage):
        shares = options_of(step, ("loose", "small", "harsh", "direct", "wide"))
        return train_type(run.count(step.samples), step.epochs, lr=step.rate, net=net, data_seed=step.seed,
                          fonts=fonts, frozen_bn=step.frozen_bn, de2=step.de2, run=run, **shares)
    if isinstance(step, recipes.PointsStage):
        shares = options_of(step, ("detector", "keep"))
        settings = DEFAULT_SETTINGS.but(holders=step.holders)
        if step.keep or step.real:
            # kept corners and the photographs' plates come from the network as the stage starts
            own = os.path.join(run.work, "four_points.before.onnx")
            net.eval()
            with open(own, "wb") as f:
                f.write(export.export_module(name, net))
            run = dataclasses.replace(run, corner_net=own)
            settings = settings.but(corner_net=own)
        return train_points(run.count(step.samples), step.epochs, lr=step.rate, net=net, data_seed=step.seed,
                            fonts=fonts, frozen_bn=step.frozen_bn, run=run, real_parts=step.real, settings=settings,
                            **shares)
    if isinstance(step, recipes.DetectorStage):
        more = [(s.width, s.height, run.count(s.count), s.closeup, s.options) for s in step.more_sets]
        return train_detector(run.count(step.scenes), run.count(step.closeups), step.epochs, lr=step.rate, net=net,
                              data_seed=step.seed, signs=step.signs, fonts=fonts, edges=step.edges,
                              frozen_bn=step.frozen_bn, hard=step.hard, small_reg=step.small_reg, more_sets=more,
                              train_only=step.train_only, large_neg=step.large_neg, run=run)
    raise TypeError("not a stage: %r" % (step,))


def step_path(run, name, k):
    return os.path.join(run.work, recipes.step_file(name, k))


def train_recipe(recipe, run):
    """Runs a recipe's steps in turn; each step's network is saved (step_path) so that run.resume continues after
    the last saved one. Returns the trained network."""
    name, columns = recipe.network, recipe.columns
    os.makedirs(run.work, exist_ok=True)
    steps = recipes.flat_steps(recipe)
    net = None
    first = recipes.first_step(recipe, run.work) if run.resume else 0
    if first:
        net = maker(name, columns)()
        net.load_state_dict(torch.load(step_path(run, name, first - 1)))
        log("%s: step %d of %d loaded from %s" % (name, first, len(steps), step_path(run, name, first - 1)))
    i = first
    while i < len(steps):
        k, step, j = steps[i]
        log("%s: step %d of %d: %s" % (name, i + 1, len(steps), recipes.describe(step, j)))
        if isinstance(step, recipes.Refold):
            net = refold(name, net, columns)
            torch.save(net.state_dict(), step_path(run, name, i))
            i += 1
            continue
        if isinstance(step, recipes.MixedStages):
            # the stages of one mixed set run together over its samples, from the stage to resume at
            seeds = [s.seed if s.seed is not None else step.parts[0].seed + 10 * (j + n)
                     for n, s in enumerate(step.stages[j:])]
            sub = dataclasses.replace(step, stages=tuple(dataclasses.replace(s, seed=seed)
                                                         for s, seed in zip(step.stages[j:], seeds)))
            for net in mixed_stages(name, net, sub, run, columns):
                torch.save(net.state_dict(), step_path(run, name, i))
                i += 1
                if i < len(steps) and steps[i][0] == k:
                    log("%s: step %d of %d: %s" % (name, i + 1, len(steps), recipes.describe(step, steps[i][2])))
            continue
        threads = getattr(step, "threads", None)
        torch.set_num_threads(threads or run.threads)
        try:
            net = run_stage(name, net, step, run, columns)
        finally:
            torch.set_num_threads(run.threads)
        torch.save(net.state_dict(), step_path(run, name, i))
        i += 1
    return net


def crop_corners(run, out):
    """Saves out/CROP_CORNERS.onnx, the corner network that cuts the other recipes' crops: the corner recipe's
    first CROP_CORNER_STEPS steps, trained in run.work from its last saved step."""
    first = dataclasses.replace(recipes.FOUR_POINTS, steps=recipes.FOUR_POINTS.steps[:recipes.CROP_CORNER_STEPS])
    return save("four_points", train_recipe(first, dataclasses.replace(run, resume=True)), out, run,
                stem=recipes.CROP_CORNERS)


def main(argv=None):
    ap = argparse.ArgumentParser(description="Trains networks from their recipes (lpr.recipes).")
    ap.add_argument("--network", default="", help="the networks to train, comma-separated (%s)" %
                    ", ".join(recipes.RECIPES))
    ap.add_argument("--plan", action="store_true", help="print the recipes' steps and their time, train nothing")
    ap.add_argument("--out", default="", help="where the plain ONNX files go (default: WORK/onnx)")
    ap.add_argument("--work", default="", help="the work folder: sample caches and saved steps (default: "
                    "LPR_WORK or models/work)")
    ap.add_argument("--resume", action="store_true", help="continue after the last step saved in the work folder")
    ap.add_argument("--corner-net", default="", help="the plain corner network for crops cut with its corners "
                    "(default: OUT/%s.onnx, trained first when missing)" % recipes.CROP_CORNERS)
    ap.add_argument("--scale", type=float, default=1.0, help="multiplies the sample counts (a try, not the network)")
    ap.add_argument("--max-steps", type=int, default=None, help="ends every stage after that many batches (a try)")
    ap.add_argument("--epoch-export", default="", help="export every epoch to this directory (to watch a long run)")
    a = ap.parse_args(argv)
    if a.plan:
        recipes.plan()
        return 0
    names = [n for n in a.network.split(",") if n]
    unknown = [n for n in names if n not in recipes.RECIPES]
    if not names or unknown:
        ap.error("--network takes one or more of %s%s" % (", ".join(recipes.RECIPES),
                                                         " (not %s)" % ", ".join(unknown) if unknown else ""))
    run = Run(scale=a.scale, max_steps=a.max_steps, epoch_export=a.epoch_export or None, resume=a.resume,
              threads=int(os.environ.get("TRAIN_THREADS", "2")))
    if a.work:
        run.work = a.work
    elif a.scale != 1.0 or a.max_steps is not None:
        run.work = os.path.join(run.work, "try")  # a try never mixes its caches and steps with a run's
    out = a.out or os.path.join(run.work, "onnx")
    torch.set_num_threads(run.threads)
    crops_trained = False
    if any(recipes.needs_corners(n) for n in names):
        run.corner_net = a.corner_net or os.path.join(out, recipes.CROP_CORNERS + ".onnx")
        if not os.path.exists(run.corner_net):
            if a.corner_net:
                ap.error("no corner network at %s" % a.corner_net)
            log("the crops' corner network first: %s" % run.corner_net)
            crop_corners(run, out)
            crops_trained = True
    for name in names:
        log("training", name)
        # the corner recipe goes on from the crops' network just trained
        this = dataclasses.replace(run, resume=True) if name == "four_points" and crops_trained else run
        save(name, train_recipe(recipes.RECIPES[name], this), out, run)
        if name == "four_points" and not crops_trained:
            crop_corners(run, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
