"""Loads the weights of an exported ONNX file back into its torch network, so that a later training round
can start from committed networks without the torch files of earlier rounds.

The export folds every batch normalisation into the convolution before it; the imported network keeps
its batch-norm layers as identities (scale 1, mean 0, variance 1 - eps) carrying the folded bias, and
is meant to be trained further with those layers frozen (freeze_batch_norm).
"""
import onnx
import onnx.numpy_helper
import torch
import torch.nn as nn

from . import nets


def _forward_order(net, shape):
    """The network's Conv2d and Linear modules in the order a forward pass calls them (the order of the
    file's Conv and Gemm nodes; a Linear over the width axis is exported as a Conv)."""
    order = []
    hooks = [m.register_forward_hook(lambda m, i, o: order.append(m))
             for m in net.modules() if isinstance(m, (nn.Conv2d, nn.Linear))]
    net.eval()
    with torch.no_grad():
        net(torch.zeros(1, *shape))
    for h in hooks:
        h.remove()
    return order


def _following_batch_norm(net):
    """Convolution -> the batch norm that follows it in the same Sequential."""
    out = {}
    for m in net.modules():
        if isinstance(m, nn.Sequential):
            kids = list(m.children())
            for a, b in zip(kids, kids[1:]):
                if isinstance(a, nn.Conv2d) and isinstance(b, nn.BatchNorm2d):
                    out[a] = b
    return out


def load_onnx(net, path, shape):
    """Copies the weights of the ONNX file at path into net (the same architecture); shape: one input's
    (channels, height, width)."""
    model = onnx.load(path)
    inits = {i.name: torch.from_numpy(onnx.numpy_helper.to_array(i).copy()) for i in model.graph.initializer}
    convs = [n for n in model.graph.node if n.op_type in ("Conv", "Gemm")]
    modules = _forward_order(net, shape)
    if len(convs) != len(modules):
        raise RuntimeError("%s: %d convolutions in the file, %d layers in the network" % (path, len(convs), len(modules)))
    bn_of = _following_batch_norm(net)
    with torch.no_grad():
        for node, m in zip(convs, modules):
            w = inits[node.input[1]]
            b = inits[node.input[2]] if len(node.input) > 2 else torch.zeros(w.shape[0])
            if isinstance(m, nn.Linear):
                transposed = node.op_type == "Gemm" and not any(a.name == "transB" and a.i for a in node.attribute)
                m.weight.copy_((w.t() if transposed else w).reshape(m.weight.shape))
                m.bias.copy_(b)
                continue
            if m.weight.shape != w.shape:
                raise RuntimeError("%s: weight %s where the network has %s" % (path, tuple(w.shape), tuple(m.weight.shape)))
            m.weight.copy_(w)
            bn = bn_of.get(m)
            if bn is None:
                m.bias.copy_(b)
            else:
                bn.weight.fill_(1.0)
                bn.bias.copy_(b)
                bn.running_mean.zero_()
                bn.running_var.fill_(1.0 - bn.eps)
    return net


def freeze_batch_norm(net):
    """Batch-norm layers use their stored statistics while the rest trains."""
    for m in net.modules():
        if isinstance(m, nn.BatchNorm2d):
            m.eval()


SHAPES = {"plate_detector": (1, 160, 256), "four_points": (1, 64, 192), "type": (1, 32, 128),
          "ru_1line": (1, 32, 128), "de_1line": (1, 32, 128), "ru_2line": (1, 60, 120),
          "de_2line": (1, 60, 120)}


def reader_columns(path):
    """The columns a one-line reader's file resamples to its 50 positions (32, or 64 for the wider kind)."""
    model = onnx.load(path)
    inits = {i.name: i for i in model.graph.initializer}
    for node in model.graph.node:
        w = inits.get(node.input[1]) if node.op_type == "Conv" and len(node.input) > 1 else None
        if w is not None and len(w.dims) == 4 and w.dims[0] == 50 and tuple(w.dims[2:]) == (1, 1):
            return int(w.dims[1])
    raise RuntimeError("%s: no resampling to 50 positions" % path)


def import_network(name, path):
    makers = {"plate_detector": nets.PlateDetector, "four_points": nets.FourPoints, "type": nets.TypeNet,
              "ru_1line": lambda: nets.OcrNet(False, reader_columns(path)),
              "de_1line": lambda: nets.OcrNet(False, reader_columns(path)),
              "ru_2line": lambda: nets.OcrNet(True), "de_2line": lambda: nets.OcrNet(True)}
    return load_onnx(makers[name](), path, SHAPES[name])


def main():
    """python3 -m lpr.onnx_import NAME PLAIN.onnx TAG: writes work/NAME.TAG.pt (in the folder LPR_WORK names, as
    lpr.train), a stage that `lpr.train --resume` starts from."""
    import os
    import sys

    from .work import WORK
    name, path, tag = sys.argv[1:4]
    os.makedirs(WORK, exist_ok=True)
    out = os.path.join(WORK, "%s.%s.pt" % (name, tag))
    torch.save(import_network(name, path).state_dict(), out)
    print("wrote", out)


if __name__ == "__main__":
    main()
