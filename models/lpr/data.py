"""Training and test samples for every network, generated in seeded chunks."""
import multiprocessing as mp

import cv2
import numpy as np

from . import hard_scenes
from . import phone_look
from . import real_crops
from . import render as R
from .corners import loose_quad, network_corners, points_crop
from .settings import DEFAULT

OCR_SIZES = {"ru_1line": (128, 32, 50, 1), "de_1line": (128, 32, 50, 1), "ru_2line": (120, 60, 40, 2),
             "de_2line": (120, 60, 40, 2)}


def _separated(runs, per_line):
    """Runs of positions (one per character, left to right) with at least one free position between
    neighbours, so that the decoder cannot merge two characters into one run."""
    runs = [list(r) for r in runs if len(r)]
    for k in range(1, len(runs)):
        a, b = runs[k - 1], runs[k]
        while b and a and b[0] - a[-1] <= 1:
            if len(a) > 1:
                a.pop()
            elif len(b) > 1:
                b.pop(0)
            elif b[-1] + 1 < per_line:
                b[0] += 1
            else:
                break
    return runs


def _char_positions(boxes_img, Mw, per_line, lines, separate=False):
    """Presence and class targets from character boxes in image pixels and the warp to 200 x 50.
    separate: keep a free position between neighbouring characters (narrow characters otherwise touch)."""
    P = per_line * lines
    pres = np.zeros(P, np.float32)
    cls = np.full(P, 36, np.int64)
    if separate:
        centers = (np.arange(per_line) + 0.5) / per_line
        for line in range(lines):
            chars = []
            for ch, pts, ln in boxes_img:
                if ln != line:
                    continue
                w = cv2.perspectiveTransform(pts[None].astype(np.float32), Mw)[0]
                a, b = w[:, 0].min() / R.WARP_SIZE[0], w[:, 0].max() / R.WARP_SIZE[0]
                c = (a + b) / 2
                if 0 <= c <= 1:
                    sel = np.nonzero(np.abs(centers - c) <= 0.3 * (b - a))[0]
                    if sel.size == 0:
                        sel = np.array([int(np.clip(np.floor(c * per_line), 0, per_line - 1))])
                    chars.append((c, ch, sel))
            chars.sort(key=lambda t: t[0])
            runs = _separated([t[2] for t in chars], per_line)
            for (c, ch, _), run in zip(chars, runs):
                for j in run:
                    pres[j + line * per_line] = 1
                    cls[j + line * per_line] = R.ALPHABET.index(ch)
        return pres, cls
    for ch, pts, line in boxes_img:
        w = cv2.perspectiveTransform(pts[None].astype(np.float32), Mw)[0]
        a, b = w[:, 0].min() / R.WARP_SIZE[0], w[:, 0].max() / R.WARP_SIZE[0]
        c = (a + b) / 2
        if c < 0 or c > 1:
            continue
        half = 0.3 * (b - a)
        centers = (np.arange(per_line) + 0.5) / per_line
        sel = np.nonzero(np.abs(centers - c) <= half)[0]
        if sel.size == 0:
            sel = np.array([int(np.clip(np.floor(c * per_line), 0, per_line - 1))])
        idx = sel + line * per_line
        free = pres[idx] == 0
        pres[idx[free]] = 1
        cls[idx[free]] = R.ALPHABET.index(ch)
    return pres, cls


