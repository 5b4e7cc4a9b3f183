"""Phone photographs for evaluation only: the held-out look (heldout.py: faces, backgrounds, vehicle, light)
taken as a phone takes a car at close range and as it is then shared on the web. Nothing here is used in
training.

- the car seen at 25 to 45 degrees of yaw from close by (a short focal length: the plate's far edge visibly
  shorter), a little pitch and roll
- frames of 0.3 to 12 megapixels, the plate 60 to 600 px wide
- the phone's processing: a local tone mapping (the HDR look, halos around bright and dark areas), a steep
  contrast curve, oversharpening, vignetting, then a JPEG of web quality (colour, as the phone writes it)
- some frames resized to a size of other proportions (a 16:9 frame squeezed to 640 x 480 and the like)

The plates: Russian one-line plates with a three-digit or a two-digit region, German one-line plates and
German red dealer plates (a district, "06" and a number, red characters and border on white).

`training_plate` is the training variant of the look for the reading stages: a plate of the training faces in a
small frame around it on a training background (the renderer's drawn ones or a cut of the training pictures of
hard_scenes), turned as a phone sees it, then the same processing, resize and JPEG. It renders nothing of the
evaluation set and draws nothing from its generator.
"""
from dataclasses import dataclass, replace
from typing import Tuple

import cv2
import numpy as np

from . import hard_scenes, heldout
from . import render as R
from .settings import DEFAULT as DEFAULT_SETTINGS, Settings

Range = Tuple[float, float]

KINDS = ["ru_1line_r3", "ru_1line_r2", "de_1line", "de_dealer"]
# the plate kind each photo kind renders (and is read as)
PLATE_KIND = {"ru_1line_r3": "ru_1line", "ru_1line_r2": "ru_1line", "de_1line": "de_1line", "de_dealer": "de_1line"}

# Three-digit region codes in use (Moscow, its region, St Petersburg, Tatarstan, Krasnodar and others).
RU_REGIONS3 = ["102", "116", "121", "124", "125", "138", "142", "150", "152", "154", "159", "161", "163", "164",
               "173", "174", "177", "178", "186", "190", "196", "197", "199", "702", "716", "750", "761", "763",
               "774", "777", "790", "797", "799"]

# Russian plates as printed: three-digit regions narrow and tight (two-digit ones render as before).
RU_PRINT = Settings(region_tight=1.0)

# Phone and web frame sizes (landscape; a share is taken upright), 0.3 to 12 megapixels.
FRAMES = [(640, 480), (800, 600), (1024, 768), (1280, 960), (1600, 1200), (2048, 1536), (2592, 1944),
          (3264, 2448), (4000, 3000)]
# Sizes of other proportions a 16:9 or 4:3 frame is resized to without keeping them.
SQUEEZED = [(640, 480), (800, 600), (1024, 768), (1280, 720), (960, 720)]


@dataclass(frozen=True)
class PhotoLook:
    # the plate's width in the final frame (px, drawn log-uniform) and its share of the frame's width
    plate_width: Range = (60, 600)
    plate_share: Range = (0.08, 0.45)
    # the car's turn (degrees, either side), pitch and roll, and the focal length as a factor on the plate width
    yaw: Range = (25, 45)
    pitch: Range = (-10, 10)
    roll: Range = (-5, 5)
    focal: Range = (1.2, 2.5)
    # the chance of an upright frame and of a resize to other proportions
    upright: float = 0.15
    squeeze: float = 0.3
    # local tone mapping: the share of the large-scale light kept, the detail gain; contrast curve steepness
    hdr_base: Range = (0.35, 0.7)
    hdr_detail: Range = (1.1, 1.6)
    contrast: Range = (1.2, 1.8)
    # unsharp mask amount, vignetting (the light lost at the corners), sensor noise sigma, JPEG quality
    sharpen: Range = (0.3, 1.2)
    vignette: Range = (0.2, 0.55)
    noise: Range = (0.5, 3)
    jpeg_quality: Tuple[int, int] = (45, 86)

    def but(self, **changes):
        return replace(self, **changes)


