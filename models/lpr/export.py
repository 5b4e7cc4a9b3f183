"""ONNX export with the tensor names the library asks for, and a check that OpenCV's DNN module runs it."""
import io

import cv2
import numpy as np
import onnx
import onnx.numpy_helper
import torch

from . import nets

# name -> (input name, output names, input (channels, height, width), dynamic size)
SIGNATURES = {
    "plate_detector": ("input", ["scores", "boxes"], (1, 480, 640), True),
    "four_points": ("input.1", ["56"], (1, 64, 192), False),
    "type": ("input.1", ["18"], (1, 32, 128), False),
    "ru_1line": ("input", ["output"], (1, 32, 128), False),
    "de_1line": ("input", ["output"], (1, 32, 128), False),
    "ru_2line": ("input", ["output"], (1, 60, 120), False),
    "de_2line": ("input", ["output"], (1, 60, 120), False),
}


def export_module(name, module):
    """The ONNX bytes of a trained module wrapped with its export head."""
    if name == "plate_detector":
        wrapped = nets.DetectorExport(module)
    elif name == "type":
        wrapped = nets.SoftmaxExport(module)
    elif name == "four_points":
        wrapped = module
    else:
        wrapped = nets.OcrExport(module)
    wrapped.eval()
    in_name, out_names, chw, dynamic = SIGNATURES[name]
    dummy = torch.zeros(1, *chw)
    tmp_outs = ["zout%d" % i for i in range(len(out_names))]
    axes = None
    if dynamic:
        axes = {"zin": {0: "batch", 2: "height", 3: "width"}}
        axes.update({o: {0: "batch", 1: "priors"} for o in tmp_outs})
    else:
        axes = {"zin": {0: "batch"}}
        axes.update({o: {0: "batch"} for o in tmp_outs})
    buf = io.BytesIO()
    torch.onnx.export(wrapped, dummy, buf, opset_version=11, input_names=["zin"], output_names=tmp_outs,
                      dynamic_axes=axes, do_constant_folding=True)
    model = onnx.load_from_string(buf.getvalue())
    constants_to_initializers(model)
    fold_identities(model)
    batch_reshapes(model)
    rename(model, {"zin": in_name, **dict(zip(tmp_outs, out_names))})
    model.producer_name = "zorvan-models"
    model.doc_string = ""
    onnx.checker.check_model(model)
    return model.SerializeToString()


def _nodes_to_initializers(model, tensor_of):
    """Replaces each node for which tensor_of(node) gives a tensor by an initialiser holding a copy of it
    under the node's output name."""
    g = model.graph
    keep = []
    for node in g.node:
        source = tensor_of(node)
        if source is None:
            keep.append(node)
            continue
        t = onnx.TensorProto()
        t.CopyFrom(source)
        t.name = node.output[0]
        g.initializer.append(t)
    del g.node[:]
    g.node.extend(keep)


def constants_to_initializers(model):
    """Constant nodes become initialisers, which every reader takes."""
    _nodes_to_initializers(model, lambda node: node.attribute[0].t if (
        node.op_type == "Constant" and len(node.attribute) == 1 and node.attribute[0].name == "value") else None)


def fold_identities(model):
    """Replaces Identity nodes over constants (shared folded weights) by copies of the constants."""
    inits = {i.name: i for i in model.graph.initializer}
    _nodes_to_initializers(model, lambda node: inits[node.input[0]] if (
        node.op_type == "Identity" and node.input[0] in inits) else None)


def batch_reshapes(model):
    """Reshape targets exported with batch 1 copy the input's batch dimension instead (shape value 0)."""
    g = model.graph
    inits = {i.name: i for i in g.initializer}
    consts = {n.output[0]: n for n in g.node if n.op_type == "Constant"}
    for node in g.node:
        if node.op_type != "Reshape":
            continue
        src = node.input[1]
        if src in inits:
            arr = onnx.numpy_helper.to_array(inits[src]).copy()
            if arr.size >= 2 and arr[0] == 1:
                arr[0] = 0
                t = onnx.numpy_helper.from_array(arr, src)
                inits[src].CopyFrom(t)
        elif src in consts:
            attr = consts[src].attribute[0]
            arr = onnx.numpy_helper.to_array(attr.t).copy()
            if arr.size >= 2 and arr[0] == 1:
                arr[0] = 0
                attr.t.CopyFrom(onnx.numpy_helper.from_array(arr, attr.t.name))


def rename(model, final):
    """Gives every intermediate tensor a neutral name so the required names cannot collide."""
    g = model.graph
    inits = {i.name for i in g.initializer}
    mapping = {}
    counter = [0]

    def new(n):
        if n == "" or n in inits:
            return n
        if n in final:
            return final[n]
        if n not in mapping:
            mapping[n] = "t%d" % counter[0]
            counter[0] += 1
        return mapping[n]

    # initialisers keep their names unless they would collide
    init_map = {}
    reserved = set(final.values())
    for i in g.initializer:
        if i.name in reserved or i.name.isdigit():
            init_map[i.name] = "w_" + i.name
            i.name = init_map[i.name]
    for node in g.node:
        node.input[:] = [init_map.get(n, new(n)) for n in node.input]
        node.output[:] = [new(n) for n in node.output]
        node.name = ""
    for v in list(g.input) + list(g.output) + list(g.value_info):
        v.name = init_map.get(v.name, new(v.name))


def opencv_forward(onnx_bytes, blob, out_names):
    net = cv2.dnn.readNetFromONNX(np.frombuffer(onnx_bytes, np.uint8))
    net.setPreferableBackend(cv2.dnn.DNN_BACKEND_OPENCV)
    net.setPreferableTarget(cv2.dnn.DNN_TARGET_CPU)
    net.setInput(blob)
    return net.forward(out_names)


def check_opencv(name, module, onnx_bytes, sizes=None):
    """Runs the exported network in OpenCV and compares with torch; returns the largest difference."""
    in_name, out_names, chw, dynamic = SIGNATURES[name]
    if sizes is None:
        sizes = [(chw[2], chw[1])]
    rng = np.random.default_rng(0)
    worst = 0.0
    module.eval()
    for (w, h) in sizes:
        for batch in ([1, 3] if not dynamic else [1]):
            x = rng.uniform(0, 1, (batch, chw[0], h, w)).astype(np.float32)
            outs = opencv_forward(onnx_bytes, x, out_names)
            with torch.no_grad():
                if name == "plate_detector":
                    ref = nets.DetectorExport(module)(torch.from_numpy(x))
                elif name == "type":
                    ref = (nets.SoftmaxExport(module)(torch.from_numpy(x)),)
                elif name == "four_points":
                    ref = (module(torch.from_numpy(x)),)
                else:
                    ref = (nets.OcrExport(module)(torch.from_numpy(x)),)
            for o, r in zip(outs, ref):
                r = r.numpy()
                if o.size != r.size:
                    raise RuntimeError("%s: OpenCV output size %d, torch %d at %dx%d" % (name, o.size, r.size, w, h))
                worst = max(worst, float(np.abs(o.reshape(-1) - r.reshape(-1)).max()))
    return worst
