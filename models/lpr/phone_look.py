"""The phone's look: a plate turned as a phone takes a car from close by, the phone's processing of the frame and
its JPEG (PhotoLook, process); and its training variant for the reading stages (training_plate): a plate of the
training faces in a small frame around it on a training background (the renderer's drawn ones or a cut of the
training pictures of hard_scenes), turned as a phone sees it, then the same processing, resize and JPEG. The
held-out phone photographs (photos.py, evaluation only) take the same look.
"""
from dataclasses import dataclass, replace
from typing import Tuple

import cv2
import numpy as np

from . import hard_scenes
from . import render as R
from .settings import DEFAULT as DEFAULT_SETTINGS

Range = Tuple[float, float]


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
    quad = R.plate_quad(rng, cx, cy, plate_width, plate_h, yaw, look.phone.pitch, look.phone.roll,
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
