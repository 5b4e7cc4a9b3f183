#!/usr/bin/python3
"""Figures of the library on the real photographs (../shared/realphotos, the `validation` rows only), per set and
kind, for RecognizerSingleFast and RecognizerSingle (OpenCV DNN): exact (text, country and layout: the listing's
"ok"), a reading within one edit of the true text, no reading, and the misreadings by class.

The photographs are read in place: WORK gets a stills.tsv for platecore_heldout_eval and symbolic links to the
pictures (never copies). The pictures carry no plate boxes, so a reading anywhere in the picture counts; in a
picture of two plates each reading goes to the plate whose text it is nearest.

    /usr/bin/python3 models/realphoto_figures.py [--photos DIR] [--work DIR] [--networks DIR] [--reuse] [--misses]

--reuse takes the listings WORK/fast.txt and WORK/single.txt already there; --networks another networks directory
(the packaged result of a training run); --sets a comma-separated list of sets; --turn DEG measures the pictures
turned about their centres by DEG degrees, one picture in two each way (turned copies in a temporary folder outside
the project, removed after the run; 0 measures them re-encoded only); --scale F measures them resized by F (area
interpolation when shrinking, cubic when enlarging), as smaller or larger web pictures are; with --turn, turned
first.
"""
import argparse
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile
from collections import Counter, OrderedDict

from lpr.work import REAL_DIR

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
COUNTRY = {"RU": 40, "DE": 11}
TYPE = {"ru_1line": 13, "de_1line": 47}
RU_TEXT = re.compile(r"^([A-Z])(\d{3})([A-Z]{2})(\d{2,3})$")
DE_DEALER = re.compile(r"^[A-ZÄÖÜ]{1,3}06\d+$")
RU_CLASSES = ["region: 3 digits read as 2", "region: a digit added after it", "region: digits wrong",
              "body: E read Y", "body: Y read X", "body: O read 0", "body: other letters or digits", "other"]
DE_CLASSES = ["W read V, M, N or K", "a letter added or dropped at the district", "dealer plate", "other"]


def edits(a, b):
    """Levenshtein distance."""
    return len([op for op in align(a, b) if op[0] != "same"])


def align(truth, reading):
    """The edit operations turning truth into reading: (op, truth char, reading char, truth position)."""
    n, m = len(truth), len(reading)
    d = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n + 1):
        d[i][0] = i
    for j in range(m + 1):
        d[0][j] = j
    for i in range(1, n + 1):
        for j in range(1, m + 1):
            d[i][j] = min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (truth[i - 1] != reading[j - 1]))
    ops = []
    i, j = n, m
    while i > 0 or j > 0:
        if i > 0 and j > 0 and d[i][j] == d[i - 1][j - 1] + (truth[i - 1] != reading[j - 1]):
            ops.append(("same" if truth[i - 1] == reading[j - 1] else "sub", truth[i - 1], reading[j - 1], i - 1))
            i, j = i - 1, j - 1
        elif i > 0 and d[i][j] == d[i - 1][j] + 1:
            ops.append(("del", truth[i - 1], "", i - 1))
            i -= 1
        else:
            ops.append(("ins", "", reading[j - 1], i))
            j -= 1
    return ops[::-1]


def ru_class(truth, reading):
    m = RU_TEXT.match(truth)
    if not m:
        return "other"
    body, region = truth[:6], m.group(4)
    if reading[:6] == body:
        rest = reading[6:]
        if len(region) == 3 and len(rest) == 2 and rest.isdigit():
            return RU_CLASSES[0]
        if rest.startswith(region) and len(rest) > len(region) and rest[len(region):].isdigit():
            return RU_CLASSES[1]
        return RU_CLASSES[2]
    if reading.endswith(region) and len(reading) == len(truth):
        subs = [(t, r) for op, t, r, _ in align(truth, reading) if op == "sub"]
        for pair, name in ((("E", "Y"), RU_CLASSES[3]), (("Y", "X"), RU_CLASSES[4]), (("O", "0"), RU_CLASSES[5])):
            if pair in subs:
                return name
        return RU_CLASSES[6]
    return "other"


def de_class(truth, reading):
    ops = [op for op in align(truth, reading) if op[0] != "same"]
    if any(op == "sub" and t == "W" and r in "VMNK" for op, t, r, _ in ops):
        return DE_CLASSES[0]
    letters = len(truth) - len(truth.lstrip("ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÜ"))
    if len(ops) == 1 and ops[0][0] in ("ins", "del") and (ops[0][1] + ops[0][2]).isalpha() and ops[0][3] <= letters:
        return DE_CLASSES[1]
    if DE_DEALER.match(truth):
        return DE_CLASSES[2]
    return "other"


