"""The networks: small convolutional models whose exported inputs and outputs are what the library reads."""
import math

import torch
import torch.nn as nn
import torch.nn.functional as F


def batch_dim(x):
    """The batch size; exported as 1 and turned into "copy the input's batch" in the ONNX file."""
    return 1 if torch.onnx.is_in_onnx_export() else x.shape[0]


def cbr(cin, cout, k=3, s=1, p=None):
    if p is None:
        p = tuple(v // 2 for v in k) if isinstance(k, tuple) else k // 2
    return nn.Sequential(nn.Conv2d(cin, cout, k, s, p, bias=False), nn.BatchNorm2d(cout), nn.ReLU(inplace=True))


# ---------------------------------------------------------------------------
# Plate detector: four levels at strides 8, 16, 32, 64; 3, 2, 2, 3 priors per cell.

from .priors import CENTER_VARIANCE, DET_MIN_SIZES, DET_STEPS, SIZE_VARIANCE  # noqa: E402,F401


def det_priors(in_w, in_h):
    """Priors (cx, cy, w, h) normalised, in the order the library enumerates them."""
    out = []
    for sizes, step in zip(DET_MIN_SIZES, DET_STEPS):
        fw, fh = math.ceil(in_w / step), math.ceil(in_h / step)
        for r in range(fh):
            for c in range(fw):
                for s in sizes:
                    out.append([min(1, max(0, (c + 0.5) / (in_w / step))), min(1, max(0, (r + 0.5) / (in_h / step))),
                                min(1, s / in_w), min(1, s / in_h)])
    return torch.tensor(out, dtype=torch.float32)


class PlateDetector(nn.Module):
    def __init__(self):
        super().__init__()
        self.stem = nn.Sequential(cbr(1, 8, 3, 2), cbr(8, 16, 3, 2), cbr(16, 32, 3, 2), cbr(32, 32))
        self.b1 = nn.Sequential(cbr(32, 48, 3, 2), cbr(48, 48))
        self.b2 = nn.Sequential(cbr(48, 64, 3, 2), cbr(64, 64))
        self.b3 = nn.Sequential(cbr(64, 80, 3, 2))
        chans = [32, 48, 64, 80]
        self.cls = nn.ModuleList([nn.Conv2d(c, 2 * len(s), 3, 1, 1) for c, s in zip(chans, DET_MIN_SIZES)])
        self.reg = nn.ModuleList([nn.Conv2d(c, 4 * len(s), 3, 1, 1) for c, s in zip(chans, DET_MIN_SIZES)])

    def forward(self, x):
        f0 = self.stem(x)
        f1 = self.b1(f0)
        f2 = self.b2(f1)
        f3 = self.b3(f2)
        n = batch_dim(x)
        logits, boxes = [], []
        for f, c, r in zip([f0, f1, f2, f3], self.cls, self.reg):
            logits.append(c(f).permute(0, 2, 3, 1).reshape(n, -1, 2))
            boxes.append(r(f).permute(0, 2, 3, 1).reshape(n, -1, 4))
        return torch.cat(logits, 1), torch.cat(boxes, 1)


class DetectorExport(nn.Module):
    def __init__(self, net):
        super().__init__()
        self.net = net

    def forward(self, x):
        logits, boxes = self.net(x)
        return F.softmax(logits, dim=2), boxes


# ---------------------------------------------------------------------------
# Corner regressor: 192 x 64 crop -> 8 fractions (x, y of TL, TR, BR, BL).


class FourPoints(nn.Module):
    def __init__(self):
        super().__init__()
        self.features = nn.Sequential(cbr(1, 16, 3, 2), cbr(16, 32, 3, 2), cbr(32, 48, 3, 2), cbr(48, 64, 3, 2),
                                      cbr(64, 64, 3, 2))
        self.fc = nn.Sequential(nn.Flatten(), nn.Linear(64 * 2 * 6, 128), nn.ReLU(inplace=True), nn.Linear(128, 8))

    def forward(self, x):
        return self.fc(self.features(x))


# ---------------------------------------------------------------------------
# Plate type classifier: 128 x 32 -> 88 probabilities.

NUM_TYPES = 88


class TypeNet(nn.Module):
    def __init__(self):
        super().__init__()
        self.features = nn.Sequential(cbr(1, 16, 3, 2), cbr(16, 32, 3, 2), cbr(32, 64, 3, 2), cbr(64, 64, 3, 2))
        self.fc = nn.Sequential(nn.Flatten(), nn.Dropout(0.2), nn.Linear(64 * 2 * 8, NUM_TYPES))

    def forward(self, x):
        return self.fc(self.features(x))


class SoftmaxExport(nn.Module):
    def __init__(self, net):
        super().__init__()
        self.net = net

    def forward(self, x):
        return F.softmax(self.net(x), dim=1)


# ---------------------------------------------------------------------------
# Character networks: presence and class logits per position along the plate.

NUM_CLASSES = 37  # "0"-"9", "A"-"Z", "@"


class OcrNet(nn.Module):
    """One line: input 1 x 32 x 128, 50 positions. Two lines: input 1 x 60 x 120, 2 rows of 40 positions.
    columns (one line): 32, or 64 to keep twice the width after the first pooling (the height pooled instead, a
    first layer of 16 channels; about a tenth more time a plate), so that narrow neighbours stay apart."""

    def __init__(self, two_line, columns=32):
        super().__init__()
        self.two_line = two_line
        if columns not in (32, 64) or (two_line and columns != 32):
            raise ValueError("a reader has 32 columns, or 64 for one line")
        c1, c2, c3 = 24, 48, 80
        if columns == 64:
            # 16 x 64 -> 8 x 64 -> 4 x 64 -> 1 x 64
            layers = [cbr(1, 16), nn.MaxPool2d(2), cbr(16, c2), nn.MaxPool2d((2, 1)), cbr(c2, c3), nn.MaxPool2d((2, 1)),
                      cbr(c3, c3), cbr(c3, 96, (4, 1), 1, (0, 0))]
            width, self.positions = 64, 50
        else:
            layers = [cbr(1, c1), nn.MaxPool2d(2), cbr(c1, c2), nn.MaxPool2d(2), cbr(c2, c3), cbr(c3, c3)]
            if two_line:
                # 15 x 30 -> 2 x 30
                layers += [cbr(c3, 96, (3, 1), (2, 1), (1, 0)), cbr(96, 96, (3, 1), (2, 1), (1, 0)),
                           cbr(96, 96, (2, 1), (2, 1), (0, 0))]
                width, self.positions = 30, 40
            else:
                # 8 x 32 -> 1 x 32
                layers += [nn.MaxPool2d((2, 1)), cbr(c3, 96, (4, 1), 1, (0, 0))]
                width, self.positions = 32, 50
        self.features = nn.Sequential(*layers)
        self.resample = nn.Linear(width, self.positions)
        self.context = cbr(96, 96, (1, 3), 1, (0, 1))
        self.presence = nn.Conv2d(96, 1, 1)
        self.classes = nn.Conv2d(96, NUM_CLASSES, 1)

    def forward(self, x):
        f = self.features(x)
        if torch.onnx.is_in_onnx_export():
            # the same product as a 1 x 1 convolution over the width axis (no MatMul in the file)
            w = self.resample.weight[:, :, None, None]
            f = F.conv2d(f.permute(0, 3, 2, 1), w, self.resample.bias).permute(0, 3, 2, 1)
        else:
            f = self.resample(f)
        f = self.context(F.relu(f))
        n = batch_dim(x)
        pres = self.presence(f).reshape(n, -1)                                   # N x P
        cls = self.classes(f).permute(0, 2, 3, 1).reshape(n, -1, NUM_CLASSES)   # N x P x 37
        return pres, cls


class OcrExport(nn.Module):
    def __init__(self, net):
        super().__init__()
        self.net = net

    def forward(self, x):
        pres, cls = self.net(x)
        return torch.cat([pres, cls.reshape(batch_dim(x), -1)], 1)
