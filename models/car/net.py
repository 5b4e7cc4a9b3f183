"""The car detector: a small single-shot detector at 512 x 512 whose outputs follow the library's prior
table (32 x 32 cells with 4 priors, then 16 x 16 cells with 5; 5376 priors), its priors, box encoding and
export head."""
import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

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


def cbr(cin, cout, stride=1, dilation=1):
    return nn.Sequential(nn.Conv2d(cin, cout, 3, stride, dilation, dilation=dilation, bias=False),
                         nn.BatchNorm2d(cout), nn.ReLU(inplace=True))


class CarDetector(nn.Module):
    """Trained on 256 x 256 images (the 512 x 512 input halved); the export halves the input first with a
    2 x 2 average (`CarDetectorExport`), so the exported network sees exactly what training saw."""

    def __init__(self):
        super().__init__()
        self.stem = nn.Sequential(cbr(3, 12, 2), cbr(12, 16, 2), cbr(16, 24, 2), cbr(24, 32), cbr(32, 32, dilation=2))
        self.low = nn.Sequential(cbr(32, 48, 2), cbr(48, 48, dilation=2), cbr(48, 48))
        counts = [len(sizes) for _, sizes in GRIDS]
        self.loc = nn.ModuleList([nn.Conv2d(c, k * 4, 3, padding=1) for c, k in zip((32, 48), counts)])
        self.conf = nn.ModuleList([nn.Conv2d(c, k * CLASSES, 3, padding=1) for c, k in zip((32, 48), counts)])

    def heads(self, x, batch):
        a = self.stem(x)
        b = self.low(a)
        locs, confs = [], []
        for feat, loc, conf in zip((a, b), self.loc, self.conf):
            locs.append(loc(feat).permute(0, 2, 3, 1).reshape(batch, -1, 4))
            confs.append(conf(feat).permute(0, 2, 3, 1).reshape(batch, -1, CLASSES))
        return torch.cat(locs, 1), torch.cat(confs, 1)

    def forward(self, x):
        """Box offsets N x 5376 x 4 and class logits N x 5376 x 4 of 256 x 256 images."""
        return self.heads(x, x.shape[0])


class CarDetectorExport(nn.Module):
    """512 x 512 input; offsets as "574", class probabilities as "555"; batch 1 as the library runs it."""

    def __init__(self, net):
        super().__init__()
        self.net = net
        # the 2 x 2 average as a convolution of each channel: every reader takes it
        self.halve = nn.Conv2d(3, 3, 2, 2, groups=3, bias=False)
        nn.init.constant_(self.halve.weight, 0.25)

    def forward(self, x):
        offsets, logits = self.net.heads(self.halve(x), 1)
        return offsets, F.softmax(logits, dim=2)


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
