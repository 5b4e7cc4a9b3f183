#!/usr/bin/python3
"""Figures per kind from platecore_heldout_eval's listing of a folder of stills (make_heldout_stills.py --phone):
the share read exactly (text, country and layout at the plate's place: the listing's "ok"), the share with a
reading within one edit of the true text, the share with no reading at all, and the plates with a three-digit
region read with one of its digits lost (the rest of the text right). Every still holds one plate, so a reading
anywhere is taken as a reading of it.

    /usr/bin/python3 models/heldout_phone_figures.py STILLS_DIR LISTING [LISTING ...]

LISTING: the output of `platecore_heldout_eval STILLS_DIR NETWORKS_DIR opencv fast|single`; its name labels
the columns. With --misses the stills not read exactly are listed too.
"""
import argparse
import os
from collections import OrderedDict


def edits(a, b):
    """Levenshtein distance."""
    prev = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        cur = [i]
        for j, cb in enumerate(b, 1):
            cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != cb)))
        prev = cur
    return prev[-1]


def region_digit_lost(truth, reading):
    """The reading is the text with one of its three region digits left out."""
    return any(reading == truth[:len(truth) - 3 + k] + truth[len(truth) - 2 + k:] for k in range(3))


def read_listing(path):
    """file -> (readings, exact) from the evaluator's per-still lines: `file text wN -> readings [ok]`."""
    out = {}
    with open(path) as fh:
        for line in fh:
            if " -> " not in line and not line.rstrip().endswith("->"):
                continue
            head, _, tail = line.rstrip("\n").partition(" ->")
            words = tail.split()
            exact = bool(words) and words[-1] == "ok"
            out[head.split()[0]] = ([w for w in words if w != "ok"] if exact else words, exact)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("stills_dir")
    ap.add_argument("listings", nargs="+")
    ap.add_argument("--misses", action="store_true")
    a = ap.parse_args()
    stills = OrderedDict()
    with open(os.path.join(a.stills_dir, "stills.tsv")) as fh:
        for line in fh:
            f = line.rstrip("\n").split("\t")
            if len(f) >= 3:
                stills[f[0]] = (f[1], f[2], int(f[8]) - int(f[6]) if len(f) >= 10 else 0)
    kinds = list(OrderedDict.fromkeys(k for _, k, _ in stills.values()))
    print("| recognizer | kind | stills | exact | within one edit | no reading | region digit lost |")
    print("|---|---|---|---|---|---|---|")
    listed = []
    for path in a.listings:
        got = read_listing(path)
        label = os.path.splitext(os.path.basename(path))[0]
        misses = []
        for kind in kinds + ["all"]:
            names = [n for n, (_, k, _) in stills.items() if kind in ("all", k)]
            n = len(names)
            exact = near = none = lost = 0
            for name in names:
                truth, k, width = stills[name]
                readings, ok = got.get(name, ([], False))
                exact += ok
                near += any(edits(truth, r) <= 1 for r in readings)
                none += not readings
                r3 = k.endswith("r3")
                lost += r3 and any(region_digit_lost(truth, r) for r in readings)
                if not ok and kind == "all":
                    misses.append("%s %s w%d -> %s" % (name, truth, width, " ".join(readings) or "(none)"))
            lost_cell = str(lost) if kind.endswith("r3") or kind == "all" else ""
            print("| %s | %s | %d | %.2f | %.2f | %.2f | %s |" % (label, kind, n, exact / n, near / n, none / n,
                                                                 lost_cell))
        listed += ["", label + ": not read exactly"] + misses
    if a.misses:
        print("\n".join(listed))


if __name__ == "__main__":
    main()
