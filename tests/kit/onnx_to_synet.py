#!/usr/bin/python3
"""Converts an ONNX graph to the Synet stand-in's model text (XML) and weights (.bin).

Usage: onnx_to_synet.py MODEL.onnx OUT.xml OUT.bin [--shape NAME=N,C,H,W ...] [--format nchw|nhwc]

Dynamic input dimensions take the values given with --shape (batch defaults to 1). Layer parameters
are written for channel-first tensors whatever the format; with --format nhwc the input shape is
written channels-last and the stand-in stores four-dimensional tensors channels-last.
"""
import argparse
import sys
from xml.sax.saxutils import quoteattr

import numpy as np
import onnx
from onnx import numpy_helper


class ConversionError(Exception):
    pass


def _attrs(node):
    return {a.name: onnx.helper.get_attribute_value(a) for a in node.attribute}


def _join(values):
    return " ".join(str(int(v)) if not isinstance(v, float) else repr(v) for v in values)


class _Writer:
    def __init__(self, fmt):
        self.fmt = fmt
        self.layers = []
        self.weights = bytearray()

    def weight(self, array):
        array = np.ascontiguousarray(array, dtype="<f4")
        offset = len(self.weights)
        self.weights += array.tobytes()
        dims = array.shape if array.ndim else (1,)
        return '<weight offset="%d" dim="%s"/>' % (offset, _join(dims))

    def layer(self, kind, name, src, dst, body=()):
        head = '  <layer type="%s" name=%s src=%s dst=%s>' % (
            kind, quoteattr(name), quoteattr(" ".join(src)), quoteattr(" ".join(dst)))
        self.layers.append("\n".join([head] + ["    " + line for line in body] + ["  </layer>"]))


def _pads(attrs, kernel):
    pads = list(attrs.get("pads", [0] * (2 * len(kernel))))
    if attrs.get("auto_pad", b"NOTSET") not in (b"NOTSET", "NOTSET"):
        raise ConversionError("auto_pad is not supported")
    # ONNX: (top, left, bottom, right) for two spatial axes, the same order as the stand-in's.
    return pads


