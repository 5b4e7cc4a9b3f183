"""The car detector: a small single-shot detector at 512 x 512 whose outputs follow the library's prior
table (boxes.py: its priors and box encoding, given here too) and its export head."""
import torch
import torch.nn as nn
import torch.nn.functional as F

from .boxes import BACKGROUND, CLASSES, GRIDS, VARIANCES, decode, encode, iou, priors  # noqa: F401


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