def ocr_sample(rng, kind, fonts, separate=False, loose=False, small=0.0, harsh=0.0, confusable=0.0, corners=0.0,
               motion=0.0, settings=DEFAULT):
    """loose: corners as far off as the corner network's (loose_quad) instead of near-true ones;
    small: the chance of a plate settings.small_width pixels wide (otherwise 70 to 320);
    harsh: the chance of camera effects 1.2 to 1.7 times as strong (more blur, noise and JPEG loss);
    confusable: the chance of a German text made mostly of letters and digits of similar shape
    (render.de_text's confusable);
    corners: the chance of corners from the corner network itself (network_corners);
    motion: the chance of a motion blur 4 to 14 % of the plate width long at the camera's scale."""
    _, _, per_line, lines = OCR_SIZES[kind]
    inverted = kind.startswith("ru") and rng.random() < 0.08
    width = float(np.exp(rng.uniform(*np.log(settings.small_width)))) if small and rng.random() < small else None
    effects = rng.uniform(1.2, 1.7) if harsh and rng.random() < harsh else 1.0
    text = None
    if confusable and kind.startswith("de") and rng.random() < confusable:
        text = R.de_text(rng, confusable=True, settings=settings)
    blur = rng.uniform(0.04, 0.14) if motion and rng.random() < motion else 0.0
    grey, quad, M, boxes, text, _ = R.plate_in_context(rng, kind, fonts, inverted, plate_width=width,
                                                       effects=effects, text=text, motion=blur, settings=settings)
    q = network_corners(rng, grey, quad, settings.corner_net) if corners and rng.random() < corners else None
    if q is None:
        q = loose_quad(rng, quad) if loose else R.jitter_quad(rng, quad, 0.015, 0.05)
    img, pres, cls = reader_crop(grey, q, R.char_corners(boxes, M), kind, separate)
    if inverted:
        return img, np.zeros(per_line * lines, np.float32), np.full(per_line * lines, 36, np.int64), ""
    return img, pres, cls, text


def reader_crop(grey, q, chars, kind, separate=False):
    """The reader's input for a plate cut along the quad q, and its presence and class targets; chars: the
    characters as (character, corners in image pixels, line) (render.char_corners)."""
    W, H, per_line, lines = OCR_SIZES[kind]
    eq, Mw = R.rectify(grey, q)
    pres, cls = _char_positions(chars, Mw, per_line, lines, separate)
    return cv2.resize(eq, (W, H), interpolation=cv2.INTER_LINEAR), pres, cls


def type_crop(grey, quad, direct=False):
    """The type network's 128 x 32 input: the plate rectified to 200 x 50, equalised and resized, as the
    host path makes it; direct: warped straight to 128 x 32 (bilinear) and equalised, as the device path does."""
    if not direct:
        eq, _ = R.rectify(grey, quad)
        return cv2.resize(eq, (128, 32), interpolation=cv2.INTER_LINEAR)
    dst = np.array([[0, 0], [128, 0], [128, 32], [0, 32]], np.float32)
    M = cv2.getPerspectiveTransform(quad.astype(np.float32), dst, cv2.DECOMP_LU)
    warped = cv2.warpPerspective(grey, M, (128, 32), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT,
                                 borderValue=0)
    return cv2.equalizeHist(warped)


WIDE_NOT_A_PLATE = 1.4


def wide_quad(rng, quad):
    """Corners as the corner network gives them on far, small plates: the quad 1.1 to 1.7 times as wide,
    shifted sideways by up to a sixth of the plate width, a little taller or shorter, with jitter.
    Returns the quad and how many times as wide it is."""
    w = np.linalg.norm(quad[1] - quad[0])
    c = quad.mean(axis=0)
    scale = np.array([rng.uniform(1.1, 1.7), rng.uniform(0.95, 1.15)])
    shift = np.array([rng.uniform(-1, 1) * w / 6, 0.0])
    q = (quad - c) * scale + c + shift
    return R.jitter_quad(rng, q.astype(np.float32), 0.03, 0.05), scale[0]


