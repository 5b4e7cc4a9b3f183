"""Harder detector scenes: real-photo backgrounds, far vehicles, dusk, glare and a rougher camera.

The pictures come from Debian's plasma-workspace-wallpapers; the held-out look uses gnome-backgrounds,
which is never read here.
"""
import glob
import os

import cv2
import numpy as np

from . import render as R

PHOTO_DIR = "/usr/share/wallpapers"

_photos = []


def photos():
    """One landscape picture per wallpaper, about 1600 px wide, decoded once per process."""
    if not _photos:
        for d in sorted(glob.glob(os.path.join(PHOTO_DIR, "*", "contents", "images"))):
            best = None
            for f in glob.glob(os.path.join(d, "*")):
                stem = os.path.splitext(os.path.basename(f))[0]
                try:
                    w, h = (int(v) for v in stem.split("x"))
                except ValueError:
                    continue
                if w > h and (best is None or abs(w - 1920) < abs(best[0] - 1920)):
                    best = (w, f)
            img = cv2.imread(best[1], cv2.IMREAD_COLOR) if best else None
            if img is not None:
                s = 1600 / max(img.shape[:2])
                _photos.append(cv2.resize(img, None, fx=s, fy=s, interpolation=cv2.INTER_AREA))
        if not _photos:
            raise FileNotFoundError(PHOTO_DIR + " holds no pictures: install plasma-workspace-wallpapers "
                                    "(models/install-deps.sh)")
    return _photos


def photo_background(rng, w, h, signs=0.0):
    """A cut of a picture, scaled and maybe mirrored, with word signs (hard negatives) as in
    render.random_background."""
    pic = photos()[int(rng.integers(len(photos())))]
    ph, pw = pic.shape[:2]
    s = rng.uniform(0.3, 1.0)
    cw, ch = min(pw, int(w / max(s, w / pw))), min(ph, int(h / max(s, h / ph)))
    x, y = int(rng.integers(0, pw - cw + 1)), int(rng.integers(0, ph - ch + 1))
    img = cv2.resize(pic[y:y + ch, x:x + cw], (w, h), interpolation=cv2.INTER_LINEAR).astype(np.float32)
    if rng.random() < 0.5:
        img = img[:, ::-1].copy()
    if signs and rng.random() < signs:
        for _ in range(int(rng.integers(1, 3))):
            sh = float(np.exp(rng.uniform(np.log(12), np.log(max(14, h / 4)))))
            R.draw_sign(rng, img, rng.uniform(-0.1, 0.9) * w, rng.uniform(-0.1, 0.9) * h, sh)
    return img


def far_vehicle_width(rng):
    """Vehicle widths whose plates are about 60 to 140 px wide."""
    return float(np.exp(rng.uniform(np.log(170), np.log(340))))


def lighting(rng, img):
    """Dusk, glare or overexposure over a float BGR image."""
    h, w = img.shape[:2]
    r = rng.random()
    if r < 0.4:
        img = img * rng.uniform(0.12, 0.45)
    elif r < 0.75:
        cx, cy = rng.uniform(0, w), rng.uniform(0, h)
        sx, sy = rng.uniform(0.1, 0.5) * w, rng.uniform(0.1, 0.5) * h
        xx = ((np.arange(w, dtype=np.float32) - cx) / sx) ** 2
        yy = ((np.arange(h, dtype=np.float32) - cy) / sy) ** 2
        img = img + rng.uniform(80, 250) * np.exp(-0.5 * (yy[:, None] + xx[None, :]))[:, :, None]
    else:
        img = img * rng.uniform(1.3, 2.2) + rng.uniform(0, 40)
    return np.clip(img, 0, 255).astype(np.float32)


def camera(rng, img):
    """Lighting as above, then the renderer's camera effects at a higher strength and a low JPEG quality."""
    grey = R.camera_effects(rng, lighting(rng, img), rng.uniform(1.0, 1.5))
    if rng.random() < 0.6:
        _, enc = cv2.imencode(".jpg", grey, [cv2.IMWRITE_JPEG_QUALITY, int(rng.integers(15, 50))])
        grey = cv2.imdecode(enc, cv2.IMREAD_GRAYSCALE)
    return grey


