"""A second look for evaluation only: scenes that differ from the training renders in everything the
renderer lets change. Nothing here is used in training.

- fonts: condensed, narrow and DIN-like faces of other families (HELD_OUT_FONTS)
- plates: other proportions (stretched or squeezed by up to 12 %), border styles (none, heavy, double,
  a holder frame with a blank strip), screws, dirt; European plates of other countries (EU_OTHER)
- backgrounds: photographs and pictures of Debian's gnome-backgrounds, a road below
- vehicles: another body shape with shading
- light: shadows cast over part of the plate, glare, dusk, gamma
- camera: plate widths from 70 px, perspective up to 30 degrees of yaw and 20 of pitch, motion and
  focus blur, sensor noise, JPEG quality 25 to 95
"""
import glob
import os

import cv2
import numpy as np

from . import render as R

BACKGROUND_DIR = "/usr/share/backgrounds/gnome"

# Faces of families the training never saw (FONT_DIR is /usr/share/fonts/truetype).
HELD_OUT_FONTS = [
    "liberation/LiberationSansNarrow-Bold.ttf",
    "roboto/unhinted/RobotoCondensed-Bold.ttf",
    "roboto/unhinted/RobotoTTF/Roboto-Bold.ttf",
    "open-sans/OpenSans-CondBold.ttf",
    "open-sans/OpenSans-Bold.ttf",
    "../opentype/urw-base35/NimbusSansNarrow-Bold.otf",
    "../opentype/b612/B612-Bold.otf",
    "freefont/FreeSansBold.ttf",
]

R.FONT_PACKAGES.update({"liberation": "fonts-liberation", "roboto": "fonts-roboto-unhinted",
                        "open-sans": "fonts-open-sans", "..": "fonts-urw-base35 or fonts-b612"})

KINDS = ["ru_1line", "ru_2line", "de_1line", "de_2line"]

# European one-line plates of other countries (the EU band with another country's letters, their text
# layouts with hyphens and spaces): plates the library reads for no country, so only their detection counts.
EU_OTHER = "eu_other"
EU_OTHER_LAYOUTS = {"F": ["LL-DDD-LL"], "I": ["LL DDDLL"], "E": ["DDDD LLL"],
                    "NL": ["DD-LLL-D", "L-DDD-LL", "LL-DDD-L"], "PL": ["LL DDDDD", "LLL DDDD"], "CZ": ["DLD DDDD"],
                    "B": ["D-LLL-DDD"], "P": ["DD-LL-DD"], "A": ["L DDDD L"], "SK": ["LL DDDLL"], "LT": ["LLL DDD"],
                    "S": ["LLL DDL"]}
EU_OTHER_LETTERS = "ABCDEFGHJKLMNPRSTVWXYZ"

# The parts of the look that scene's `off` may leave out (for an ablation: heldout_ablation.py): "faces" (training
# faces instead), "restyle", "shadow", "glare", "gain", "gamma", "motion", "focus", "noise", "jpeg". Their random
# numbers are drawn all the same, so every other part of a scene stays as it is.
PARTS = ("faces", "restyle", "shadow", "glare", "gain", "gamma", "motion", "focus", "noise", "jpeg")

_pictures = []


def pictures():
    """The background pictures, decoded once (bitmaps only; the package's vector pictures are skipped)."""
    if not _pictures:
        files = sorted(f for f in glob.glob(os.path.join(BACKGROUND_DIR, "*"))
                       if f.rsplit(".", 1)[-1].lower() in ("jpg", "jpeg", "png", "webp"))
        if not files:
            raise FileNotFoundError(BACKGROUND_DIR + " holds no pictures: install gnome-backgrounds "
                                    "(models/install-deps.sh)")
        for f in files:
            img = cv2.imread(f, cv2.IMREAD_COLOR)
            if img is not None:
                s = 1600 / max(img.shape[:2])
                _pictures.append(cv2.resize(img, None, fx=s, fy=s, interpolation=cv2.INTER_AREA))
    return _pictures


def background(rng, w, h):
    pics = pictures()
    pic = pics[int(rng.integers(len(pics)))]
    s = rng.uniform(max(w / pic.shape[1], h / pic.shape[0]), 2.0 * max(w / pic.shape[1], h / pic.shape[0]))
    big = cv2.resize(pic, None, fx=s, fy=s, interpolation=cv2.INTER_LINEAR)
    x = int(rng.integers(0, big.shape[1] - w + 1))
    y = int(rng.integers(0, big.shape[0] - h + 1))
    img = big[y:y + h, x:x + w].astype(np.float32)
    if rng.random() < 0.5:
        img = np.ascontiguousarray(img[:, :, rng.permutation(3)])
    # a road over the lower part
    top = int(h * rng.uniform(0.35, 0.6))
    road = rng.uniform(60, 140)
    img[top:] = img[top:] * 0.25 + road * 0.75
    return img