DEFAULT = PhotoLook()


def plate_text(rng, kind):
    """The text as render_plate takes it and the reading: a string for Russian plates, (district, letters,
    digits) for German ones; a dealer plate's letters are "06"."""
    if kind.startswith("ru"):
        main, _ = R.ru_text(rng, "car")
        if kind == "ru_1line_r3":
            region = RU_REGIONS3[int(rng.integers(len(RU_REGIONS3)))]
        else:
            region = "%02d" % rng.integers(1, 100)
        return main + region, main + region
    if kind == "de_dealer":
        district = "".join(rng.choice(list(R.LATIN), int(rng.choice([1, 2, 3], p=[0.3, 0.5, 0.2]))))
        n = int(rng.integers(max(1, 3 - len(district)), 9 - len(district) - 2))
        digits = str(rng.integers(1, 10)) + "".join(rng.choice(list(R.DIGITS), n - 1))
        text = (district, "06", digits)
    else:
        text = R.de_text_at_least(rng, 5)
    return text, "".join(text)


def redden(pimg, boxes, rng):
    """A dealer plate's red print: the characters and the border turn from black ink to red on the white, in
    proportion to how much ink each pixel holds; the EU band keeps its colours."""
    H, W = pimg.shape[:2]
    paper = np.median(pimg[H // 3:2 * H // 3, W // 2:].reshape(-1, 3), axis=0)
    red = np.array([40, 35, 200], np.float32) * rng.uniform(0.8, 1.1, 3).astype(np.float32)
    mask = np.zeros((H, W), np.float32)
    band = int(min(b[1] for b in boxes)) - 2
    t = max(3, int(0.06 * H))
    mask[:t, band:] = mask[-t:, band:] = mask[:, -t:] = 1
    for _, x0, y0, x1, y1, _ in boxes:
        mask[max(0, int(y0) - 1):int(y1) + 2, max(band, int(x0) - 1):int(x1) + 2] = 1
    ink = np.clip((paper.mean() - pimg.mean(axis=2)) / max(1.0, paper.mean() - 20), 0, 1)[:, :, None]
    mask = mask[:, :, None]
    return pimg * (1 - mask) + (paper * (1 - ink) + red * ink) * mask


def frame_size(rng, width, look):
    """A frame whose width takes a plate of that width at a share of look.plate_share (the nearest frame when
    none does); upright at look.upright."""
    fits = [f for f in FRAMES if look.plate_share[0] <= width / f[0] <= look.plate_share[1]]
    W, H = fits[int(rng.integers(len(fits)))] if fits else min(FRAMES, key=lambda f: abs(width / f[0] - 0.2))
    return (H, W) if rng.random() < look.upright and width / H <= look.plate_share[1] else (W, H)


def process(rng, img, look):
    """The phone's processing of a float BGR frame: noise, local tone mapping, contrast curve, sharpening and
    vignetting; returns uint8 BGR."""
    h, w = img.shape[:2]
    img = np.clip(img, 0, 255) + rng.normal(0, 1, (h, w, 1)).astype(np.float32) * rng.uniform(*look.noise)
    lum = np.log1p(np.clip(img, 0, 255).mean(axis=2))
    sigma = max(h, w) / rng.uniform(20, 40)
    small = cv2.resize(lum, (max(8, w // 8), max(8, h // 8)), interpolation=cv2.INTER_AREA)
    base = cv2.resize(cv2.GaussianBlur(small, (0, 0), sigma / 8), (w, h), interpolation=cv2.INTER_LINEAR)
    mapped = (lum - base) * rng.uniform(*look.hdr_detail) + (base - base.mean()) * rng.uniform(*look.hdr_base)
    mapped += np.log1p(128.0)
    img = img * (np.expm1(mapped) / np.maximum(np.expm1(lum), 1.0))[:, :, None]
    # a steep curve around the middle grey: crushed shadows and highlights
    k = rng.uniform(*look.contrast)
    x = np.clip(img, 0, 255) / 255.0
    img = 255.0 / (1 + np.exp(-k * 4 * (x - 0.5)))
    img = (img - 255.0 / (1 + np.exp(2 * k))) / (1 - 2 / (1 + np.exp(2 * k)))
    blur = cv2.GaussianBlur(img, (0, 0), max(1.0, w / 1600))
    img = img + (img - blur) * rng.uniform(*look.sharpen)
    yy, xx = np.ogrid[0:h, 0:w]
    r2 = ((xx - w / 2) / (w / 2)) ** 2 + ((yy - h / 2) / (h / 2)) ** 2
    img = img * (1 - rng.uniform(*look.vignette) * np.minimum(r2 / 2, 1)).astype(np.float32)[:, :, None]
    return np.clip(img, 0, 255).astype(np.uint8)


# German plates are printed in their own typeface (fonts.DE_PLATE_FACE): the share of German stills drawn in it,
# the others in a held-out face.
DE_PLATE_FACE_SHARE = 0.8


def photo(rng, kind, look=DEFAULT):
    """One phone photograph with one plate of the kind (KINDS): (JPEG bytes, plate quad in the final frame's
    pixels, reading)."""
    text, reading = plate_text(rng, kind)
    font = heldout.HELD_OUT_FONTS[int(rng.integers(len(heldout.HELD_OUT_FONTS)))]
    if kind.startswith("de") and rng.random() < DE_PLATE_FACE_SHARE:
        font = R.DE_PLATE_FACE
    settings = RU_PRINT if kind.startswith("ru") else R.DEFAULT
    pimg, boxes, _ = R.render_plate(rng, PLATE_KIND[kind], font, text=text, settings=settings)
    if kind == "de_dealer":
        pimg = redden(pimg, boxes, rng)
    width = float(np.exp(rng.uniform(*np.log(look.plate_width))))
    squeeze = rng.random() < look.squeeze
    out_size = SQUEEZED[int(rng.integers(len(SQUEEZED)))] if squeeze else None
    if squeeze:
        # taken at 16:9 or 4:3, resized to out_size: the plate is rendered at the width it keeps after it
        W = int(rng.choice([1920, 2560, 4000]))
        H = int(W * (9 / 16 if rng.random() < 0.6 else 3 / 4))
        width = min(width * W / out_size[0], W * look.plate_share[1])
    else:
        W, H = frame_size(rng, width, look)
    ph, pw = pimg.shape[:2]
    # the background at most 1600 px wide, enlarged: a phone's background is out of focus anyway
    s = min(1.0, 1600 / W)
    img = cv2.resize(heldout.background(rng, max(8, int(W * s)), max(8, int(H * s))), (W, H),
                     interpolation=cv2.INTER_LINEAR)
    car = width * rng.uniform(3.0, 4.0)
    cx = rng.uniform(0.3, 0.7) * W
    bottom = rng.uniform(0.75, 1.1) * H
    pcx, pcy = heldout.draw_vehicle(rng, img, cx, bottom, car)
    side = 1 if rng.random() < 0.5 else -1
    yaw = tuple(sorted(side * v for v in look.yaw))
    quad = heldout.plate_quad(rng, pcx, pcy, width, width * ph / pw, yaw, look.pitch, look.roll, look.focal)
    lo, hi = quad.min(axis=0), quad.max(axis=0)
    quad += np.maximum(0, 4 - lo) - np.maximum(0, hi - [W - 4, H - 4])
    R.paste_plate(img, pimg, quad, rng)
    heldout.lighting(rng, img, quad)
    bgr = process(rng, img, look)
    if squeeze:
        bgr = cv2.resize(bgr, out_size, interpolation=cv2.INTER_AREA)
        quad = quad * [out_size[0] / W, out_size[1] / H]
    ok, enc = cv2.imencode(".jpg", bgr, [cv2.IMWRITE_JPEG_QUALITY, int(rng.integers(*look.jpeg_quality))])
    if not ok:
        raise RuntimeError("JPEG encoding failed")
    return enc.tobytes(), quad.astype(np.float32), reading


@dataclass(frozen=True)
class TrainingLook:
    # the plate's width in the frame (px, log-uniform; the reading stages see it resized anyway), the frame's
    # size in plate widths and heights
    plate_width: Range = (45, 420)
    frame_widths: Range = (2.0, 3.2)
    frame_heights: Range = (3.0, 5.0)
    # the chance of a turn of the phone look's yaw (otherwise 0 to its lower end), of a picture as background, of
    # the training look's dusk or glare, and of a resize to other proportions (the factor on the width)
    turned: float = 0.75
    picture: float = 0.5
    light: float = 0.3
    squeeze: float = 0.3
    squeeze_factor: Range = (0.75, 1.35)
    phone: PhotoLook = DEFAULT


TRAINING = TrainingLook()


def training_plate(rng, kind, fonts, inverted=False, plate_width=None, effects=1.0, motion=0.0,
                   settings=DEFAULT_SETTINGS, look=TRAINING):
    """A plate of a training face as a phone takes it, in a small frame around it, as render.plate_in_context
    returns it: (grey image, quad, plate-to-image transform, boxes, text, plate shape). effects and motion are
    taken for plate_in_context's signature; the phone's processing stands for the camera."""
    font = fonts[int(rng.integers(len(fonts)))]
    pimg, boxes, text = R.render_plate(rng, kind, font, inverted, settings=settings)
    ph, pw = pimg.shape[:2]
    if plate_width is None:
        plate_width = float(np.exp(rng.uniform(*np.log(look.plate_width))))
    plate_h = plate_width * ph / pw
    W = int(plate_width * rng.uniform(*look.frame_widths)) + 8
    H = int(plate_h * rng.uniform(*look.frame_heights)) + 8
    background = hard_scenes.photo_background if rng.random() < look.picture else R.random_background
    img = background(rng, W, H)
    body = rng.uniform(10, 240, 3)
    cv2.rectangle(img, (0, int(H * rng.uniform(0.0, 0.3))), (W, H), body.tolist(), -1)
    if rng.random() < 0.5:
        cv2.rectangle(img, (0, int(H * rng.uniform(0.6, 0.8))), (W, H), (body * 0.4).tolist(), -1)
    yaw = look.phone.yaw if rng.random() < look.turned else (0.0, look.phone.yaw[0])
    side = 1 if rng.random() < 0.5 else -1
    yaw = tuple(sorted(side * v for v in yaw))
    cx, cy = W / 2 + rng.uniform(-0.1, 0.1) * W, H / 2 + rng.uniform(-0.1, 0.1) * H
    quad = heldout.plate_quad(rng, cx, cy, plate_width, plate_h, yaw, look.phone.pitch, look.phone.roll,
                              look.phone.focal)
    lo, hi = quad.min(axis=0), quad.max(axis=0)
    quad += np.maximum(0, 4 - lo) - np.maximum(0, hi - [W - 4, H - 4])
    M = R.paste_plate(img, pimg, quad, rng)
    if rng.random() < look.light:
        img = hard_scenes.lighting(rng, img)
    bgr = process(rng, img, look.phone)
    if rng.random() < look.squeeze:
        f = rng.uniform(*look.squeeze_factor)
        size = (max(8, int(W * f)), H)
        bgr = cv2.resize(bgr, size, interpolation=cv2.INTER_AREA if f < 1 else cv2.INTER_LINEAR)
        quad = quad * [size[0] / W, 1.0]
        M = np.diag([size[0] / W, 1.0, 1.0]) @ M
    ok, enc = cv2.imencode(".jpg", bgr, [cv2.IMWRITE_JPEG_QUALITY, int(rng.integers(*look.phone.jpeg_quality))])
    if not ok:
        raise RuntimeError("JPEG encoding failed")
    grey = cv2.imdecode(enc, cv2.IMREAD_GRAYSCALE)
    return grey, quad.astype(np.float32), M, boxes, text, pimg.shape[:2]
