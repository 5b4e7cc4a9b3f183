"""Reader and type samples from real photographs of plates: the `train` rows of the crop sets kept beside the
project (../shared/realphotos seen from its root; LPR_REAL_PHOTOS names another folder). The photographs are read
in place and never stored; only the crops made from them go to the sample caches of the work folder.

Each crop is cut as the library cuts a plate: the corner network's two passes from a box around the plate
(a pass from the whole crop finds the plate first), rectified to 200 x 50, equalised and resized, under the
camera's variations (scale, a slight turn, blur, noise, JPEG loss, light). A photograph has a text but no
character places, so the presence and class targets come from `align`: the true text laid on a reader's own
outputs, one run of positions per character.
"""
import csv
import os

import numpy as np

from .work import REAL_DIR
LABELS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ@"  # the readers' classes: render.ALPHABET, then the blank
# The type network's classes of the samples: the rows' own plates (Russian one-line), or the kind pasted over them.
TYPE_IDS = {"ru_1line": 13, "de_1line": 47, "other": 1}


def rows(sets, kind, split="train"):
    """(image path, text) of every row of the named sets with that kind and split, in the sets' order."""
    if not os.path.isdir(REAL_DIR):
        raise FileNotFoundError("the real photographs are not at %s: put the realphotos folder beside the project "
                                "(or name it in LPR_REAL_PHOTOS) to train this stage" % os.path.abspath(REAL_DIR))
    out = []
    for name in sets:
        truth = os.path.join(REAL_DIR, name, "truth.csv")
        if not os.path.exists(truth):
            raise FileNotFoundError("no %s" % truth)
        with open(truth, newline="") as f:
            for row in csv.DictReader(f):
                text = row["plate_text"]
                if row["split"] == split and row["kind"] == kind and all(c in LABELS[:36] for c in text):
                    out.append((os.path.join(REAL_DIR, name, "images", row["file"]), text))
    if not out:
        raise ValueError("no %s rows of kind %s in %s" % (split, kind, ", ".join(sets)))
    return out


def _turn(rng, grey, quad, margin=False):
    """The crop scaled so that the plate is a drawn width wide, turned and sheared a little, in a margin of
    replicated or reflected border (margin: always, 0.3 to 0.8 of the crop, replicated); returns the image and the
    plate's corners in it."""
    import cv2
    pw = np.linalg.norm(quad[1] - quad[0])
    target = float(np.exp(rng.uniform(np.log(60), np.log(320))))
    s = min(target, pw * rng.uniform(0.9, 1.15)) / pw
    h, w = grey.shape
    if margin:
        pad = rng.uniform(0.3, 0.8, 4) * [w, h, w, h]
    else:
        pad = rng.uniform(0.0, 0.6, 4) * [w, h, w, h] if rng.random() < 0.6 else np.zeros(4)
    c = np.array([w / 2, h / 2])
    a = np.deg2rad(rng.normal(0, 2.5))
    shear = rng.normal(0, 0.04)
    A = np.array([[np.cos(a), -np.sin(a) + shear], [np.sin(a), np.cos(a)]]) * s
    W, H = int((w + pad[0] + pad[2]) * s) + 1, int((h + pad[1] + pad[3]) * s) + 1
    t = np.array([W / 2, H / 2]) + (np.array([pad[0] - pad[2], pad[1] - pad[3]]) * s / 2) - A @ c
    M = np.hstack([A, t[:, None]]).astype(np.float32)
    border = cv2.BORDER_REPLICATE if margin or rng.random() < 0.5 else cv2.BORDER_REFLECT
    # bilinear however far it shrinks (warpAffine has no area interpolation): a shrunk crop is sharper and more
    # aliased than a camera's small plate
    out = cv2.warpAffine(grey, M, (max(W, 8), max(H, 8)), flags=cv2.INTER_LINEAR, borderMode=border)
    q = (quad @ A.T + t).astype(np.float32)
    return out, q