def type_sample(rng, fonts, de2=False, loose=0.0, small=0.0, harsh=0.0, direct=0.0, wide=0.0, corners=0.0,
                motion=0.0, settings=DEFAULT):
    """de2: German two-line plates (type 48) among the kinds. The shares of samples with corners as far
    off as the corner network's (loose_quad), plates 28 to 130 pixels wide (small), harsher camera
    effects (harsh), crops warped straight to the input size (direct, type_crop) and corners much wider
    than the plate (wide_quad; from WIDE_NOT_A_PLATE times the plate width on, labelled not a plate, so
    that such crops are dropped rather than misread); corners and motion as ocr_sample takes them (the
    corner network's own corners where the quad is neither wide nor loose)."""
    r = rng.random()
    if de2:
        kinds = [("ru_1line", 13, 0.2), ("ru_2line", 14, 0.36), ("de_1line", 47, 0.54), ("de_2line", 48, 0.68),
                 ("other", 1, 0.8)]
    else:
        kinds = [("ru_1line", 13, 0.22), ("ru_2line", 14, 0.42), ("de_1line", 47, 0.64), ("other", 1, 0.78)]
    kind, label = None, 0
    for k, lab, upto in kinds:
        if r < upto:
            kind, label = k, lab
            break
    straight = bool(direct) and rng.random() < direct
    if kind is None:
        return non_plate_crop(rng, fonts, straight, settings), label
    inverted = kind.startswith("ru") and rng.random() < 0.15
    if not (loose or small or harsh or wide or corners or motion):
        grey, quad, M, boxes, text, _ = R.plate_in_context(rng, kind, fonts, inverted, settings=settings)
        return type_crop(grey, R.jitter_quad(rng, quad, 0.02, 0.06), straight), label
    width = float(np.exp(rng.uniform(np.log(28), np.log(130)))) if small and rng.random() < small else None
    effects = rng.uniform(1.2, 1.7) if harsh and rng.random() < harsh else 1.0
    blur = rng.uniform(0.04, 0.14) if motion and rng.random() < motion else 0.0
    grey, quad, M, boxes, text, _ = R.plate_in_context(rng, kind, fonts, inverted, plate_width=width, effects=effects,
                                                       motion=blur, settings=settings)
    r = rng.random()
    q = None
    if r < wide:
        q, scale = wide_quad(rng, quad)
        if scale >= WIDE_NOT_A_PLATE:
            label = 0
    elif r < wide + loose:
        q = loose_quad(rng, quad)
    elif corners and rng.random() < corners:
        q = network_corners(rng, grey, quad, settings.corner_net)
    if q is None:
        q = R.jitter_quad(rng, quad, 0.02, 0.06)
    return type_crop(grey, q, straight), label


def non_plate_crop(rng, fonts, direct=False, settings=DEFAULT):
    r = rng.random()
    if r < 0.3:
        # a plate cut badly: most of the rectified area is not the plate
        kind = ["ru_1line", "ru_2line", "de_1line"][int(rng.integers(3))]
        grey, quad, M, boxes, text, _ = R.plate_in_context(rng, kind, fonts, settings=settings)
        w = np.linalg.norm(quad[1] - quad[0])
        h = np.linalg.norm(quad[3] - quad[0])
        shift = rng.choice([-1, 1], 2) * rng.uniform([0.55, 0.8], [0.9, 1.5]) * [w, h]
        if rng.random() < 0.5:
            shift[1] = 0
        else:
            shift[0] = 0
        q = quad + shift.astype(np.float32)
    else:
        W, H = int(rng.integers(120, 400)), int(rng.integers(60, 240))
        img = R.random_background(rng, W, H)
        if rng.random() < 0.5:
            R.draw_vehicle(rng, img, W * rng.uniform(0.2, 0.8), H * rng.uniform(0.6, 1.2), W * rng.uniform(0.5, 1.5))
        grey = R.camera_effects(rng, img, settings=settings)
        w = rng.uniform(0.2, 0.8) * W
        h = w / rng.uniform(1.5, 6)
        cx, cy = rng.uniform(0.2, 0.8) * W, rng.uniform(0.2, 0.8) * H
        q = np.array([[cx - w / 2, cy - h / 2], [cx + w / 2, cy - h / 2], [cx + w / 2, cy + h / 2],
                      [cx - w / 2, cy + h / 2]], np.float32)
        q = R.perturb_quad(rng, q, 0.5)
    return type_crop(grey, q, direct)