def classify(kind, truth, reading):
    if kind == "ru_1line":
        return ru_class(truth, reading)
    if kind == "de_1line":
        return de_class(truth, reading)
    return "other"


def load_rows(photos, sets):
    rows = []
    for name in sorted(os.listdir(photos)):
        path = os.path.join(photos, name, "truth.csv")
        if not os.path.isfile(path) or (sets and name not in sets):
            continue
        with open(path, newline="", encoding="utf-8") as fh:
            for r in csv.DictReader(fh):
                if r["split"] == "validation":
                    rows.append({"set": name, "file": r["file"], "text": r["plate_text"], "kind": r["kind"],
                                 "country": r["country"]})
    return rows


def altered(src, dst, degrees=None, scale=None):
    """The picture src as JPEG at dst: turned about its centre by degrees (grown so that nothing is cut off,
    reflected border), then resized by scale."""
    import cv2
    out = cv2.imread(src)
    if out is None:
        sys.exit("cannot read the picture " + src)
    if degrees is not None:
        h, w = out.shape[:2]
        M = cv2.getRotationMatrix2D((w / 2, h / 2), degrees, 1.0)
        c, s = abs(M[0, 0]), abs(M[0, 1])
        nw, nh = int(w * c + h * s), int(w * s + h * c)
        M[0, 2] += (nw - w) / 2
        M[1, 2] += (nh - h) / 2
        out = cv2.warpAffine(out, M, (nw, nh), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_REFLECT)
    if scale is not None:
        out = cv2.resize(out, None, fx=scale, fy=scale, interpolation=cv2.INTER_AREA if scale < 1 else cv2.INTER_CUBIC)
    cv2.imwrite(dst, out, [cv2.IMWRITE_JPEG_QUALITY, 92])


def write_stills(photos, work, rows, turn=None, copies_dir=None, scale=None):
    """WORK/SET/FILE links to the picture (turn, scale: to a copy in copies_dir turned by +turn or -turn degrees,
    one file in two each way, and resized by scale); WORK/stills.tsv one line per plate."""
    lines = []
    files = {f: k for k, f in enumerate(sorted(set((r["set"], r["file"]) for r in rows)))}
    for r in rows:
        os.makedirs(os.path.join(work, r["set"]), exist_ok=True)
        link = os.path.join(work, r["set"], r["file"])
        target = os.path.join(photos, r["set"], "images", r["file"])
        if turn is not None or scale is not None:
            k = files[r["set"], r["file"]]
            copy = os.path.join(copies_dir, "%d.jpg" % k)
            if not os.path.exists(copy):
                degrees = None if turn is None else (turn if k % 2 == 0 else -turn)
                altered(target, copy, degrees, scale)
            target = copy
        if os.path.islink(link) or os.path.exists(link):
            os.remove(link)
        os.symlink(target, link)
        lines.append("\t".join([r["set"] + "/" + r["file"], r["text"], r["kind"], str(TYPE.get(r["kind"], 1)),
                                str(COUNTRY.get(r["country"], 49)), "0"]))
    with open(os.path.join(work, "stills.tsv"), "w", encoding="utf-8") as fh:
        fh.write("\n".join(lines) + "\n")


def read_listing(path):
    """(file, text) -> (readings, exact) from platecore_heldout_eval's lines `file text wN -> readings [ok]`."""
    out = {}
    with open(path, encoding="utf-8") as fh:
        for line in fh:
            if " ->" not in line:
                continue
            head, _, tail = line.rstrip("\n").partition(" ->")
            words = tail.split()
            exact = bool(words) and words[-1] == "ok"
            head = head.split()
            out[(head[0], head[1])] = ([w for w in words if w != "ok"] if exact else words, exact)
    return out


def attribute(rows, got):
    """Each row's own readings: in a picture of several plates a reading belongs to the nearest text."""
    by_file = OrderedDict()
    for r in rows:
        by_file.setdefault(r["set"] + "/" + r["file"], []).append(r)
    out = {}
    for name, plates in by_file.items():
        readings, _ = got.get((name, plates[0]["text"]), ([], False))
        own = {p["text"]: [] for p in plates}
        for w in readings:
            own[min(own, key=lambda t: edits(t, w))].append(w)
        for p in plates:
            out[(name, p["text"])] = (own[p["text"]], got.get((name, p["text"]), ([], False))[1])
    return out


def group_of(r):
    return r["set"], r["kind"]


