#!/usr/bin/python3
"""Makes the vehicle attribute test networks: OUT/onnx and OUT/synet, as make_networks.py does.

Usage: vehicle_networks.py OUT [--encipher TOOL]

Unlike the kit's networks of the same names, these give known answers: a tiny weight on the image and a
large bias on one class, so every image yields the same winner.

  brand_model_points  1188 classes, one per row of its catalogue list after row 0; class 7 wins
  brand_model_crop    1433 classes, likewise; the last class wins
  color_points        12 classes; class 11 ("Gray") wins
  color_crop          12 classes; class 0 ("Yellow") wins
  headlights          2 raw scores, 0 and 3 (status 1)
  four_points         the kit's corner network
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy as np  # noqa: E402

import make_networks  # noqa: E402
import networks  # noqa: E402
from graph_builder import GraphBuilder  # noqa: E402

BRAND_MODEL_POINTS_CLASSES = 1188
BRAND_MODEL_CROP_CLASSES = 1433


def _fixed_classifier(name, seed, output_name, channels, side, bias, softmax=True):
    """A small convolutional classifier whose answer is fixed by `bias`: the image enters with a tiny
    weight only."""
    g = GraphBuilder(name, seed)
    x = g.relu(g.conv("input.1", channels, 8, stride=2))
    x = g.max_pool(x)
    x = g.flatten(g.global_avg_pool(x))
    classes = len(bias)
    weight = g.rng.normal(0.0, 1e-4, (classes, 8)).astype(np.float32)
    logits_out = None if softmax else output_name
    x = g.op("Gemm", [x, g.constant(weight, "fc"), g.constant(np.asarray(bias, dtype=np.float32), "fc_bias")],
             logits_out, transB=1)
    if softmax:
        g.softmax(x, axis=-1, out=output_name)
    model = g.model([("input.1", ["batch", channels, side, side])], [(output_name, ["batch", classes])])
    return networks.Network(model)


def _winner(classes, index, value=12.0):
    bias = np.zeros(classes, dtype=np.float32)
    bias[index] = value
    return bias


VEHICLE_NETWORKS = {
    "brand_model_points": lambda: _fixed_classifier(
        "brand_model_points", 21, "model", 1, 192, _winner(BRAND_MODEL_POINTS_CLASSES, 7, 20.0)),
    "brand_model_crop": lambda: _fixed_classifier(
        "brand_model_crop", 22, "model", 1, 192, _winner(BRAND_MODEL_CROP_CLASSES, BRAND_MODEL_CROP_CLASSES - 1, 20.0)),
    "color_points": lambda: _fixed_classifier("color_points", 23, "1166", 3, 112, _winner(12, 11)),
    "color_crop": lambda: _fixed_classifier("color_crop", 24, "1166", 3, 112, _winner(12, 0)),
    "headlights": lambda: _fixed_classifier("headlights", 25, "1166", 3, 224, [0.0, 3.0], softmax=False),
    "four_points": networks.REGISTRY["four_points"],
}


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--encipher")
    args = parser.parse_args(argv)
    # The names are the library's, so these replace the kit's networks in this process only.
    networks.REGISTRY.update(VEHICLE_NETWORKS)
    make_networks.make(args.out, sorted(VEHICLE_NETWORKS), args.encipher)


if __name__ == "__main__":
    main(sys.argv[1:])
