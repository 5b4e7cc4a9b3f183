#!/usr/bin/python3
"""Which held-out plates a person can read, and how the networks do on those.

People read every held-out still blind: numbered crops of the plates without their texts, the stills of
all kinds and sets shuffled together; a character that cannot be made out is written "?". A plate that at
least one reader read exactly is legible.

    /usr/bin/python3 models/heldout_legibility.py sheets OUT_DIR SEED=STILLS_DIR ...
        writes OUT_DIR/pageNN.png (12 crops a page) and OUT_DIR/key.tsv (number, seed, still); the reader
        writes OUT_DIR/readings.tsv, one line per crop: number, tab, the text as read
    /usr/bin/python3 models/heldout_legibility.py table OUT_DIR ... > models/heldout_readings.tsv
        the readings by seed and still, one column per reader (one OUT_DIR each)
    /usr/bin/python3 models/heldout_legibility.py score models/heldout_readings.tsv SEED=EVAL.txt ...
        exact readings per kind among the legible plates (those at least one reader read right), from the
        outputs of platecore_heldout_eval (one per held-out set, named by the seed the set was made with)
"""
import argparse
import os
import random
import sys
from collections import Counter

KINDS = ("ru_1line", "ru_2line", "de_1line", "de_2line")
PER_PAGE, COLUMNS, TILE_W, TILE_H = 12, 3, 400, 200


def pairs(specs):
    """SEED=PATH arguments as (seed, path)."""
    out = []
    for s in specs:
        seed, sep, path = s.partition("=")
        if not sep or not seed.isdigit():
            raise SystemExit("expected SEED=PATH, got " + s)
        out.append((int(seed), path))
    return out


def crop(image, box):
    """The plate with a margin, scaled to fit a tile, the number written below."""
    import cv2

    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    c = image[max(0, y0 - h // 3):y1 + h // 3, max(0, x0 - w // 8):x1 + w // 8]
    s = min(TILE_W / c.shape[1], TILE_H / c.shape[0])
    c = cv2.resize(c, (max(1, int(c.shape[1] * s)), max(1, int(c.shape[0] * s))), interpolation=cv2.INTER_CUBIC)
    return cv2.copyMakeBorder(c, 0, TILE_H + 30 - c.shape[0], 0, TILE_W + 4 - c.shape[1], cv2.BORDER_CONSTANT)


def sheets(out_dir, sets):
    import cv2
    import numpy as np

    items = []
    for seed, d in sets:
        for line in open(os.path.join(d, "stills.tsv")):
            f = line.rstrip("\n").split("\t")
            items.append((seed, d, f[0], tuple(int(v) for v in f[6:10])))
    random.Random(5).shuffle(items)
    os.makedirs(out_dir, exist_ok=True)
    tiles = []
    with open(os.path.join(out_dir, "key.tsv"), "w") as key:
        for i, (seed, d, name, box) in enumerate(items):
            key.write("%d\t%d\t%s\n" % (i, seed, name))
            image = cv2.imread(os.path.join(d, name))
            if image is None:
                raise SystemExit("cannot read " + os.path.join(d, name))
            t = crop(image, box)
            cv2.putText(t, str(i), (4, TILE_H + 24), cv2.FONT_HERSHEY_SIMPLEX, 0.8, (0, 255, 255), 2)
            tiles.append(t)
    for p in range(0, len(tiles), PER_PAGE):
        page = tiles[p:p + PER_PAGE]
        page += [np.zeros_like(tiles[0])] * (-len(page) % COLUMNS)
        rows = [np.hstack(page[r:r + COLUMNS]) for r in range(0, len(page), COLUMNS)]
        cv2.imwrite(os.path.join(out_dir, "page%02d.png" % (p // PER_PAGE)), np.vstack(rows))
    print("wrote %d crops on %d pages to %s" % (len(tiles), -(-len(tiles) // PER_PAGE), out_dir))


def readings_of(out_dir):
    """One reader's readings by (seed, still)."""
    key = {}
    for line in open(os.path.join(out_dir, "key.tsv")):
        n, seed, name = line.rstrip("\n").split("\t")
        key[n] = (int(seed), name)
    read = {}
    for number, line in enumerate(open(os.path.join(out_dir, "readings.tsv")), 1):
        if not line.strip():
            continue
        f = line.rstrip("\n").split("\t")
        if len(f) != 2 or f[0] not in key:
            raise SystemExit("%s/readings.tsv line %d: expected a crop number of key.tsv, a tab and a text" %
                             (out_dir, number))
        read[key[f[0]]] = f[1]
    if len(read) != len(key):
        raise SystemExit("%s: %d crops have no reading" % (out_dir, len(key) - len(read)))
    return read


def table(out_dirs):
    readers = [readings_of(d) for d in out_dirs]
    if any(set(r) != set(readers[0]) for r in readers):
        raise SystemExit("the readers read different stills")
    print("\t".join(["seed", "still"] + ["reader %d" % (i + 1) for i in range(len(readers))]))
    for seed, name in sorted(readers[0]):
        print("\t".join([str(seed), name] + [r[(seed, name)] for r in readers]))


def score(readings, evals):
    lines = list(open(readings))
    readers = len(lines[0].rstrip("\n").split("\t")) - 2
    read = {}
    for line in lines[1:]:
        f = line.rstrip("\n").split("\t")
        read[(int(f[0]), f[1])] = f[2:]
    n = Counter()
    for seed, path in evals:
        for line in open(path):
            f = line.split()
            if not f or not f[0].endswith(".png"):
                continue
            if (seed, f[0]) not in read:
                raise SystemExit("no reading for %s of seed %d" % (f[0], seed))
            kind, texts = f[0].rsplit("_", 1)[0], read[(seed, f[0])]
            for i, text in enumerate(texts):
                n[kind, "reader", i] += text == f[1]
            n[kind, f[1] in texts, line.rstrip().endswith("ok")] += 1
    print("kind      plates  read by reader %s  legible  exact among legible     exact among the rest" %
          " / ".join(str(i + 1) for i in range(readers)))
    for kind in KINDS:
        legible, rest = n[kind, True, True] + n[kind, True, False], n[kind, False, True] + n[kind, False, False]
        if legible + rest:
            each = " / ".join("%3d" % n[kind, "reader", i] for i in range(readers))
            print("%-9s %6d  %16s  %7d  %4d = %.3f            %4d of %d" %
                  (kind, legible + rest, each, legible, n[kind, True, True], n[kind, True, True] / max(1, legible),
                   n[kind, False, True], rest))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="command", required=True)
    s = sub.add_parser("sheets")
    s.add_argument("out_dir")
    s.add_argument("sets", nargs="+", metavar="SEED=STILLS_DIR")
    t = sub.add_parser("table")
    t.add_argument("out_dirs", nargs="+", metavar="OUT_DIR")
    c = sub.add_parser("score")
    c.add_argument("readings")
    c.add_argument("evals", nargs="+", metavar="SEED=EVAL.txt")
    a = ap.parse_args()
    if a.command == "sheets":
        sheets(a.out_dir, pairs(a.sets))
    elif a.command == "table":
        table(a.out_dirs)
    else:
        score(a.readings, pairs(a.evals))


if __name__ == "__main__":
    sys.exit(main())