def figures(rows, got, label, misses):
    own = attribute(rows, got)
    groups = OrderedDict()
    for r in rows:
        groups.setdefault(group_of(r), []).append(r)
    scenes = [g for g in groups if not g[0].endswith("_crops")]
    for kind in ("ru_1line", "de_1line"):
        members = [r for g in scenes if g[1] == kind for r in groups[g]]
        if members:
            groups[("all scenes", kind)] = members
    print("\n%s\n" % label)
    print("| set | kind | plates | exact | within one edit | no reading | misread |")
    print("|---|---|---|---|---|---|---|")
    classes = OrderedDict()
    pairs = Counter()
    listed = []
    for (name, kind), members in groups.items():
        n = len(members)
        exact = near = none = 0
        cls = Counter()
        for r in members:
            key = (r["set"] + "/" + r["file"], r["text"])
            readings, ok = own.get(key, ([], False))
            exact += ok
            best = min(readings, key=lambda w: edits(r["text"], w)) if readings else None
            near += best is not None and edits(r["text"], best) <= 1
            none += best is None
            if not ok and best is not None:
                cls[classify(kind, r["text"], best)] += 1
                if name != "all scenes":
                    pairs.update("%s>%s" % (t or "-", w or "-") for op, t, w, _ in align(r["text"], best)
                                 if op != "same")
            if not ok and name != "all scenes":
                listed.append("%s %s -> %s" % (key[0], r["text"], " ".join(readings) or "(none)"))
        classes[(name, kind)] = cls
        print("| %s | %s | %d | %d (%.1f %%) | %d | %d | %d |" % (name, kind, n, exact, 100.0 * exact / n, near, none,
                                                                 n - exact - none))
    print("\nmisreadings by class (the nearest reading of each plate not read exactly)\n")
    for (name, kind), cls in classes.items():
        if not cls:
            continue
        order = RU_CLASSES if kind == "ru_1line" else DE_CLASSES if kind == "de_1line" else ["other"]
        print("  %s %s: " % (name, kind) + ", ".join("%s %d" % (c, cls[c]) for c in order if cls[c]))
    print("\nedits (truth>reading, - for none), most common: " +
          ", ".join("%s %d" % kv for kv in pairs.most_common(16)))
    if misses:
        print("\nnot read exactly:\n" + "\n".join(listed))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--photos", default=REAL_DIR,
                    help="the photographs' folder (LPR_REAL_PHOTOS, or ../shared/realphotos from the project's root)")
    ap.add_argument("--work", default=os.path.join(HERE, "work", "realphotos"))
    ap.add_argument("--networks", default=os.path.join(ROOT, "build", "tests", "e2e", "networks"))
    ap.add_argument("--eval", default=os.path.join(ROOT, "build", "tests", "e2e", "platecore_heldout_eval"))
    ap.add_argument("--recognizers", default="fast,single")
    ap.add_argument("--sets", default="", help="comma-separated set names (all by default)")
    ap.add_argument("--reuse", action="store_true", help="take the listings already in WORK")
    ap.add_argument("--misses", action="store_true", help="list the plates not read exactly")
    ap.add_argument("--turn", type=float, help="measure the pictures turned by this many degrees, half each way")
    ap.add_argument("--scale", type=float, help="measure the pictures resized by this factor")
    a = ap.parse_args()
    photos = os.path.abspath(a.photos)
    work = os.path.abspath(a.work)
    if not os.path.isdir(photos):
        sys.exit("no folder %s: give the photographs' folder with --photos" % photos)
    rows = load_rows(photos, set(s for s in a.sets.split(",") if s))
    if not rows:
        sys.exit("no validation rows under " + photos)
    os.makedirs(work, exist_ok=True)
    if a.scale is not None and a.scale <= 0:
        sys.exit("--scale takes a factor above 0")
    altering = a.turn is not None or a.scale is not None
    copies_dir = tempfile.mkdtemp(prefix="realphotos-altered-") if altering else None
    try:
        write_stills(photos, work, rows, a.turn, copies_dir, a.scale)
        for which in a.recognizers.split(","):
            listing = os.path.join(work, which + ".txt")
            if not (a.reuse and os.path.exists(listing)):
                with open(listing, "w", encoding="utf-8") as fh:
                    subprocess.run([a.eval, work, os.path.abspath(a.networks), "opencv", which], stdout=fh,
                                   check=True)
    finally:
        if copies_dir:
            shutil.rmtree(copies_dir)
    for which in a.recognizers.split(","):
        listing = os.path.join(work, which + ".txt")
        name = "RecognizerSingleFast" if which == "fast" else "RecognizerSingle"
        figures(rows, read_listing(listing), name, a.misses)


if __name__ == "__main__":
    main()