# The kinds of points_sample with German two-line plates (de2) and their cumulative shares.
POINTS_KINDS = (("ru_1line", 0.25), ("ru_2line", 0.45), ("de_1line", 0.7), ("de_2line", 0.85), ("other", 1.0))
# Small plates' widths in pixels (points_sample's small): as small as the library hands the corner network.
POINTS_SMALL_WIDTH = (28, 110)
def _photo_plate_in_context(rng, *args, **kw):
    """render.plate_in_context over a cut of a real photo (hard_scenes.photo_background) instead of the
    renderer's drawn background."""
    return R.plate_in_context(rng, *args, background=hard_scenes.photo_background, **kw)


def points_sample(rng, fonts, de2=False, small=0.0, photo=0.0, harsh=0.0, motion=0.0, detector=0.0, keep=0.0,
                  settings=DEFAULT, phone=0.0):
    """de2: German two-line plates among the kinds (POINTS_KINDS); the shares of plates POINTS_SMALL_WIDTH
    pixels wide (small), of real-photo backgrounds (photo), of camera effects 1.2 to 1.7 times as strong
    (harsh), of a motion blur 4 to 14 % of the plate width long (motion) and, among the boxes that stand for
    the detector's, of boxes drawn as the round-13 detector's (detector_margins) instead of roughly tight
    ones. The second pass's boxes (grown around the first pass's corners) scatter more on small plates.
    keep: where the corner network settings.corner_net puts the corners within that share of the plate width of the
    true ones (mean over the corners; settings.keep_wide_factor times that share on plates of KEEP_WIDE_FROM pixels and
    more), its own corners are the target, so that a new round keeps its corners where the readers were
    trained on them and learns only where it was off. phone: the share of plates as a phone takes them
    (phone_look.training_plate: turned, processed, resized, JPEG), the other shares' drawing unchanged."""
    r = rng.random()
    if de2:
        kind = next(k for k, upto in POINTS_KINDS if r < upto)
    else:
        kind = "ru_1line" if r < 0.3 else "ru_2line" if r < 0.5 else "de_1line" if r < 0.8 else "other"
    inverted = kind.startswith("ru") and rng.random() < 0.1
    if not (small or photo or harsh or motion or phone):
        grey, quad, M, boxes, text, _ = R.plate_in_context(rng, kind, fonts, inverted, settings=settings)
    else:
        width = float(np.exp(rng.uniform(*np.log(POINTS_SMALL_WIDTH)))) if rng.random() < small else None
        effects = rng.uniform(1.2, 1.7) if rng.random() < harsh else 1.0
        blur = rng.uniform(0.04, 0.14) if rng.random() < motion else 0.0
        make = _photo_plate_in_context if rng.random() < photo else R.plate_in_context
        if phone and rng.random() < phone:
            make = phone_look.training_plate
        grey, quad, M, boxes, text, _ = make(rng, kind, fonts, inverted, plate_width=width, effects=effects,
                                             motion=blur, settings=settings)
    return points_crop(rng, grey, quad, detector, keep, settings)


def inner_quad(pimg, inner, quad):
    """Where the corners `inner` of a picture pasted onto `quad` land."""
    ph, pw = pimg.shape[:2]
    src = np.array([[0, 0], [pw, 0], [pw, ph], [0, ph]], np.float32)
    M = cv2.getPerspectiveTransform(src, quad.astype(np.float32))
    return cv2.perspectiveTransform(inner.reshape(-1, 1, 2).astype(np.float32), M).reshape(-1, 2)