def draw_vehicle(rng, img, cx, bottom, width):
    """A rounder body than the training sprites, with a shading gradient; returns where the plate goes
    (centre x, centre y) and the body's width."""
    height = width * rng.uniform(0.6, 0.85)
    y0 = bottom - height
    body = rng.uniform(10, 245, 3)
    mask = np.zeros(img.shape[:2], np.uint8)
    cv2.ellipse(mask, (int(cx), int(y0 + height * 0.45)), (int(width * 0.5), int(height * 0.45)), 0, 180, 360, 255,
                -1)
    cv2.rectangle(mask, (int(cx - width / 2), int(y0 + height * 0.45)), (int(cx + width / 2), int(bottom)), 255, -1)
    shade = np.linspace(rng.uniform(0.6, 1.2), rng.uniform(0.6, 1.2), img.shape[0], dtype=np.float32)[:, None, None]
    # only the body's rows and columns change
    rows, cols = np.nonzero(mask.any(axis=1))[0], np.nonzero(mask.any(axis=0))[0]
    if rows.size:
        r = slice(rows[0], rows[-1] + 1)
        c = slice(cols[0], cols[-1] + 1)
        m = (mask[r, c] > 0)[:, :, None]
        img[r, c] = np.where(m, body * shade[r], img[r, c])
    cv2.ellipse(img, (int(cx), int(y0 + height * 0.4)), (int(width * 0.38), int(height * 0.3)), 0, 180, 360,
                rng.uniform(10, 70, 3).tolist(), -1, cv2.LINE_AA)
    for side in (-1, 1):
        lx = cx + side * width * 0.36
        cv2.ellipse(img, (int(lx), int(y0 + height * 0.55)), (int(width * 0.08), int(height * 0.05)), 0, 0, 360,
                    tuple(float(v) for v in rng.uniform(150, 255, 3)), -1, cv2.LINE_AA)
    cv2.rectangle(img, (int(cx - width / 2), int(bottom - height * 0.12)), (int(cx + width / 2), int(bottom)),
                  (body * rng.uniform(0.2, 0.6)).tolist(), -1)
    return cx + rng.uniform(-0.05, 0.05) * width, y0 + height * rng.uniform(0.72, 0.84)


def render_eu_other(rng, font):
    """A European one-line plate of another country (520 x 110 mm): the EU band with the country's letters,
    a text in one of its layouts; Dutch plates yellow half the time. Returns the plate image, the characters'
    boxes and the text without its hyphens and spaces."""
    country = list(EU_OTHER_LAYOUTS)[int(rng.integers(len(EU_OTHER_LAYOUTS)))]
    layouts = EU_OTHER_LAYOUTS[country]
    layout = layouts[int(rng.integers(len(layouts)))]
    shown = "".join(rng.choice(list(R.DIGITS)) if c == "D" else rng.choice(list(EU_OTHER_LETTERS)) if c == "L" else c
                    for c in layout)
    glyphs = R.Glyphs.get(font)
    yellow = country == "NL" and rng.random() < 0.5
    img, fg, band = R.eu_blank(rng, 520, 110, 0.3, (40, 200, 240) if yellow else (238, 238, 238))
    H, W = img.shape[:2]
    mm = R.PX_PER_MM
    cw = band * (0.44 if len(country) == 1 else 0.35)
    for i, ch in enumerate(country):
        glyphs.draw(img, ch, band / 2 - cw * len(country) / 2 + i * cw + 1, H * 0.58, cw * 0.9, H * 0.3,
                    (240, 240, 240))
    h = rng.uniform(70, 77) * mm
    widths = [(8 if c == " " else 14) * mm if c in " -" else h * max(0.42, glyphs.aspect(c)) * 0.85 for c in shown]
    gap = rng.uniform(2, 6) * mm
    total = sum(widths) + gap * (len(shown) - 1)
    avail = W - band - 8 * mm
    if total > avail:
        s = avail / total
        widths = [v * s for v in widths]
        gap, total = gap * s, avail
    x = band + 4 * mm + (avail - total) / 2
    yb = (H + h) / 2
    boxes = []
    for c, w in zip(shown, widths):
        if c == "-":
            cv2.rectangle(img, (int(x + w * 0.2), int(yb - h * 0.55)), (int(x + w * 0.8), int(yb - h * 0.45)),
                          fg.tolist(), -1)
        elif c != " ":
            glyphs.draw(img, c, x, yb - h, w, h, fg)
            boxes.append((c, x, yb - h, x + w, yb, 0))
        x += w + gap
    return img, boxes, shown.replace(" ", "").replace("-", "")