def clutter(rng, img):
    """Many small objects (icons, lamps, tiles) over a float BGR image: hard negatives of a plate's size."""
    h, w = img.shape[:2]
    if rng.random() < 0.3:
        # a tiled pattern: rows of shaded blocks
        s = rng.uniform(0.03, 0.09) * w
        dark, light = rng.uniform(0, 120), rng.uniform(120, 255)
        for r, y in enumerate(np.arange(-s, h + s, s * rng.uniform(0.5, 0.8))):
            for x in np.arange(-s + (r % 2) * s / 2, w + s, s):
                p = np.array([[x, y], [x + s / 2, y - s / 4], [x + s, y], [x + s / 2, y + s / 4]], np.int32)
                cv2.fillPoly(img, [p], (light,) * 3, cv2.LINE_AA)
                cv2.fillPoly(img, [p + [0, int(s / 4)]], (dark,) * 3, cv2.LINE_AA)
        return img
    for _ in range(int(rng.integers(8, 40))):
        sz = float(np.exp(rng.uniform(np.log(10), np.log(70))))
        x, y = rng.uniform(0, w), rng.uniform(0, h)
        col = tuple(float(v) for v in rng.uniform(0, 255, 3))
        inner = tuple(float(v) for v in rng.uniform(0, 255, 3))
        a = rng.uniform(0.5, 2.5)
        r = rng.random()
        if r < 0.35:
            p0, p1 = (int(x), int(y)), (int(x + sz * a), int(y + sz))
            cv2.rectangle(img, p0, p1, col, -1)
            cv2.rectangle(img, (p0[0] + 2, p0[1] + 2), (p1[0] - 2, p1[1] - 2), inner, int(rng.integers(1, 3)))
        elif r < 0.7:
            cv2.ellipse(img, (int(x), int(y)), (int(sz * a / 2), int(sz / 2)), rng.uniform(-20, 20), 0, 360, col, -1,
                        cv2.LINE_AA)
        else:
            n = int(rng.integers(5, 10))
            t = np.linspace(0, 2 * np.pi, n, endpoint=False)
            rad = sz / 2 * rng.uniform(0.5, 1.0, n)
            p = np.stack([x + rad * np.cos(t), y + rad * np.sin(t)], 1).astype(np.int32)
            cv2.fillPoly(img, [p], col, cv2.LINE_AA)
        if rng.random() < 0.5:
            cv2.line(img, (int(x), int(y + sz / 2)), (int(x + sz * a * 0.8), int(y + sz / 3)), inner, 2)
    return img


def motion_blur(rng, img):
    """A long motion blur (5 to 12 px) of a float BGR image, as a moving vehicle gives at a long exposure."""
    k = int(rng.integers(5, 13))
    kern = np.zeros((k, k), np.float32)
    a = rng.uniform(-0.4, 0.4) if rng.random() < 0.7 else rng.uniform(0, np.pi)
    c = (k - 1) / 2
    cv2.line(kern, (int(round(c - np.cos(a) * c)), int(round(c - np.sin(a) * c))),
             (int(round(c + np.cos(a) * c)), int(round(c + np.sin(a) * c))), 1.0, 1)
    return cv2.filter2D(img, -1, kern / max(kern.sum(), 1e-6))


def turned(rng, img, quads, most):
    """The scene turned about its centre by 3 to `most` degrees either way, as a camera held askew sees it (the
    corners filled by reflection), and its plate quadrangles turned with it."""
    h, w = img.shape[:2]
    a = rng.uniform(3.0, most) * (1 if rng.random() < 0.5 else -1)
    M = cv2.getRotationMatrix2D((w / 2, h / 2), a, 1.0)
    out = cv2.warpAffine(img, M, (w, h), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_REFLECT)
    return out, [(q @ M[:, :2].T + M[:, 2]).astype(np.float32) for q in quads]