def real_crop_in_body(rng, pimg, inner):
    """A real crop in a margin of its own edge's colours that fades into a blur of them, as the vehicle's body
    around the plate, and at times with less contrast, as a dirty plate: (picture, the plate's corners in it)."""
    h, w = pimg.shape[:2]
    mx, my = int(w * rng.uniform(0.3, 0.9)), int(h * rng.uniform(0.4, 1.2))
    big = cv2.copyMakeBorder(pimg, my, my, mx, mx, cv2.BORDER_REPLICATE)
    soft = cv2.GaussianBlur(big, (0, 0), max(2.0, h / 3))
    keep = np.zeros(big.shape[:2], np.float32)
    keep[my:my + h, mx:mx + w] = 1
    keep = cv2.GaussianBlur(keep, (0, 0), max(1.0, h / 10))[:, :, None]
    big = big * keep + soft * (1 - keep)
    if rng.random() < 0.5:
        a = rng.uniform(0.5, 0.9)
        big = big * a + big.mean(axis=(0, 1)) * (1 - a)
    return big.astype(np.float32), inner + np.array([mx, my], np.float32)


def paste_real_crop(rng, img, plate_w, body=False, german=0.0, fonts=None):
    """Pastes a real train crop anywhere in img, turned a little, scaled so that its plate is plate_w wide (body:
    in a margin as real_crop_in_body gives it; german: the chance that a rendered German one-line plate in one of
    fonts is laid over the crop's plate in the photograph's look); returns the plate's corners."""
    pimg, inner = real_crops.pick(rng)
    if german and rng.random() < german:
        pimg, inner = german_over_crop(rng, pimg, inner, fonts)
    if body:
        pimg, inner = real_crop_in_body(rng, pimg, inner)
    H, W = img.shape[:2]
    s = plate_w / max(1.0, float(np.linalg.norm(inner[1] - inner[0]) + np.linalg.norm(inner[2] - inner[3])) / 2)
    cw, ch = pimg.shape[1] * s, pimg.shape[0] * s
    c = np.array([rng.uniform(0.05, 0.95) * W, rng.uniform(0.15, 0.95) * H])
    q = np.array([[-cw / 2, -ch / 2], [cw / 2, -ch / 2], [cw / 2, ch / 2], [-cw / 2, ch / 2]]) + c
    q = R.perturb_quad(rng, q.astype(np.float32), 0.6)
    R.paste_plate(img, pimg, q, rng)
    return inner_quad(pimg, inner, q)


def german_over_crop(rng, pimg, inner, fonts):
    """A real crop (BGR, float) with a rendered German one-line plate (mostly in the typeface, with the W and the I
    as plates print them) laid over its plate's corners inner grown a little, given the photographed plate's look
    (real.in_photo_look); returns the crop and the laid plate's corners."""
    from .real import grey_of, in_photo_look, lay_plate
    from .settings import Settings
    c = inner.mean(axis=0)
    grown = ((inner - c) * [1.05, 1.12] + c).astype(np.float32)
    before, pimg = grey_of(pimg), pimg.copy()
    lay_plate(rng, pimg, grown, "de_1line", fonts, Settings(de_plate_face=0.8, de_printed_w=1.0, de_printed_i=1.0))
    look = in_photo_look(rng, before, grey_of(pimg), grown)
    return cv2.cvtColor(look, cv2.COLOR_GRAY2BGR).astype(np.float32), grown


# A close-up plate's width as a share of the region's (data.scene).
CLOSEUP_WIDTH = (0.25, 0.75)


