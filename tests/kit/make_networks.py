#!/usr/bin/python3
"""Makes the test networks: OUT/onnx/NAME.onnx and OUT/synet/NAME.xml + NAME.bin.

Usage: make_networks.py OUT [--encipher TOOL] [NAME ...]

With --encipher, every file is written through TOOL (called as TOOL PLAIN ENCIPHERED); the plain
files stay under OUT/plain/. Without it the files are written plain.
"""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import onnx  # noqa: E402

import networks  # noqa: E402
from onnx_to_synet import convert  # noqa: E402


def _write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def make(out, names, encipher=None):
    plain_root = os.path.join(out, "plain") if encipher else out
    for name in names:
        net = networks.REGISTRY[name]()
        xml, weights = convert(net.model, net.synet_shapes, net.synet_format)
        files = {
            os.path.join("onnx", name + ".onnx"): net.model.SerializeToString(),
            os.path.join("synet", name + ".xml"): xml.encode(),
            os.path.join("synet", name + ".bin"): weights,
        }
        for relative, data in files.items():
            plain = os.path.join(plain_root, relative)
            _write(plain, data)
            if encipher:
                target = os.path.join(out, relative)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                subprocess.run([encipher, plain, target], check=True)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--encipher")
    parser.add_argument("names", nargs="*")
    args = parser.parse_args(argv)
    names = args.names or sorted(networks.REGISTRY)
    unknown = [n for n in names if n not in networks.REGISTRY]
    if unknown:
        sys.exit("make_networks: unknown network(s): %s" % ", ".join(unknown))
    make(args.out, names, args.encipher)


if __name__ == "__main__":
    main(sys.argv[1:])
