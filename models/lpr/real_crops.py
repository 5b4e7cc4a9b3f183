"""The real plate crops that training may use: the `train` rows of the photographs' crop sets (the folder
`../shared/realphotos` seen from the project's root, or LPR_REALPHOTOS), read in place, never copied. The
crops of the Roboflow Universe russian-license-plates-detector v3 data set are CC BY 4.0: a network trained on
them names the set where its figures are given.

The crops hold the plate with a margin of bumper around it (2.8 times as wide as high); the plate's corners
inside each crop come from the corner network (corner_net: its plain ONNX file, set by lpr.train)."""
import csv
import os

import cv2
import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CROP_SETS = ("ru_k4gl7p_roboflow_crops",)

_crops = {}
corner_net = None


def photos_dir():
    return os.environ.get("LPR_REALPHOTOS", os.path.join(ROOT, "..", "shared", "realphotos"))


def train_rows(sets=CROP_SETS, kind="ru_1line"):
    """(picture path, text) of every `train` row of the sets, in the files' order."""
    rows = []
    for name in sets:
        path = os.path.join(photos_dir(), name, "truth.csv")
        if not os.path.isfile(path):
            raise SystemExit("no %s: the real crops are read from %s (set LPR_REALPHOTOS)" % (path, photos_dir()))
        with open(path, newline="", encoding="utf-8") as fh:
            for r in csv.DictReader(fh):
                if r["split"] == "train" and r["kind"] == kind:
                    rows.append((os.path.join(photos_dir(), name, "images", r["file"]), r["plate_text"]))
    return rows


def plate_quad(img):
    """The plate's corners inside a crop: the corner network's two passes from the whole crop."""
    from . import data, pipeline as P

    class One:
        def run(self, name, blob, outs):
            net = data.corner_network(corner_net)
            net.setInput(blob)
            return net.forward(outs)

    grey = cv2.cvtColor(img.astype(np.uint8), cv2.COLOR_BGR2GRAY)
    h, w = grey.shape
    return P.refine_corners(One(), grey, [(0, 0, w, h)])[0][0]


def crops(sets=CROP_SETS):
    """The train crops as (float BGR picture, the plate's corners in it), loaded once a process."""
    if sets not in _crops:
        out = []
        for path, _ in train_rows(sets):
            img = cv2.imread(path, cv2.IMREAD_COLOR)
            if img is None:
                raise SystemExit("cannot read " + path)
            out.append((img.astype(np.float32), plate_quad(img)))
        _crops[sets] = out
    return _crops[sets]


def pick(rng, sets=CROP_SETS):
    """A random train crop and the plate's corners in it."""
    all_ = crops(sets)
    return all_[int(rng.integers(len(all_)))]
