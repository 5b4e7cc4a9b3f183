"""Phone photographs for evaluation only: the held-out look (heldout.py: faces, backgrounds, vehicle, light)
taken as a phone takes a car at close range and as it is then shared on the web (phone_look.py). Nothing here
is used in training.

- the car seen at 25 to 45 degrees of yaw from close by (a short focal length: the plate's far edge visibly
  shorter), a little pitch and roll
- frames of 0.3 to 12 megapixels, the plate 60 to 600 px wide
- the phone's processing: a local tone mapping (the HDR look, halos around bright and dark areas), a steep
  contrast curve, oversharpening, vignetting, then a JPEG of web quality (colour, as the phone writes it)
- some frames resized to a size of other proportions (a 16:9 frame squeezed to 640 x 480 and the like)

The plates: Russian one-line plates with a three-digit or a two-digit region, German one-line plates and
German red dealer plates (a district, "06" and a number, red characters and border on white).
"""
import cv2
import numpy as np

from . import heldout
from . import render as R
from .phone_look import DEFAULT, process
from .settings import Settings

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


def frame_size(rng, width, look):
    """A frame whose width takes a plate of that width at a share of look.plate_share (the nearest frame when
    none does); upright at look.upright."""
    fits = [f for f in FRAMES if look.plate_share[0] <= width / f[0] <= look.plate_share[1]]
    W, H = fits[int(rng.integers(len(fits)))] if fits else min(FRAMES, key=lambda f: abs(width / f[0] - 0.2))
    return (H, W) if rng.random() < look.upright and width / H <= look.plate_share[1] else (W, H)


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
        pimg = R.redden(pimg, boxes, rng)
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
    quad = R.plate_quad(rng, pcx, pcy, width, width * ph / pw, yaw, look.pitch, look.roll, look.focal)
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