def scene(rng, W, H, fonts, max_vehicles=3, closeup=False, signs=0.0, hard=None, closeup_width=CLOSEUP_WIDTH):
    """A camera region with vehicles and plates; returns (grey image, list of plate quads, texts).
    closeup_width: the range of a close-up plate's width as a share of the region's.
    signs: the chance of word signs in the background; hard: the chances of a real-photo background
    ("photo"), small objects over it ("clutter"), far vehicles ("far"), one vehicle close to the camera
    ("near": plates of about 0.16 to 0.9 of the region's width), a long motion blur ("blur") and a
    harsh camera ("harsh"), see hard_scenes; "real": the chance that a plate is a real train crop
    (lpr.real_crops) in place of a rendered one; "real_at": (low, high), one or two real train crops pasted
    anywhere with their plates that share of the region's width (not in close-ups), "real_body": those in a margin
    that fades into the scene (paste_real_crop), "real_de": the chance that such a crop's plate is covered by a
    rendered German one (german_over_crop); "turn": (chance, most degrees), the whole scene turned
    (hard_scenes.turned)."""
    hard = hard or {}
    real = hard.get("real", 0.0)
    if hard and rng.random() < hard.get("photo", 0.0):
        img = hard_scenes.photo_background(rng, W, H, signs)
    else:
        img = R.random_background(rng, W, H, signs)
    if hard and rng.random() < hard.get("clutter", 0.0):
        img = hard_scenes.clutter(rng, img)
    far = hard and rng.random() < hard.get("far", 0.0)
    near = hard.get("near", 0.0) > 0 and rng.random() < hard["near"]
    quads, texts = [], []
    kinds = ["ru_1line", "ru_2line", "de_1line", "other"]
    probs = [0.35, 0.15, 0.35, 0.15]
    if closeup:
        kind = kinds[int(rng.choice(4, p=probs))]
        font = fonts[int(rng.integers(len(fonts)))]
        inner = None
        if real and rng.random() < real:
            (pimg, inner), text = real_crops.pick(rng), "real"
        else:
            pimg, boxes, text = R.render_plate(rng, kind, font, kind.startswith("ru") and rng.random() < 0.1)
        ph, pw = pimg.shape[:2]
        plate_w = W * rng.uniform(*closeup_width)
        plate_h = plate_w * ph / pw
        body = rng.uniform(10, 240, 3)
        cv2.rectangle(img, (0, int(H * rng.uniform(0, 0.4))), (W, H), body.tolist(), -1)
        c = np.array([W, H]) * rng.uniform(0.3, 0.7, 2)
        q = np.array([[-plate_w / 2, -plate_h / 2], [plate_w / 2, -plate_h / 2], [plate_w / 2, plate_h / 2],
                      [-plate_w / 2, plate_h / 2]], np.float32) + c
        q = R.perturb_quad(rng, q.astype(np.float32), 0.8)
        R.paste_plate(img, pimg, q, rng)
        quads.append(q if inner is None else inner_quad(pimg, inner, q))
        texts.append(text)
    else:
        n = 1 if near else int(rng.integers(0, max_vehicles + 1))
        hidden = []
        order = sorted([(rng.uniform(0.3, 1.25) * H, i) for i in range(n)])
        for bottom, _ in order:
            if near:
                # one vehicle close to the camera, its plate (about a third of its width) in the frame
                width = W * float(np.exp(rng.uniform(np.log(0.5), np.log(2.2))))
                cx = rng.uniform(0.3, 0.7) * W
                bottom = rng.uniform(0.25, 0.85) * H + 0.2 * width
            else:
                width = hard_scenes.far_vehicle_width(rng) if far else float(np.exp(rng.uniform(np.log(180),
                                                                                                  np.log(900))))
                cx = rng.uniform(-0.1, 1.1) * W
            kind = kinds[int(rng.choice(4, p=probs))]
            font = fonts[int(rng.integers(len(fonts)))]
            inner = None
            if real and rng.random() < real:
                (pimg, inner), text = real_crops.pick(rng), "real"
            elif rng.random() < 0.9:
                pimg, boxes, text = R.render_plate(rng, kind, font, kind.startswith("ru") and rng.random() < 0.1)
            else:
                pimg, text = None, None
            q = R.draw_vehicle(rng, img, cx, bottom, width, pimg)
            # a nearer vehicle drawn later hides the plates behind it
            vx0, vx1, vy0, vy1 = cx - width / 2, cx + width / 2, bottom - width, bottom + width * 0.1
            for k, pq in enumerate(quads):
                px0, py0 = pq.min(axis=0)
                px1, py1 = pq.max(axis=0)
                if px1 > vx0 and px0 < vx1 and py1 > vy0 and py0 < vy1:
                    hidden[k] = True
            if q is not None:
                quads.append(q if inner is None else inner_quad(pimg, inner, q))
                texts.append(text)
                hidden.append(False)
        if hard.get("real_at"):
            for _ in range(int(rng.integers(1, 3))):
                q = paste_real_crop(rng, img, W * rng.uniform(*hard["real_at"]), hard.get("real_body", False),
                                    hard.get("real_de", 0.0), fonts)
                x0, y0 = q.min(axis=0)
                x1, y1 = q.max(axis=0)
                for k, pq in enumerate(quads):
                    if pq[:, 0].max() > x0 and pq[:, 0].min() < x1 and pq[:, 1].max() > y0 and pq[:, 1].min() < y1:
                        hidden[k] = True
                quads.append(q)
                texts.append("real")
                hidden.append(False)
    if hard.get("turn") and rng.random() < hard["turn"][0]:
        img, quads = hard_scenes.turned(rng, img, quads, hard["turn"][1])
    if hard.get("blur", 0.0) and rng.random() < hard["blur"]:
        img = hard_scenes.motion_blur(rng, img)
    if hard and rng.random() < hard.get("harsh", 0.0):
        grey = hard_scenes.camera(rng, img)
    else:
        grey = R.camera_effects(rng, img, 0.8)
    if not closeup:
        texts = [None if h else t for t, h in zip(texts, hidden)]
    return grey, quads, texts


