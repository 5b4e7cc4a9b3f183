"""The car detector's priors and box encoding, as the library's prior table lays them out (32 x 32 cells with 4
priors, then 16 x 16 cells with 5; 5376 priors). Needs no torch."""
import numpy as np

CLASSES = 4  # car, person, motorcycle, background
BACKGROUND = 3
VARIANCES = (0.1, 0.1, 0.2, 0.2)
GRIDS = [
    (32, [(0.02798508, 0.04799328), (0.05080702, 0.1140562), (0.0598252, 0.2089852), (0.092079796, 0.33356124)]),
    (16, [(0.2025956, 0.1674598), (0.1273216, 0.4942406), (0.19347647, 0.7431758), (0.3578982, 0.4106244),
          (0.5872372, 0.57198834)]),
]


def priors():
    """5376 x 4 corner boxes (x0, y0, x1, y1) in fractions of the input, in the network's output order."""
    out = []
    for side, sizes in GRIDS:
        for y in range(side):
            for x in range(side):
                cx, cy = (x + 0.5) / side, (y + 0.5) / side
                for w, h in sizes:
                    out.append((cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2))
    return np.array(out, np.float32)


def iou(a, b):
    """Overlap over union of every box of a (A x 4) with every box of b (B x 4)."""
    lt = np.maximum(a[:, None, :2], b[None, :, :2])
    rb = np.minimum(a[:, None, 2:], b[None, :, 2:])
    inter = np.clip(rb - lt, 0, None).prod(2)
    area_a = (a[:, 2:] - a[:, :2]).prod(1)
    area_b = (b[:, 2:] - b[:, :2]).prod(1)
    return inter / (area_a[:, None] + area_b[None, :] - inter)


def encode(prior_boxes, boxes, classes, threshold=0.5):
    """Targets of one scene: offsets (P x 4), class per prior (P; background 3, -1 ignored)."""
    P = len(prior_boxes)
    labels = np.full(P, BACKGROUND, np.int64)
    offsets = np.zeros((P, 4), np.float32)
    if len(boxes) == 0:
        return offsets, labels
    ov = iou(prior_boxes, boxes)
    best_box = ov.argmax(1)
    best_ov = ov.max(1)
    for j in range(len(boxes)):
        best_ov[ov[:, j].argmax()] = 1.0
        best_box[ov[:, j].argmax()] = j
    matched = best_ov >= threshold
    cls = classes[best_box]
    labels[matched] = cls[matched]
    labels[(best_ov >= 0.35) & ~matched] = -1
    labels[matched & (cls < 0)] = -1
    g = boxes[best_box]
    pw = prior_boxes[:, 2] - prior_boxes[:, 0]
    ph = prior_boxes[:, 3] - prior_boxes[:, 1]
    pcx = (prior_boxes[:, 2] + prior_boxes[:, 0]) / 2
    pcy = (prior_boxes[:, 3] + prior_boxes[:, 1]) / 2
    gw = np.maximum(g[:, 2] - g[:, 0], 1e-4)
    gh = np.maximum(g[:, 3] - g[:, 1], 1e-4)
    offsets[:, 0] = ((g[:, 0] + g[:, 2]) / 2 - pcx) / pw / VARIANCES[0]
    offsets[:, 1] = ((g[:, 1] + g[:, 3]) / 2 - pcy) / ph / VARIANCES[1]
    offsets[:, 2] = np.log(gw / pw) / VARIANCES[2]
    offsets[:, 3] = np.log(gh / ph) / VARIANCES[3]
    return offsets, labels


def decode(prior_boxes, offsets):
    pw = prior_boxes[:, 2] - prior_boxes[:, 0]
    ph = prior_boxes[:, 3] - prior_boxes[:, 1]
    cx = offsets[:, 0] * VARIANCES[0] * pw + (prior_boxes[:, 2] + prior_boxes[:, 0]) / 2
    cy = offsets[:, 1] * VARIANCES[1] * ph + (prior_boxes[:, 3] + prior_boxes[:, 1]) / 2
    w = np.exp(offsets[:, 2] * VARIANCES[2]) * pw
    h = np.exp(offsets[:, 3] * VARIANCES[3]) * ph
    return np.stack([cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2], 1)