def convert(model, shapes=None, fmt="nchw"):
    """Returns (xml text, weights bytes) for an ONNX ModelProto."""
    shapes = shapes or {}
    graph = model.graph
    init = {t.name: numpy_helper.to_array(t) for t in graph.initializer}
    w = _Writer(fmt)

    for value in graph.input:
        if value.name in init:
            continue
        dims = []
        for i, d in enumerate(value.type.tensor_type.shape.dim):
            dims.append(d.dim_value if d.HasField("dim_value") else None)
        if value.name in shapes:
            dims = list(shapes[value.name])
        else:
            if dims and dims[0] is None:
                dims[0] = 1
            if any(d is None for d in dims):
                raise ConversionError("input %s has dynamic dimensions: give --shape" % value.name)
        shown = dims
        if fmt == "nhwc" and len(dims) == 4:
            shown = [dims[0], dims[2], dims[3], dims[1]]
        w.layer("Input", value.name, [], [value.name],
                ['<input><shape format="%s" dim="%s"/></input>' % (fmt, _join(shown))])

    for index, node in enumerate(graph.node):
        a = _attrs(node)
        name = node.name or "%s_%d" % (node.op_type, index)
        src = [s for s in node.input if s and s not in init]
        consts = [s for s in node.input if s in init]
        op = node.op_type
        if op == "Conv":
            weight = init[node.input[1]]
            kernel = list(a.get("kernel_shape", weight.shape[2:]))
            body = ['<convolution outputNum="%d" kernel="%s" stride="%s" dilation="%s" pad="%s" group="%d" biasTerm="%d"/>' % (
                weight.shape[0], _join(kernel), _join(a.get("strides", [1, 1])), _join(a.get("dilations", [1, 1])),
                _join(_pads(a, kernel)), a.get("group", 1), 1 if len(node.input) > 2 else 0), w.weight(weight)]
            if len(node.input) > 2:
                body.append(w.weight(init[node.input[2]]))
            w.layer("Convolution", name, [node.input[0]], list(node.output), body)
        elif op == "BatchNormalization":
            body = ['<batchNorm eps=%s/>' % quoteattr(repr(float(a.get("epsilon", 1e-5))))]
            body += [w.weight(init[node.input[i]]) for i in (1, 2, 3, 4)]
            w.layer("BatchNorm", name, [node.input[0]], node.output[:1], body)
        elif op in ("Relu", "LeakyRelu"):
            slope = float(a.get("alpha", 0.01)) if op == "LeakyRelu" else 0.0
            w.layer("Relu", name, src, list(node.output), ['<relu negativeSlope=%s/>' % quoteattr(repr(slope))])
        elif op == "Sigmoid":
            w.layer("Sigmoid", name, src, list(node.output))
        elif op in ("MaxPool", "AveragePool"):
            kernel = list(a["kernel_shape"])
            body = ['<pooling method="%s" kernel="%s" stride="%s" pad="%s" ceilMode="%d" excludePad="%d"/>' % (
                "max" if op == "MaxPool" else "average", _join(kernel), _join(a.get("strides", [1, 1])),
                _join(_pads(a, kernel)), a.get("ceil_mode", 0), 0 if a.get("count_include_pad", 0) else 1)]
            w.layer("Pooling", name, src, node.output[:1], body)
        elif op in ("GlobalAveragePool", "GlobalMaxPool"):
            method = "average" if op == "GlobalAveragePool" else "max"
            w.layer("Pooling", name, src, list(node.output), ['<pooling method="%s" globalPooling="1"/>' % method])
        elif op == "Gemm":
            if a.get("transA", 0) or a.get("alpha", 1.0) != 1.0 or a.get("beta", 1.0) != 1.0:
                raise ConversionError("Gemm %s: only transA=0, alpha=beta=1 are supported" % name)
            weight = init[node.input[1]]
            if not a.get("transB", 0):
                weight = weight.T
            body = ['<innerProduct outputNum="%d" biasTerm="%d"/>' % (weight.shape[0], 1 if len(node.input) > 2 else 0),
                    w.weight(weight)]
            if len(node.input) > 2:
                body.append(w.weight(np.broadcast_to(init[node.input[2]], (weight.shape[0],))))
            w.layer("InnerProduct", name, [node.input[0]], list(node.output), body)
        elif op == "Softmax":
            w.layer("Softmax", name, src, list(node.output), ['<softmax axis="%d"/>' % a.get("axis", -1)])
        elif op == "Concat":
            w.layer("Concat", name, src, list(node.output), ['<concat axis="%d"/>' % a["axis"]])
        elif op == "Flatten":
            if a.get("axis", 1) != 1:
                raise ConversionError("Flatten %s: only axis 1 is supported" % name)
            w.layer("Flatten", name, src, list(node.output), ['<flatten axis="1" endAxis="-1"/>'])
        elif op == "Reshape":
            shape = init[node.input[1]].astype(np.int64).tolist()
            w.layer("Reshape", name, [node.input[0]], list(node.output), ['<reshape shape="%s"/>' % " ".join(map(str, shape))])
        elif op == "Transpose":
            w.layer("Permute", name, src, list(node.output), ['<permute order="%s"/>' % _join(a["perm"])])
        elif op in ("Add", "Sum", "Mul", "Max", "Min"):
            operation = {"Add": "sum", "Sum": "sum", "Mul": "product", "Max": "max", "Min": "min"}[op]
            inputs = []
            for s in node.input:
                if s in init:
                    const = "%s_const_%s" % (name, s)
                    w.layer("Const", const, [], [const], [w.weight(init[s])])
                    inputs.append(const)
                else:
                    inputs.append(s)
            w.layer("Eltwise", name, inputs, list(node.output), ['<eltwise operation="%s"/>' % operation])
        else:
            raise ConversionError("operator %s (%s) is not supported" % (op, name))

    outputs = ['  <output name=%s/>' % quoteattr(o.name) for o in graph.output]
    text = '<?xml version="1.0"?>\n<network name=%s format="%s">\n%s\n%s\n</network>\n' % (
        quoteattr(graph.name or "network"), fmt, "\n".join(w.layers), "\n".join(outputs))
    return text, bytes(w.weights)


def parse_shapes(items):
    shapes = {}
    for item in items or []:
        name, _, dims = item.rpartition("=")
        shapes[name] = [int(d) for d in dims.split(",")]
    return shapes


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("model")
    parser.add_argument("xml")
    parser.add_argument("bin")
    parser.add_argument("--shape", action="append", help="NAME=N,C,H,W for an input with dynamic dimensions")
    parser.add_argument("--format", choices=("nchw", "nhwc"), default="nchw")
    args = parser.parse_args(argv)
    text, weights = convert(onnx.load(args.model), parse_shapes(args.shape), args.format)
    with open(args.xml, "w") as f:
        f.write(text)
    with open(args.bin, "wb") as f:
        f.write(weights)


if __name__ == "__main__":
    try:
        main(sys.argv[1:])
    except ConversionError as error:
        sys.exit("onnx_to_synet: %s" % error)