DET_SCALE = 2.5


def edge_window(rng, quads, texts, W, H, SW, SH):
    """The top-left corner of a W x H window of an SW x SH scene that puts a plate close to one of its
    edges (just inside or cut), as motion regions often do; a random window when no plate is visible."""
    seen = [q for q, t in zip(quads, texts) if t is not None]
    if not seen:
        return int(rng.integers(0, SW - W + 1)), int(rng.integers(0, SH - H + 1))
    q = seen[int(rng.integers(len(seen)))]
    x0, y0 = q.min(axis=0)
    x1, y1 = q.max(axis=0)
    ph = y1 - y0
    m = rng.uniform(-0.3, 0.5) * ph  # > 0: the plate lies inside by m; < 0: cut
    edge = rng.choice(4, p=[0.4, 0.3, 0.15, 0.15])
    # a plate larger than the window: any window within it
    wx = rng.uniform(min(x1 - W, x0), max(x1 - W, x0))
    wy = rng.uniform(min(y1 - H, y0), max(y1 - H, y0))
    if edge == 0:
        wy = y0 - m
    elif edge == 1:
        wy = y1 + m - H
    elif edge == 2:
        wx = x0 - m
    else:
        wx = x1 + m - W
    return int(np.clip(wx, 0, SW - W)), int(np.clip(wy, 0, SH - H))


