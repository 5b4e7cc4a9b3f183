"""The real plate crops that detector scenes may paste: the `train` rows of the photographs' crop sets (lpr.real:
the folder `../shared/realphotos` seen from the project's root, or LPR_REAL_PHOTOS), read in place, never copied.
The crops of the Roboflow Universe russian-license-plates-detector v3 data set are CC BY 4.0: a network trained on
them names the set where its figures are given.

The crops hold the plate with a margin of bumper around it (2.8 times as wide as high); the plate's corners
inside each crop come from the corner network (corner_net: its plain ONNX file, set by lpr.train)."""
import os

import cv2
import numpy as np

from . import corners
from . import real
from .recipes import DETECTOR_CROP_SETS as CROP_SETS

_crops = {}
corner_net = None


def crops(sets=CROP_SETS):
    """The train crops as (float BGR picture, the plate's corners in it), loaded once a process."""
    if sets not in _crops:
        if not corner_net or not os.path.exists(corner_net):
            raise ValueError("real crops' plates are found with the corner network: no plain corner network at %r" %
                             corner_net)
        out = []
        for path, _ in real.rows(sets, "ru_1line"):
            img = cv2.imread(path, cv2.IMREAD_COLOR)
            if img is None:
                raise ValueError("cannot read %s" % path)
            grey = cv2.cvtColor(img, cv2.COLOR_BGR2GRAY)
            out.append((img.astype(np.float32), corners.plate_corners(grey, corner_net)))
        _crops[sets] = out
    return _crops[sets]


def pick(rng, sets=CROP_SETS):
    """A random train crop and the plate's corners in it."""
    all_ = crops(sets)
    return all_[int(rng.integers(len(all_)))]
