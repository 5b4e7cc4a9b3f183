"""Synthetic plates, vehicles and scenes for training and testing the networks.

Every function takes a numpy Generator so that a seed fixes the output. Plates are rendered flat
(plates.py, with the faces of fonts.py), then placed into a camera image (scene.py) with a homography and
degraded there (camera.py). This module puts them together: a plate in its context, cut as the reading
stages see it; it also gives the parts' names to the scripts that import the renderer as one.
"""
import cv2
import numpy as np

from .camera import camera_effects, motion_kernel  # noqa: F401
from .fonts import *  # noqa: F401,F403
from .fonts import Glyphs  # noqa: F401
from .plates import *  # noqa: F401,F403
from .plates import render_plate
from .scene import *  # noqa: F401,F403
from .scene import paste_plate, perturb_quad, plate_holder, random_background
from .settings import DEFAULT

# ---------------------------------------------------------------------------
# Plate crops as the reading stages see them


def plate_in_context(rng, kind, fonts, inverted=False, plate_width=None, effects=1.0, text=None, motion=0.0,
                     settings=DEFAULT, background=random_background):
    """A plate placed in a camera image. Returns (grey image, quad, boxes in image pixels, text).
    effects: the strength of the camera effects (camera_effects); text: as render_plate takes it;
    motion: a motion blur of that share of the plate width (camera_effects' motion); settings: the
    renderer's (settings.Settings); background: draws the image around the vehicle, (rng, w, h) -> float BGR."""
    font = fonts[int(rng.integers(len(fonts)))]
    pimg, boxes, text = render_plate(rng, kind, font, inverted, text=text, settings=settings)
    ph, pw = pimg.shape[:2]
    if plate_width is None:
        plate_width = float(np.exp(rng.uniform(np.log(70), np.log(320))))
    plate_h = plate_width * ph / pw
    W = int(plate_width * rng.uniform(1.8, 2.6)) + 8
    H = int(plate_h * rng.uniform(2.4, 4.0)) + 8
    img = background(rng, W, H)
    # vehicle body around the plate
    body = rng.uniform(10, 240, 3)
    cv2.rectangle(img, (0, int(H * rng.uniform(0.0, 0.3))), (W, H), body.tolist(), -1)
    if rng.random() < 0.5:
        cv2.rectangle(img, (0, int(H * rng.uniform(0.6, 0.8))), (W, H), (body * 0.4).tolist(), -1)
    c = np.array([W / 2, H / 2]) + rng.uniform(-0.1, 0.1, 2) * [W, H]
    quad = np.array([[-plate_width / 2, -plate_h / 2], [plate_width / 2, -plate_h / 2],
                     [plate_width / 2, plate_h / 2], [-plate_width / 2, plate_h / 2]], np.float32) + c
    quad = perturb_quad(rng, quad.astype(np.float32), rng.uniform(0.3, 1.5))
    if settings.holders and rng.random() < settings.holders:
        plate_holder(rng, img, quad, pimg.shape[:2])
    M = paste_plate(img, pimg, quad, rng)
    grey = camera_effects(rng, img, effects, motion * plate_width, settings)
    return grey, quad, M, boxes, text, pimg.shape[:2]


def char_corners(boxes, M):
    """The characters' boxes (render_plate's, in plate pixels) through the plate-to-image transform M (paste_plate's):
    (character, corners in image pixels, line)."""
    out = []
    for ch, x0, y0, x1, y1, line in boxes:
        pts = np.array([[x0, y0], [x1, y0], [x1, y1], [x0, y1]], np.float32)
        out.append((ch, cv2.perspectiveTransform(pts[None], M)[0], line))
    return out


def jitter_quad(rng, quad, sx=0.02, sy=0.06):
    w = np.linalg.norm(quad[1] - quad[0])
    h = np.linalg.norm(quad[3] - quad[0])
    return (quad + rng.normal(0, 1, (4, 2)) * [w * sx, h * sy]).astype(np.float32)


WARP_SIZE = (200, 50)


def rectify(grey, quad):
    """The pipeline's plate image: bicubic warp to 200 x 50 and histogram equalisation."""
    dst = np.array([[0, 0], [WARP_SIZE[0], 0], [WARP_SIZE[0], WARP_SIZE[1]], [0, WARP_SIZE[1]]], np.float32)
    M = cv2.getPerspectiveTransform(quad.astype(np.float32), dst, cv2.DECOMP_LU)
    warped = cv2.warpPerspective(grey, M, WARP_SIZE, flags=cv2.INTER_CUBIC, borderMode=cv2.BORDER_CONSTANT,
                                 borderValue=0)
    return cv2.equalizeHist(warped), M