def detector_sample(rng, fonts, in_w, in_h, closeup, signs=0.0, edges=0.0, hard=None, closeup_width=CLOSEUP_WIDTH):
    """edges: the chance that the sample is a window of a larger scene with a plate near its edge;
    hard and closeup_width: as scene takes them; hard's "squeeze": the chance that the scene is drawn in other
    proportions (0.7 to 1.45 times as wide) and squeezed to the input's, as web pictures resized to 640 x 480."""
    W, H = int(in_w * DET_SCALE), int(in_h * DET_SCALE)
    squeeze = 1.0
    if hard and hard.get("squeeze", 0.0) and rng.random() < hard["squeeze"]:
        squeeze = float(rng.uniform(0.7, 1.45))
        W = int(W * squeeze)
    if not closeup and edges > 0 and rng.random() < edges:
        SW, SH = int(W * 1.6), int(H * 1.6)
        big, quads, texts = scene(rng, SW, SH, fonts, signs=signs, hard=hard)
        wx, wy = edge_window(rng, quads, texts, W, H, SW, SH)
        grey = np.ascontiguousarray(big[wy:wy + H, wx:wx + W])
        quads = [q - np.array([wx, wy], np.float32) for q in quads]
    else:
        grey, quads, texts = scene(rng, W, H, fonts, closeup=closeup, signs=signs, hard=hard,
                                   closeup_width=closeup_width)
    if squeeze != 1.0:
        grey = cv2.resize(grey, (int(in_w * DET_SCALE), H), interpolation=cv2.INTER_AREA)
        quads = [q * np.array([grey.shape[1] / W, 1.0], np.float32) for q in quads]
    small = cv2.resize(grey, (in_w, in_h), interpolation=cv2.INTER_NEAREST)
    boxes = []
    for q, t in zip(quads, texts):
        x0, y0 = q.min(axis=0) / DET_SCALE
        x1, y1 = q.max(axis=0) / DET_SCALE
        # keep plates that are mostly inside the region
        cx0, cy0, cx1, cy1 = max(x0, 0), max(y0, 0), min(x1, in_w), min(y1, in_h)
        if cx1 <= cx0 or cy1 <= cy0:
            continue
        inside = (cx1 - cx0) * (cy1 - cy0) / ((x1 - x0) * (y1 - y0))
        boxes.append([x0, y0, x1, y1, 1.0 if inside > 0.7 and t is not None else -1.0])  # -1: ignore
    return small, np.array(boxes, np.float32).reshape(-1, 5)


# ---------------------------------------------------------------------------


def _worker(args):
    task, seed, n, kw = args
    rng = np.random.default_rng(seed)
    fonts = kw.get("fonts", R.TRAIN_FONTS)
    settings = kw.get("settings", DEFAULT)
    out = []
    for _ in range(n):
        if task == "ocr":
            out.append(ocr_sample(rng, kw["kind"], fonts, kw.get("separate", False), kw.get("loose", False),
                                  kw.get("small", 0.0), kw.get("harsh", 0.0), kw.get("confusable", 0.0),
                                  kw.get("corners", 0.0), kw.get("motion", 0.0), settings))
        elif task == "type":
            out.append(type_sample(rng, fonts, kw.get("de2", False), kw.get("loose", 0.0), kw.get("small", 0.0),
                                   kw.get("harsh", 0.0), kw.get("direct", 0.0), kw.get("wide", 0.0),
                                   kw.get("corners", 0.0), kw.get("motion", 0.0), settings))
        elif task == "points":
            out.append(points_sample(rng, fonts, kw.get("de2", False), kw.get("small", 0.0), kw.get("photo", 0.0),
                                     kw.get("harsh", 0.0), kw.get("motion", 0.0), kw.get("detector", 0.0),
                                     kw.get("keep", 0.0), settings, kw.get("phone", 0.0)))
        elif task == "det":
            out.append(detector_sample(rng, fonts, kw["w"], kw["h"], kw["closeup"], kw.get("signs", 0.0),
                                       kw.get("edges", 0.0), kw.get("hard"), kw.get("closeup_width", CLOSEUP_WIDTH)))
    return out


def generate(task, seed, n, processes=3, chunk=500, **kw):
    """n samples of a task; the same seed always gives the same samples, whatever the process count.
    kw: the task's options, its fonts and the renderer's settings (settings.Settings)."""
    jobs = []
    for i in range(0, n, chunk):
        jobs.append((task, [seed, i], min(chunk, n - i), kw))
    if processes <= 1:
        res = [_worker(j) for j in jobs]
    else:
        with mp.get_context("fork").Pool(processes) as pool:
            res = pool.map(_worker, jobs)
    return [s for r in res for s in r]