def _camera(rng, grey, width):
    """Light, blur, noise and JPEG loss on the scaled crop (width: the plate's width in pixels)."""
    import cv2
    img = grey.astype(np.float32)
    if rng.random() < 0.7:
        gamma = float(np.exp(rng.normal(0, 0.25)))
        img = 255.0 * (np.clip(img, 0, 255) / 255.0) ** gamma
        img = (img - 128) * rng.uniform(0.6, 1.2) + 128 + rng.uniform(-30, 30)
    r = rng.random()
    if r < 0.3:
        img = cv2.GaussianBlur(img, (0, 0), rng.uniform(0.3, 0.8) * max(width, 60) / 150)
    elif r < 0.4:
        n = max(3, int(width * rng.uniform(0.02, 0.06)))
        k = np.zeros((n, n), np.float32)
        k[n // 2] = 1.0 / n
        rot = cv2.getRotationMatrix2D(((n - 1) / 2, (n - 1) / 2), rng.uniform(-20, 20), 1.0)
        k = cv2.warpAffine(k, rot, (n, n))
        img = cv2.filter2D(img, -1, k / max(k.sum(), 1e-6))
    if rng.random() < 0.4:
        img = img + rng.normal(0, rng.uniform(2, 8), img.shape)
    out = np.clip(img, 0, 255).astype(np.uint8)
    if rng.random() < 0.5:
        ok, b = cv2.imencode(".jpg", out, [cv2.IMWRITE_JPEG_QUALITY, int(rng.integers(30, 90))])
        out = cv2.imdecode(b, cv2.IMREAD_GRAYSCALE)
    return out


def widened(rng, quad):
    """The quad grown outward as the corner network's corners are on plates in busy scenes: up to a fifth of the
    plate's width on each side and a quarter of its height above and below, each side drawn alone."""
    l, r = rng.uniform(0.0, 0.2, 2)
    t, b = rng.uniform(0.0, 0.25, 2)
    dx = quad[1] - quad[0]
    dy = quad[3] - quad[0]
    grow = np.array([-l * dx - t * dy, r * dx - t * dy, r * dx + b * dy, -l * dx + b * dy])
    return (quad + grow).astype(np.float32)


def narrowed(rng, quad):
    """The quad cut in at its ends as the corner network's corners sometimes are on real plates, into the first
    letter or the region: up to 6 % of the plate's width on each end, each end drawn alone."""
    l, r = rng.uniform(0.0, 0.06, 2)
    dx = quad[1] - quad[0]
    return (quad + np.array([l * dx, -r * dx, -r * dx, l * dx])).astype(np.float32)


def crop_sample(rng, grey, quad, corner_net, wide=0.0, tight=0.0):
    """One reader input (128 x 32), the type network's input too, of a photograph whose plate has the corners
    quad; wide: the chance of a cut grown around the plate (widened); tight: of one cut in at its ends (narrowed)."""
    import cv2
    from . import corners
    from . import render as R
    img, q = _turn(rng, grey, quad)
    img = _camera(rng, img, np.linalg.norm(q[1] - q[0]))
    cut = corners.network_corners(rng, img, q, corner_net)
    if cut is None:
        cut = corners.loose_quad(rng, q)
    draw = rng.random() if wide or tight else 1.0
    if draw < wide:
        cut = widened(rng, cut)
    elif draw < wide + tight:
        cut = narrowed(rng, cut)
    eq, _ = R.rectify(img, cut)
    return cv2.resize(eq, (128, 32), interpolation=cv2.INTER_LINEAR)


def lay_plate(rng, img, quad, kind, fonts, settings=None):
    """Lays a rendered plate of that kind (in one of fonts, with the renderer's settings) over quad of img (BGR,
    float, in place); returns the plate's text."""
    from . import render as R
    from .settings import DEFAULT
    pimg, _, text = R.render_plate(rng, kind, fonts[int(rng.integers(len(fonts)))], settings=settings or DEFAULT)
    R.paste_plate(img, pimg, quad, rng)
    return text


def grey_of(img):
    """A BGR float image as 8-bit grey."""
    import cv2
    return cv2.cvtColor(np.clip(img, 0, 255).astype(np.uint8), cv2.COLOR_BGR2GRAY)


def pasted(rng, grey, quad, kind, fonts, settings=None, photo_look=False):
    """The photograph with a rendered plate of that kind laid over its own plate (quad): real surroundings, a
    rendered plate (settings: the renderer's; photo_look: given the photograph's plate's look, in_photo_look); and
    the rendered plate's text."""
    import cv2
    img = cv2.cvtColor(grey, cv2.COLOR_GRAY2BGR).astype(np.float32)
    text = lay_plate(rng, img, quad, kind, fonts, settings)
    out = grey_of(img)
    if photo_look:
        out = in_photo_look(rng, grey, out, quad)
    return out, text


def in_photo_look(rng, photo, out, quad):
    """out (photo with a plate laid over its own, quad) with the laid plate given the photographed plate's look:
    its contrast (the 5th to 95th percentile of its pixels), the light over it (its background, the dark
    characters closed away, blurred) and its grain, so that a rendered plate comes with a real print's look."""
    import cv2
    mask = np.zeros(photo.shape, np.uint8)
    cv2.fillConvexPoly(mask, np.round(quad).astype(np.int32), 1)
    inside = mask.astype(bool)
    if inside.sum() < 50:
        return out
    plate_h = max(4.0, float(np.linalg.norm(quad[3] - quad[0])))
    o, p = photo.astype(np.float32), out.astype(np.float32)
    o5, o95 = np.percentile(o[inside], [5, 95])
    p5, p95 = np.percentile(p[inside], [5, 95])
    look = (p - p5) * ((o95 - o5) / max(8.0, p95 - p5)) + o5
    k = max(3, int(plate_h / 3) | 1)
    light = cv2.GaussianBlur(cv2.dilate(o, np.ones((k, k), np.uint8)), (0, 0), plate_h * 0.6)
    look = look * np.clip(light / max(1.0, float(light[inside].mean())), 0.7, 1.3)
    fine = o - cv2.GaussianBlur(o, (0, 0), 1.0)
    grain = 1.4826 * float(np.median(np.abs(fine[inside])))
    look = look + cv2.GaussianBlur(rng.normal(0, grain * 1.3, look.shape).astype(np.float32), (0, 0), 0.5)
    soft = cv2.GaussianBlur(mask.astype(np.float32), (0, 0), 1.0)
    return np.clip(p * (1 - soft) + look * soft, 0, 255).astype(np.uint8)


# The kinds laid over the photographs' plates for the corner network, with their chances.
POINTS_PASTE = (("ru_1line", 0.65), ("de_1line", 0.35))


def points_sample(rng, grey, quad, fonts, one_side=0.0):
    """A corner network sample (input, target: corners.points_crop) of a photograph: a rendered plate laid over its
    plate a little larger than the corner network found it, so that little of the real plate shows around it and
    its corners are known, in the photograph's own surroundings (its frame, bumper, lights) and a margin of them;
    one_side: corners.detector_margins'."""
    from . import corners
    h, w = grey.shape
    c = quad.mean(axis=0)
    grown = np.clip((quad - c) * [1.05, 1.12] + c, [0, 0], [w - 1, h - 1]).astype(np.float32)
    kind = POINTS_PASTE[0][0] if rng.random() < POINTS_PASTE[0][1] else POINTS_PASTE[1][0]
    img, _ = pasted(rng, grey, grown, kind, fonts)
    img, q = _turn(rng, img, grown, margin=True)
    img = _camera(rng, img, np.linalg.norm(q[1] - q[0]))
    return corners.points_crop(rng, img, q, detector=0.5, one_side=one_side)


def _photographs(items, start, n, corner_net):
    """The photographs of rows start to start + n (every row in turn) with their plates' corners and texts, each
    read and its corners found once."""
    import cv2
    from . import corners
    cache = {}
    for i in range(start, start + n):
        path, text = items[i % len(items)]
        if path not in cache:
            grey = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
            if grey is None:
                raise ValueError("cannot read %s" % path)
            cache[path] = (grey, corners.plate_corners(grey, corner_net))
        yield cache[path] + (text,)


def _points_worker(args):
    seed, start, n, items, corner_net, fonts, one_side = args
    rng = np.random.default_rng([seed, start])
    return [points_sample(rng, grey, quad, fonts, one_side)
            for grey, quad, _ in _photographs(items, start, n, corner_net)]


def points_samples(seed, n, sets, corner_net, fonts, processes=3, chunk=500, one_side=0.0):
    """n corner network samples (points_sample, with one_side) from the train rows of the sets, every row in
    turn: the inputs and the targets; the same seed always gives the same samples."""
    import multiprocessing as mp
    if not corner_net or not os.path.exists(corner_net):
        raise ValueError("no plain corner network at %r" % corner_net)
    items = rows(sets, "ru_1line")
    jobs = [(seed, i, min(chunk, n - i), items, corner_net, fonts, one_side) for i in range(0, n, chunk)]
    with mp.get_context("fork").Pool(processes) as pool:
        res = pool.map(_points_worker, jobs)
    made = [s for r in res for s in r]
    return np.stack([s[0] for s in made]), np.stack([s[1] for s in made])


def _worker(args):
    seed, start, n, items, corner_net, paste, fonts, settings, wide, tight, photo_look = args
    rng = np.random.default_rng([seed, start])
    out = []
    for grey, quad, text in _photographs(items, start, n, corner_net):
        if paste:
            grey, text = pasted(rng, grey, quad, paste, fonts, settings, photo_look)
        out.append((crop_sample(rng, grey, quad, corner_net, wide, tight), text))
    return out


def samples(seed, n, sets, corner_net, processes=3, chunk=500, paste=None, fonts=None, settings=None, wide=0.0,
            tight=0.0, photo_look=False):
    """n reader inputs from the train rows of the sets (every row in turn) and their texts; the same seed
    always gives the same inputs, whatever the process count. paste: a plate kind rendered (in one of fonts, with
    the renderer's settings, with the photograph's plate's look or not) over each photograph's plate (pasted); the
    texts are then the rendered plates'."""
    import multiprocessing as mp
    if not corner_net or not os.path.exists(corner_net):
        raise ValueError("real crops are cut with the corner network's corners: no plain corner network at %r" %
                         corner_net)
    items = rows(sets, "ru_1line")
    jobs = [(seed, i, min(chunk, n - i), items, corner_net, paste, fonts, settings, wide, tight, photo_look)
            for i in range(0, n, chunk)]
    if processes <= 1:
        res = [_worker(j) for j in jobs]
    else:
        with mp.get_context("fork").Pool(processes) as pool:
            res = pool.map(_worker, jobs)
    X = np.stack([x for r in res for x, _ in r])
    texts = np.array([t for r in res for _, t in r])
    return X, texts


# The middle positions of the characters of a standard Russian one-line number (a letter, three digits, two
# letters, the region) in the reader's 50 positions, over renders cut along their true corners (round 15's first
# part), by the region's digits: the prior of align, shifted and scaled to each crop's own letters and digits.
RU_CENTRES = {8: (7.8, 12.0, 16.3, 20.6, 24.8, 28.8, 42.0, 44.6),
              9: (7.8, 11.9, 16.2, 20.5, 24.7, 28.7, 40.7, 43.2, 45.8)}
# How far (in positions) a character's positions may stray from the prior's at little cost.
PRIOR_SPREAD = 4.0


def _lay(score_on, off, max_run):
    """The runs of highest total score: score_on (positions x characters) for a position in a character's run,
    off for a free one; one run of 1 to max_run positions per character in order, a free position between
    neighbours. Returns the run of each character as (first, last)."""
    n, k = score_on.shape
    NEG = -1e18
    gap = np.full(k + 1, NEG)  # k characters done, the last position free
    gap[0] = 0.0
    run = np.full((k, max_run), NEG)  # in character k's run, of length w + 1
    came = np.zeros((n, k + 1), np.int64)  # gap state: -1 stayed in the gap, w: ended a run of length w + 1
    for j in range(n):
        ended = np.concatenate([[NEG], run.max(axis=1)])
        stay = gap >= ended
        came[j] = np.where(stay, -1, np.concatenate([[0], run.argmax(axis=1)]))
        new_run = np.full_like(run, NEG)
        new_run[:, 0] = gap[:k] + score_on[j]
        new_run[:, 1:] = run[:, :-1] + score_on[j][:, None]
        gap, run = np.maximum(gap, ended) + off[j], new_run
    runs = [None] * k
    j, done = n - 1, k
    if run[k - 1].max() > gap[k]:
        w = int(run[k - 1].argmax())
        runs[k - 1] = (j - w, j)
        done, j = k - 1, j - w - 1
    while j >= 0 and done > 0:
        c = came[j][done]
        if c >= 0:
            runs[done - 1] = (j - 1 - c, j - 1)
            done, j = done - 1, j - 2 - c
        else:
            j -= 1
    return runs


def align(pres_logits, cls_logits, text, max_run=6, russian=True):
    """The presence and class targets of one crop: the true text laid on a reader's outputs (pres_logits:
    positions; cls_logits: positions x 37) as one run of 1 to max_run positions per character, in the text's
    order, a free position between neighbours: the runs the outputs find most likely; for a Russian number,
    near the places of a standard number's characters (RU_CENTRES, fitted to the crop's first six characters)
    where the outputs leave a character's place open."""
    n, k = len(pres_logits), len(text)
    lab = np.array([LABELS.index(c) for c in text])
    on = np.maximum(-np.logaddexp(0, -pres_logits), np.log(1e-3))  # log sigmoid
    off = np.maximum(-np.logaddexp(0, pres_logits), np.log(1e-3))
    logp = cls_logits - np.logaddexp.reduce(cls_logits, axis=1, keepdims=True)
    score_on = on[:, None] + np.maximum(logp[:, lab], np.log(0.05))  # positions x characters
    runs = _lay(score_on, off, max_run)
    if russian and k in RU_CENTRES:
        mine = np.array([(a + b) / 2 for a, b in runs[:6]])
        ref = np.array(RU_CENTRES[k])
        scale, shift = np.polyfit(ref[:6], mine, 1)
        scale = float(np.clip(scale, 0.8, 1.25))
        shift = float(np.mean(mine - scale * ref[:6]))
        mu = ref * scale + shift
        j = np.arange(n)[:, None]
        runs = _lay(score_on - 0.5 * ((j - mu[None]) / PRIOR_SPREAD) ** 2, off, max_run)
    pres = np.zeros(n, np.float32)
    cls = np.full(n, 36, np.int64)
    for (a, b), c in zip(runs, lab):
        pres[a:b + 1] = 1
        cls[a:b + 1] = c
    return pres, cls