def restyle(rng, pimg, boxes=None):
    """Other proportions and borders for a flat plate; returns the new plate image. boxes: the characters'
    boxes in plate pixels (render_plate's), moved in place with the plate when given."""
    h, w = pimg.shape[:2]
    out = cv2.resize(pimg, (int(w * rng.uniform(0.88, 1.12)), h), interpolation=cv2.INTER_AREA)
    sx = out.shape[1] / w
    h, w = out.shape[:2]
    shift = 0
    ink = tuple(float(v) for v in np.full(3, rng.uniform(10, 60)))
    style = rng.choice(["none", "heavy", "double", "frame"])
    if style == "none":
        # the printed border painted over with the plate's own colour (the left edge keeps a band)
        t = max(3, int(0.05 * h))
        paper = np.median(out[h // 4:3 * h // 4, w // 2:].reshape(-1, 3), axis=0)
        out[:t], out[-t:], out[:, -t:] = paper, paper, paper
    elif style == "heavy":
        t = max(2, int(rng.uniform(0.04, 0.07) * h))
        cv2.rectangle(out, (0, 0), (w - 1, h - 1), ink, t)
    elif style == "double":
        cv2.rectangle(out, (1, 1), (w - 2, h - 2), ink, 2)
        k = max(4, int(0.05 * h))
        cv2.rectangle(out, (k, k), (w - 1 - k, h - 1 - k), ink, 1)
    else:
        # holder frame: dark or chrome, a blank strip below
        fw = max(3, int(0.06 * h))
        strip = int(rng.uniform(0.1, 0.2) * h)
        frame = np.empty((h + 2 * fw + strip, w + 2 * fw, 3), np.float32)
        frame[:] = rng.uniform(10, 200)
        frame[fw:fw + h, fw:fw + w] = out
        out = frame
        shift = fw
    if boxes is not None:
        boxes[:] = [(ch, x0 * sx + shift, y0 + shift, x1 * sx + shift, y1 + shift, line)
                    for ch, x0, y0, x1, y1, line in boxes]
    # screws in the top margin and dirt
    H, W = out.shape[:2]
    if rng.random() < 0.5:
        for fx in (0.25, 0.75):
            cv2.circle(out, (int(W * fx), int(H * 0.06) + 2), max(2, int(0.03 * H)), (120, 120, 120), -1,
                       cv2.LINE_AA)
    for _ in range(int(rng.integers(0, 6))):
        c = (int(rng.uniform(0, W)), int(rng.uniform(0, H)))
        cv2.circle(out, c, int(rng.uniform(2, 0.08 * H)), tuple(float(v) for v in rng.uniform(60, 140, 3)), -1,
                   cv2.LINE_AA)
    return out


def lighting(rng, img, quad, off=frozenset()):
    """Shadows over part of the plate, glare, dusk and uneven light; float BGR in place."""
    h, w = img.shape[:2]
    if rng.random() < 0.35:
        # the edge of a cast shadow crossing the plate
        c = quad.mean(axis=0) + rng.normal(0, 0.3, 2) * (quad.max(axis=0) - quad.min(axis=0))
        a = rng.uniform(0, np.pi)
        d = np.array([np.cos(a), np.sin(a)])
        yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
        side = (xx - c[0]) * d[0] + (yy - c[1]) * d[1]
        soft = rng.uniform(1, 6)
        t = 1 / (1 + np.exp(np.clip(-side / soft, -50, 50)))
        dark = rng.uniform(0.35, 0.7)
        if "shadow" not in off:
            img *= (1 - t * (1 - dark))[:, :, None]
    if rng.random() < 0.2:
        c = quad[int(rng.integers(4))] + rng.normal(0, 10, 2)
        yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
        r = rng.uniform(10, 60)
        bright = rng.uniform(60, 160)
        if "glare" not in off:
            img += (bright * np.exp(-((xx - c[0]) ** 2 + (yy - c[1]) ** 2) / (2 * r * r)))[:, :, None]
    gain = rng.uniform(0.35, 1.3)
    g = np.linspace(rng.uniform(0.6, 1.3), rng.uniform(0.6, 1.3), w, dtype=np.float32)[None, :, None]
    if "gain" not in off:
        img *= gain
        img *= g


def camera(rng, img, off=frozenset()):
    """Gamma, blur (motion up to 11 px or focus), noise and JPEG; float BGR in, uint8 grey out."""
    out = np.clip(img, 0, 255)
    gamma = rng.uniform(0.6, 1.5)
    if "gamma" not in off:
        out = 255.0 * (out / 255.0) ** gamma
    grey = cv2.cvtColor(out.astype(np.float32), cv2.COLOR_BGR2GRAY)
    r = rng.random()
    if r < 0.35:
        k = int(rng.integers(3, 12))
        kern = np.zeros((k, k), np.float32)
        a = rng.uniform(0, np.pi) if rng.random() < 0.3 else rng.choice([0.0, np.pi / 2]) + rng.normal(0, 0.1)
        cv2.line(kern, (int(k / 2 - np.cos(a) * k / 2), int(k / 2 - np.sin(a) * k / 2)),
                 (int(k / 2 + np.cos(a) * k / 2), int(k / 2 + np.sin(a) * k / 2)), 1.0, 1)
        if "motion" not in off:
            grey = cv2.filter2D(grey, -1, kern / max(kern.sum(), 1e-6))
    elif r < 0.6:
        sigma = rng.uniform(0.5, 1.4)
        if "focus" not in off:
            grey = cv2.GaussianBlur(grey, (0, 0), sigma)
    noise = rng.normal(0, 1, grey.shape).astype(np.float32) * rng.uniform(1, 10)
    if "noise" not in off:
        grey = grey + noise
    grey = np.clip(grey, 0, 255).astype(np.uint8)
    quality = int(rng.integers(25, 96))
    if "jpeg" in off:
        return grey
    ok, enc = cv2.imencode(".jpg", grey, [cv2.IMWRITE_JPEG_QUALITY, quality])
    return cv2.imdecode(enc, cv2.IMREAD_GRAYSCALE)


def scene(rng, kind, W=1280, H=720, text=None, plate_width=None, chars=False, off=frozenset()):
    """One held-out still with one plate of the kind (KINDS or EU_OTHER): (grey image, plate quad, plate text),
    and with chars the characters as (character, corners in image pixels, line) after them."""
    i = int(rng.integers(len(HELD_OUT_FONTS)))
    font = R.TRAIN_FONTS[i % len(R.TRAIN_FONTS)] if "faces" in off else HELD_OUT_FONTS[i]
    if kind == EU_OTHER:
        pimg, boxes, text = render_eu_other(rng, font)
    else:
        pimg, boxes, text = R.render_plate(rng, kind, font, text=text)
    styled_boxes = list(boxes)
    styled = restyle(rng, pimg, styled_boxes)
    if "restyle" not in off:
        pimg, boxes = styled, styled_boxes
    ph, pw = pimg.shape[:2]
    if plate_width is None:
        plate_width = float(np.exp(rng.uniform(np.log(70), np.log(300))))
    plate_h = plate_width * ph / pw
    img = background(rng, W, H)
    width = plate_width * rng.uniform(3.2, 4.5)
    cx = rng.uniform(width * 0.3, W - width * 0.3)
    bottom = rng.uniform(0.55 * H, H + 0.05 * width)
    if rng.random() < 0.3:
        # a sign with words, held-out faces
        R.draw_sign(rng, img, rng.uniform(0, 0.8) * W, rng.uniform(0, 0.4) * H, rng.uniform(20, 80), HELD_OUT_FONTS)
    pcx, pcy = draw_vehicle(rng, img, cx, bottom, width)
    quad = R.plate_quad(rng, pcx, pcy, plate_width, plate_h)
    # keep the plate inside the frame
    lo, hi = quad.min(axis=0), quad.max(axis=0)
    quad += np.maximum(0, 4 - lo) - np.maximum(0, hi - [W - 4, H - 4])
    M = R.paste_plate(img, pimg, quad, rng)
    lighting(rng, img, quad, off)
    grey = camera(rng, img, off)
    return (grey, quad, text, R.char_corners(boxes, M)) if chars else (grey, quad, text)
