"""The corner network in training: its samples' crops and targets (points_crop), and corners as the library
finds them (the plain network's two passes) or as far off as it puts them (loose_quad)."""
import cv2
import numpy as np

from . import pipeline as P
from . import render as R
from .settings import DEFAULT


def loose_quad(rng, quad):
    """Corners off as far as the corner network's are (mean error about 2.5 % of the plate width,
    with a long tail): a shift and a scale of the whole quad plus a per-corner jitter."""
    w = np.linalg.norm(quad[1] - quad[0])
    h = np.linalg.norm(quad[3] - quad[0])
    tail = 2.0 if rng.random() < 0.2 else 1.0
    c = quad.mean(axis=0)
    scale = np.array([1 + rng.normal(0, 0.02 * tail), 1 + rng.normal(0, 0.06 * tail)])
    shift = rng.normal(0, 1, 2) * [w * 0.015 * tail, h * 0.04 * tail]
    q = (quad - c) * scale + c + shift
    return R.jitter_quad(rng, q.astype(np.float32), 0.012 * tail, 0.04 * tail)


_corner_net = {}


def corner_network(path):
    """The plain corner network at path (settings.Settings.corner_net) in OpenCV's DNN module, read once per
    process."""
    if not path:
        raise ValueError("samples with the corner network's corners need Settings.corner_net (its plain ONNX file)")
    if path not in _corner_net:
        cv2.setNumThreads(1)
        net = cv2.dnn.readNetFromONNX(path)
        net.setPreferableBackend(cv2.dnn.DNN_BACKEND_OPENCV)
        _corner_net[path] = net
    return _corner_net[path]


def network_corners(rng, grey, quad, path):
    """Corners as the library finds them: the corner network's two passes (pipeline.refine_corners) from a
    box around the plate as loose as the detector's."""
    x, y, w, h = cv2.boundingRect(quad.astype(np.float32))
    l, r = rng.uniform(-0.05, 0.15, 2) * w
    t, b = rng.uniform(-0.1, 0.4, 2) * h
    box = P.clip_rect((int(x - l), int(y - t), int(w + l + r), int(h + t + b)), grey.shape[1], grey.shape[0])
    if box[2] < 4 or box[3] < 4:
        return None
    q = P.refine_corners(PlainCorners(path), grey, [box])[0][0]
    # a pass that lost the plate gives corners far off: those crops the library cannot read either
    return q if np.abs(q - quad).max() < 0.25 * w else None


class PlainCorners:
    """The plain corner network as pipeline.refine_corners runs it."""

    def __init__(self, path):
        self.path = path

    def run(self, name, blob, outs):
        net = corner_network(self.path)
        net.setInput(blob)
        return net.forward(outs)


def plate_corners(grey, corner_net):
    """The plate's corners in a crop around it: the corner network's two passes from the whole crop."""
    h, w = grey.shape
    return P.refine_corners(PlainCorners(corner_net), grey, [(0, 0, w, h)])[0][0]


# data.points_sample's keep: on plates at least KEEP_WIDE_FROM pixels wide the corner network's own corners stay the
# target while within settings.keep_wide_factor times keep of the truth.
KEEP_WIDE_FROM = 110


def detector_margins(rng, w, one_side=0.0):
    """Margins (left, top, right, bottom; outward, as shares of the plate's width and height) of a box as the
    round-13 detector draws it around a plate w pixels wide: tight on large plates, wider and looser on small
    ones (about 1.6 times the width at 35 px, 1.3 at 60, 1.05 at 90), a fifth of them looser still; one_side: the
    chance that a plate under 130 px gets a box grown on one side by 0.2 to 0.75 of its width, as the detector's
    boxes over small plates beside bright or dark bumper parts are."""
    lw = np.log(np.clip(w, 28, 320))
    mx = np.interp(lw, np.log([35, 60, 90, 140, 250]), [0.33, 0.15, 0.035, -0.01, -0.025])
    sx = np.interp(lw, np.log([35, 90, 250]), [0.14, 0.1, 0.06])
    my = np.interp(lw, np.log([35, 60, 90, 250]), [0.03, 0.06, 0.045, 0.01])
    loose = 1.5 if rng.random() < 0.2 else 1.0
    m = rng.normal(0, 1, 4) * [sx, 0.12, sx, 0.12] * loose + [mx, my, mx, my]
    if loose > 1.0:
        m += rng.uniform(0, 0.15, 4) * [1, 0.5, 1, 0.5]
    if one_side and w < 130 and rng.random() < one_side:
        m[2 * int(rng.integers(2))] += rng.uniform(0.2, 0.75)
    return m


def points_crop(rng, grey, quad, detector=0.0, keep=0.0, settings=DEFAULT, one_side=0.0):
    """The corner network's input (192 x 64) and target (the corners as shares of the box) of the plate with the
    corners quad in grey, cut from a box as the detector's (detector_margins, with one_side) or the second
    pass's (points_sample's shares)."""
    x0, y0 = quad.min(axis=0)
    x1, y1 = quad.max(axis=0)
    w, h = x1 - x0, y1 - y0
    if rng.random() < 0.5:
        if detector and rng.random() < detector:
            ml, mt, mr, mb = detector_margins(rng, w, one_side) * [w, h, w, h]
        else:
            # like a detector box: roughly tight
            ml, mr = rng.normal(0.02, 0.07, 2) * w
            mt, mb = rng.normal(0.05, 0.12, 2) * h
    else:
        # like a refined box: grown by a quarter of the width and a third of the height on each side
        spread = np.interp(np.log(w), np.log([35, 110]), [2.0, 1.0]) if detector else 1.0
        ml, mr = rng.normal(0.25, 0.06 * spread, 2) * w
        mt, mb = rng.normal(0.35, 0.1 * spread, 2) * h
    H, W = grey.shape
    cx0 = int(np.clip(x0 - ml, 0, W - 4))
    cy0 = int(np.clip(y0 - mt, 0, H - 4))
    cx1 = int(np.clip(x1 + mr, cx0 + 4, W))
    cy1 = int(np.clip(y1 + mb, cy0 + 4, H))
    crop = cv2.resize(grey[cy0:cy1, cx0:cx1], (192, 64), interpolation=cv2.INTER_LINEAR)
    size = np.array([cx1 - cx0, cy1 - cy0], np.float32)
    target = ((quad - [cx0, cy0]) / size).reshape(-1).astype(np.float32)
    if keep:
        net = corner_network(settings.corner_net)
        net.setInput((crop.astype(np.float32) / 255.0)[None, None])
        own = net.forward().reshape(-1).astype(np.float32)
        wide = settings.keep_wide_factor if w >= KEEP_WIDE_FROM else 1.0
        if np.linalg.norm((own - target).reshape(4, 2) * size, axis=1).mean() < keep * wide * w:
            target = own
    return crop, target
