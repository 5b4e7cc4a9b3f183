"""Synthetic plates, vehicles and scenes for training and testing the networks.

Every function takes a numpy Generator so that a seed fixes the output.
Plates are rendered flat (canonical images with character boxes), then placed
into a camera image with a homography and degraded there.
"""
import os

import cv2
import numpy as np

FONT_DIR = "/usr/share/fonts/truetype"
# Fonts used for training renders; HELD_OUT_FONTS only ever appear in the held-out evaluation.
TRAIN_FONTS = [
    "opendin/OSP-DIN.ttf",
    "dejavu/DejaVuSans-Bold.ttf",
    "dejavu/DejaVuSansCondensed-Bold.ttf",
    "dejavu/DejaVuSansCondensed.ttf",
    "dejavu/DejaVuSansMono-Bold.ttf",
    "dejavu/DejaVuSans.ttf",
    "dejavu/DejaVuSerifCondensed-Bold.ttf",
    "liberation2/LiberationSans-Bold.ttf",
    "liberation2/LiberationSans-Regular.ttf",
    "liberation2/LiberationMono-Bold.ttf",
]
# More faces for the later training stages (none of the held-out families).
EXTRA_TRAIN_FONTS = [
    "dejavu/DejaVuSerif-Bold.ttf",
    "dejavu/DejaVuSansMono.ttf",
    "dejavu/DejaVuSerifCondensed.ttf",
    "liberation2/LiberationMono-Regular.ttf",
]
# Faces of round 8 (other families than the held-out ones; the held-out look has its own, lpr/heldout.py).
ROUND8_FONTS = [
    "crosextra/Carlito-Bold.ttf",
    "noto/NotoSans-Bold.ttf",
    "noto/NotoSansDisplay-Bold.ttf",
]
# Faces of round 9: a narrow one among them (again none of the held-out families).
ROUND9_FONTS = [
    "paratype/PTN77F.ttf",
    "paratype/PTS75F.ttf",
    "paratype/PTC75F.ttf",
    "lato/Lato-Black.ttf",
    "lato/Lato-Bold.ttf",
]
# Faces of round 11 for the German readers: condensed and extra condensed widths of a family already trained
# on (Debian's fonts-noto-extra), for the narrow letters of condensed faces.
ROUND11_DE_FONTS = [
    "noto/NotoSans-CondensedBold.ttf",
    "noto/NotoSans-ExtraCondensedBold.ttf",
    "noto/NotoSans-SemiCondensedBold.ttf",
    "noto/NotoSansDisplay-CondensedExtraBold.ttf",
    "noto/NotoSansMono-CondensedBold.ttf",
]
# Faces of the second round-11 stage: families of other shapes of J, M, Q and W (fonts-adf-gillius,
# fonts-inter, fonts-cabin, fonts-go, fonts-karla, fonts-cantarell), condensed ones among them.
ROUND11_DE_MORE_FONTS = [
    "adf/GilliusADF-BoldCond.otf",
    "adf/GilliusADFNo2-BoldCond.otf",
    "../opentype/inter/Inter-Bold.otf",
    "../opentype/cabin/Cabin-Bold.otf",
    "../fonts-go/Go-Bold.ttf",
    "karla/Karla-Bold.otf",
    "../opentype/cantarell/Cantarell-Bold.otf",
]
# Faces of round 11 for the Russian readers: condensed cuts of a family trained since round 8 (none of the
# held-out families).
ROUND11_RU_FONTS = [
    "noto/NotoSans-CondensedBold.ttf",
    "noto/NotoSans-CondensedExtraBold.ttf",
    "noto/NotoSans-SemiCondensedBold.ttf",
    "noto/NotoSans-CondensedMedium.ttf",
]
# Faces of round 14 for the Russian one-line reader: narrow technical lettering (fonts-routed-gothic), a geometric
# sans and other cuts of families already trained on (none of the held-out families).
ROUND14_RU_FONTS = [
    "routed-gothic/routed-gothic-narrow.ttf",
    "routed-gothic/routed-gothic.ttf",
    "../opentype/urw-base35/URWGothic-Demi.otf",
    "paratype/PTN57F.ttf",
    "adf/GilliusADF-Cond.otf",
    "noto/NotoSansDisplay-CondensedBold.ttf",
    "noto/NotoSans-ExtraCondensedSemiBold.ttf",
    "lato/Lato-Heavy.ttf",
]
# Faces of round 14 for the German readers: condensed and DIN-like faces of other families (fonts-adf-switzera,
# fonts-adf-universalis, fonts-clear-sans, fonts-play, fonts-noto-extra; none of the held-out families), and
# light or single-stroke ones that round 14 draws only heavier (ROUND14_DE_HEAVY_WEIGHTS; fonts-routed-gothic).
ROUND14_DE_FONTS = [
    "adf/SwitzeraADF-BoldCond.otf",
    "adf/SwitzeraADF-DmBdCond.otf",
    "adf/UniversalisADFStd-BoldCond.otf",
    "clear-sans/ClearSans-Bold.ttf",
    "play/Play-Bold.ttf",
    "noto/NotoSans-ExtraCondensedSemiBold.ttf",
    "noto/NotoSans-CondensedBlack.ttf",
]
ROUND14_DE_LIGHT_FONTS = [
    "adf/UniversalisADFStd-Cond.otf",
    "adf/GilliusADF-Cond.otf",
    "paratype/PTN57F.ttf",
    "routed-gothic/routed-gothic-narrow.ttf",
    "routed-gothic/routed-gothic.ttf",
]
ROUND14_DE_HEAVY_WEIGHTS = [2, 4]
# Stroke weights of the later training stages (see Glyphs.get).
TRAIN_WEIGHTS = [-3, 0, 2, 4]


def weighted(fonts, weights=TRAIN_WEIGHTS):
    """Every font at every stroke weight, as font entries that Glyphs.get takes."""
    return [(f, w) if w else f for f in fonts for w in weights]


# The Debian package of each font folder, named when a font file is missing.
FONT_PACKAGES = {
    "opendin": "fonts-opendin",
    "dejavu": "fonts-dejavu-core or fonts-dejavu-extra",
    "liberation2": "fonts-liberation2",
    "freefont": "fonts-freefont-ttf",
    "crosextra": "fonts-crosextra-carlito",
    "noto": "fonts-noto-core or fonts-noto-extra",
    "paratype": "fonts-paratype",
    "lato": "fonts-lato",
    "adf": "fonts-adf-gillius, fonts-adf-switzera or fonts-adf-universalis",
    "clear-sans": "fonts-clear-sans",
    "play": "fonts-play",
    "routed-gothic": "fonts-routed-gothic",
    "karla": "fonts-karla",
}


def font_path(font):
    """The file of a font under FONT_DIR; a missing file is named with the package that brings it."""
    path = os.path.join(FONT_DIR, font)
    if not os.path.isfile(path):
        package = FONT_PACKAGES.get(font.split("/")[0], "a Debian font package")
        raise FileNotFoundError(f"font file {path} is missing: install {package} (scripts/install-deps.sh; the training faces: models/install-deps.sh)")
    return path


HELD_OUT_FONTS = [
    "freefont/FreeSansBold.ttf",
    "freefont/FreeMonoBold.ttf",
    "liberation2/LiberationSerif-Bold.ttf",
]

DIGITS = "0123456789"
LATIN = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
RU_LETTERS = "ABEKMHOPCTYX"
ALPHABET = DIGITS + LATIN  # class k of the character networks; 36 is the blank "@"

PLATE_TYPES = {"ru_1line": 13, "ru_2line": 14, "de_1line": 47, "de_2line": 48, "other": 1, "none": 0}


class Glyphs:
    """Tight ink masks of every character of a font, rendered once."""

    _cache = {}

    @classmethod
    def get(cls, font):
        """font: a file under FONT_DIR, or (file, weight) for strokes made heavier (weight > 0) or lighter
        (weight < 0) by that many pixels on each side, at a glyph height of 100."""
        if font not in cls._cache:
            cls._cache[font] = cls(*font) if isinstance(font, tuple) else cls(font)
        return cls._cache[font]

    def __init__(self, font, weight=0):
        ft = cv2.freetype.createFreeType2()
        ft.loadFontData(font_path(font), 0)
        self.masks = {}
        kernel = cv2.getStructuringElement(cv2.MORPH_ELLIPSE, (2 * abs(weight) + 1, 2 * abs(weight) + 1))
        for ch in ALPHABET + "RUS":
            if ch in self.masks:
                continue
            canvas = np.zeros((160, 160, 3), np.uint8)
            ft.putText(canvas, ch, (20, 130), 100, (255, 255, 255), -1, cv2.LINE_AA, True)
            m = canvas[:, :, 0]
            if weight > 0:
                m = cv2.dilate(m, kernel)
            elif weight < 0:
                m = cv2.erode(m, kernel)
            ys, xs = np.nonzero(m > 40)
            self.masks[ch] = m[ys.min():ys.max() + 1, xs.min():xs.max() + 1].copy()

    def draw(self, img, ch, x, y, w, h, color):
        """Draws one character whose ink fills the box (x, y, w, h) of a float image."""
        m = self.masks[ch]
        w = max(2, int(round(w)))
        h = max(2, int(round(h)))
        x = int(round(x))
        y = int(round(y))
        g = cv2.resize(m, (w, h), interpolation=cv2.INTER_AREA).astype(np.float32) / 255.0
        H, W = img.shape[:2]
        x0, y0, x1, y1 = max(x, 0), max(y, 0), min(x + w, W), min(y + h, H)
        if x1 <= x0 or y1 <= y0:
            return
        g = g[y0 - y:y1 - y, x0 - x:x1 - x, None]
        img[y0:y1, x0:x1] = img[y0:y1, x0:x1] * (1 - g) + np.asarray(color, np.float32) * g

    def aspect(self, ch):
        m = self.masks[ch]
        return m.shape[1] / m.shape[0]

    def long_flag(self, rng):
        """The same glyphs with a 1 whose flag is a long diagonal reaching 0.25 to 0.45 of its height down the
        left (the 1 of many faces, read as a 7 when small)."""
        m = self.masks["1"]
        h, w = m.shape
        cols = np.nonzero((m > 128).sum(0) > 0.7 * h)[0]
        if len(cols) == 0:
            return self
        sx0, sw = int(cols.min()), int(cols.max() - cols.min() + 1)
        drop = rng.uniform(0.25, 0.45) * h
        reach = drop * rng.uniform(0.8, 1.3)
        pad = int(np.ceil(max(0.0, reach - sx0))) + 1
        canvas = np.zeros((h, w + pad), np.uint8)
        canvas[:, pad:] = m
        top = (pad + sx0 + sw // 2, sw // 2)
        end = (int(pad + sx0 + sw // 2 - reach), int(sw // 2 + drop))
        cv2.line(canvas, top, end, 255, max(1, int(sw * rng.uniform(0.7, 1.0))), cv2.LINE_AA)
        ys, xs = np.nonzero(canvas > 40)
        other = object.__new__(Glyphs)
        other.masks = dict(self.masks)
        other.masks["1"] = canvas[ys.min():ys.max() + 1, xs.min():xs.max() + 1].copy()
        return other


# ---------------------------------------------------------------------------
# Plate texts


# Russian region codes: the share of three-digit codes, the chance that one region digit is a 1 (narrow,
# often dropped), and the range of the region digits' height in mm (render_ru_1line). Round 11 changes them.
REGION3 = 0.35
REGION_ONE = 0.0
REGION_HEIGHT = (48, 56)
TEXT_SCALE = (1.0, 1.0)  # the range of a factor on the main characters' size on one-line plates
# None, or wider ranges of the region digits' width, spacing and place on one-line plates: the range of their
# stretch and the least gap in mm.
REGION_LOOSE = None
# The chance of two screw heads on a Russian plate (render_ru_1line, render_ru_2line). Round 11 sets it.
SCREWS = 0.0
SCREW_SIZE = (4, 8)  # the range of their radius in mm
SCREW_HEIGHT = (0.3, 0.7)  # the range of their height on the plate, a share of its height
SCREW_X = ((0.03, 0.2), (0.8, 0.97))  # the ranges of the left and the right one's place, shares of the width
# The chance that the region digits of a Russian plate are drawn from REGION_SIMILAR (digits a reader confuses:
# a flagged 1 and a 7, a 9 and a 0 under a spot). Round 13 sets it.
REGION_CONFUSABLE = 0.0
REGION_SIMILAR = "0179"
# The chance that the 1s of a Russian plate have a long flag (Glyphs.long_flag). Round 13 sets it.
ONE_FLAG = 0.0
# The chance of dirt on a Russian plate: 1 to DIRT_COUNT spots of grime anywhere on it, over the characters
# too, their radius DIRT_SIZE (a share of the plate's height), their grey level DIRT_GREY; DIRT_REGION of the
# plates with dirt have a spot on a region digit. Round 13 sets them.
DIRT = 0.0
DIRT_COUNT = 4
DIRT_SIZE = (0.03, 0.1)
DIRT_GREY = (40, 170)
DIRT_REGION = 0.5
# The chance of a blot (a screw head or dirt in a mid-grey tone) over one character of a German or Russian
# plate, and the range of its radius as a share of the character's height. Round 13 sets them.
BLOTS = 0.0
BLOT_SIZE = (0.1, 0.2)
# The chance that a German plate's characters keep their face's own width (narrow I, J and 1 stay narrow)
# instead of at least 0.42 of their height. Round 13 sets it.
NATURAL_WIDTHS = 0.0

# The chance that a German text is made mostly of narrow characters side by side (1 beside 1, I, J and L beside
# each other), which the readers merge into one on condensed faces. Round 14 sets it.
NARROW_RUNS = 0.0
DE_NARROW_LETTERS = "IJL"


def ru_text(rng, layout):
    L = lambda n: "".join(rng.choice(list(RU_LETTERS), n))
    D = lambda n: "".join(rng.choice(list(DIGITS), n))
    region = D(3) if rng.random() < REGION3 else D(2)
    if region[0] == "0" and len(region) == 3:
        region = "1" + region[1:]
    if REGION_CONFUSABLE and rng.random() < REGION_CONFUSABLE:
        region = "".join(rng.choice(list(REGION_SIMILAR), len(region)))
        if region[0] == "0" and len(region) == 3:
            region = "1" + region[1:]
    if REGION_ONE and rng.random() < REGION_ONE:
        k = int(rng.integers(len(region)))
        region = region[:k] + "1" + region[k + 1:]
    if layout == "car":            # A123BC77
        return L(1) + D(3) + L(2), region
    if layout == "military":       # 1234AB77, white on black
        return D(4) + L(2), region[:2]
    if layout == "trailer":        # AB123477
        return L(2) + D(4), region
    if layout == "taxi":           # AB12377
        return L(2) + D(3), region
    if layout == "moto":           # 1234AB77 on two lines
        return D(4) + L(2), region
    raise ValueError(layout)


def de_text_at_least(rng, n):
    """A German text of at least n characters (track finalisation reports no text shorter than 5)."""
    while True:
        text = de_text(rng)
        if len("".join(text)) >= n:
            return text


# Letters and digits that the readers confuse across the German layout's boundary (letters, then digits):
# O/Q/D and 0, I/J/T and 1, B and 8, G and 6, Z and 2, S and 5, narrow I/J next to wide M/W/N/U.
DE_CONFUSABLE_LETTERS = "BDGIJMNOQSTUWZ"
DE_CONFUSABLE_DIGITS = "0125689"


def de_text(rng, confusable=False):
    """confusable: letters and digits drawn mostly from DE_CONFUSABLE_LETTERS and DE_CONFUSABLE_DIGITS."""
    if confusable:
        return _de_text_confusable(rng)
    if NARROW_RUNS and rng.random() < NARROW_RUNS:
        return _de_text_narrow(rng)
    return _de_text_plain(rng)


def _de_text_plain(rng):
    n_district = rng.choice([1, 2, 3], p=[0.3, 0.5, 0.2])
    n_letters = rng.choice([1, 2], p=[0.4, 0.6])
    n_digits = int(rng.integers(1, 5))
    while n_district + n_letters + n_digits > 8:
        n_digits -= 1
    district = "".join(rng.choice(list(LATIN), n_district))
    letters = "".join(rng.choice(list(LATIN), n_letters))
    digits = str(rng.integers(1, 10)) + "".join(rng.choice(list(DIGITS), n_digits - 1))
    suffix = ""
    if n_district + n_letters + n_digits < 8 and rng.random() < 0.1:
        suffix = rng.choice(["E", "H"])
    return district, letters, digits + suffix


def _de_text_confusable(rng):
    return _de_text_drawn(rng, DE_CONFUSABLE_LETTERS, DE_CONFUSABLE_DIGITS, (0.5, 0.7, 0.7))


def _de_text_narrow(rng):
    return _de_text_drawn(rng, DE_NARROW_LETTERS, "1", (0.4, 0.6, 0.6))


def _de_text_drawn(rng, letter_pool, digit_pool, shares):
    """A German text whose district, letters and digits are drawn from the pools with the given shares (the
    first digit never 0)."""
    district, letters, digits = _de_text_plain(rng)
    pick = lambda c, pool, share: rng.choice(list(pool)) if rng.random() < share else c
    district = "".join(pick(c, letter_pool, shares[0]) for c in district)
    letters = "".join(pick(c, letter_pool, shares[1]) for c in letters)
    suffix = digits[-1] if digits[-1] in "EH" else ""
    body = digits[:len(digits) - len(suffix)]
    body = pick(body[0], digit_pool.replace("0", ""), shares[2]) + "".join(pick(c, digit_pool, shares[2]) for c in body[1:])
    return district, letters, body + suffix


def other_text(rng):
    n = int(rng.integers(4, 9))
    return "".join(rng.choice(list(ALPHABET), n))


# ---------------------------------------------------------------------------
# Flat plates. A plate is (image float32 HxWx3 in 0..255, boxes, text) where boxes are
# (char, x0, y0, x1, y1, line) in plate pixels and text is the reading in network order.

PX_PER_MM = 0.8


def _blank(w_mm, h_mm, bg, border_color, rng, border=True):
    W, H = int(w_mm * PX_PER_MM), int(h_mm * PX_PER_MM)
    img = np.empty((H, W, 3), np.float32)
    img[:] = bg
    border_color = tuple(float(v) for v in border_color)
    if border:
        t = max(1, int(round(rng.uniform(1.5, 3.5) * PX_PER_MM)))
        r = int(rng.uniform(2, 8) * PX_PER_MM)
        cv2.rectangle(img, (t, t), (W - 1 - t, H - 1 - t), border_color, t, cv2.LINE_AA)
        del r
    return img


def _place_run(img, glyphs, chars, x, y_bottom, heights, widths, gap, color, boxes, line):
    for ch, h, w in zip(chars, heights, widths):
        glyphs.draw(img, ch, x, y_bottom - h, w, h, color)
        boxes.append((ch, x, y_bottom - h, x + w, y_bottom, line))
        x += w + gap
    return x


def _least_width(rng):
    """_widths' least width of a German plate's characters (NATURAL_WIDTHS)."""
    return 0.1 if NATURAL_WIDTHS and rng.random() < NATURAL_WIDTHS else 0.42


def _widths(glyphs, chars, heights, stretch, minw=0.42):
    return [h * max(minw, glyphs.aspect(c)) * stretch if c != "1" else h * glyphs.aspect(c) * stretch
            for c, h in zip(chars, heights)]


def _screws(img, rng, fg, bg):
    """Two screw heads left and right of the plate's middle: dark holes or bright heads with a rim; they may
    touch the characters and are never read."""
    H, W = img.shape[:2]
    r = max(1, int(rng.uniform(*SCREW_SIZE) * PX_PER_MM))
    y = int(H * rng.uniform(*SCREW_HEIGHT))
    colour = (fg * rng.uniform(0.6, 1.2)).tolist() if rng.random() < 0.6 else [float(rng.uniform(180, 255))] * 3
    for x in (W * rng.uniform(*SCREW_X[0]), W * rng.uniform(*SCREW_X[1])):
        c = (int(x), int(y + rng.uniform(-0.05, 0.05) * H))
        cv2.circle(img, c, r, colour, -1, cv2.LINE_AA)
        cv2.circle(img, c, r, (bg * 0.6).tolist(), 1, cv2.LINE_AA)


def _ru_glyphs(rng, font):
    glyphs = Glyphs.get(font)
    return glyphs.long_flag(rng) if ONE_FLAG and rng.random() < ONE_FLAG else glyphs


def _dirt(img, rng, boxes, region):
    """Spots of grime (grey blots, hard or soft edged, some half transparent) anywhere on the plate; on a share
    of the plates (DIRT_REGION) one sits on a region digit. boxes and region: the characters' boxes and the
    region's length."""
    H, W = img.shape[:2]
    centres = [(rng.uniform(0, W), rng.uniform(0, H)) for _ in range(int(rng.integers(1, DIRT_COUNT + 1)))]
    if region and rng.random() < DIRT_REGION:
        _, x0, y0, x1, y1, _ = boxes[len(boxes) - region + int(rng.integers(region))]
        centres[0] = (rng.uniform(x0, x1), rng.uniform(y0, y1))
    for cx, cy in centres:
        r = rng.uniform(*DIRT_SIZE) * H
        axes = (max(1, int(r * rng.uniform(0.7, 1.3))), max(1, int(r * rng.uniform(0.7, 1.3))))
        spot = np.zeros((H, W), np.float32)
        cv2.ellipse(spot, (int(cx), int(cy)), axes, float(rng.uniform(0, 180)), 0, 360, 1.0, -1, cv2.LINE_AA)
        if rng.random() < 0.5:
            spot = cv2.GaussianBlur(spot, (0, 0), max(0.5, r * 0.3))
        alpha = (spot * rng.uniform(0.6, 1.0))[..., None]
        colour = np.float32(rng.uniform(*DIRT_GREY)) * rng.uniform(0.9, 1.1, 3).astype(np.float32)
        img[:] = (img * (1 - alpha) + colour * alpha).astype(img.dtype)


def _blot(img, rng, boxes):
    """A mid-grey disc somewhere over one character, never read: the character stays what it is."""
    _, x0, y0, x1, y1, _ = boxes[int(rng.integers(len(boxes)))]
    c = (int(rng.uniform(x0, x1)), int(rng.uniform(y0 + 0.15 * (y1 - y0), y1 - 0.15 * (y1 - y0))))
    r = max(1, int((y1 - y0) * rng.uniform(*BLOT_SIZE)))
    cv2.circle(img, c, r, [float(v) for v in rng.uniform(50, 160) * rng.uniform(0.8, 1.2, 3)], -1, cv2.LINE_AA)


def render_ru_1line(rng, font, inverted=False, layout=None, text=None):
    if layout is None:
        layout = "military" if inverted else rng.choice(["car", "car", "car", "car", "trailer", "taxi"])
    main, region = ru_text(rng, layout) if text is None else split_ru(text)
    glyphs = _ru_glyphs(rng, font)
    bg = np.array([235, 238, 240]) * rng.uniform(0.85, 1.08)
    fg = np.array([25, 25, 25]) * rng.uniform(0.5, 1.5)
    if inverted:
        bg, fg = fg, bg
    img = _blank(520, 112, bg, fg, rng)
    H, W = img.shape[:2]
    mm = PX_PER_MM
    stretch = rng.uniform(0.8, 1.1)
    big, small = rng.uniform(70, 78) * mm, rng.uniform(54, 60) * mm
    heights = [big if c in DIGITS else small for c in main]
    if layout in ("trailer", "taxi", "military"):
        heights = [big if c in DIGITS else small for c in main]
    widths = _widths(glyphs, main, heights, stretch)
    gap = rng.uniform(3, 9) * mm
    region_x = rng.uniform(380, 400) * mm
    total = sum(widths) + gap * (len(main) - 1)
    x = max(6 * mm, (region_x - total) / 2 + rng.uniform(-6, 6) * mm)
    yb = rng.uniform(92, 100) * mm
    if TEXT_SCALE != (1.0, 1.0):
        # smaller characters with more plate around them, still centred
        k = rng.uniform(*TEXT_SCALE)
        heights, widths, gap = [h * k for h in heights], [w * k for w in widths], gap * k
        x += (1 - k) * (sum(widths) / k + gap / k * (len(main) - 1)) / 2
        yb -= (1 - k) * 40 * mm
    boxes = []
    _place_run(img, glyphs, main, x, yb, heights, widths, gap, fg, boxes, 0)
    cv2.line(img, (int(region_x), 3), (int(region_x), H - 4), fg.tolist(), max(1, int(2 * mm)))
    rh = rng.uniform(*REGION_HEIGHT) * mm
    rheights = [rh] * len(region)
    if REGION_LOOSE:
        # wider ranges of the region's width, spacing and place
        lo, hi, gap_lo = REGION_LOOSE
        rwidths = _widths(glyphs, region, rheights, stretch * rng.uniform(lo, hi))
        rgap = rng.uniform(gap_lo, 7) * mm
        rtotal = sum(rwidths) + rgap * (len(region) - 1)
        rx = region_x + (W - region_x - rtotal) / 2 + rng.uniform(-0.3, 0.3) * max(0.0, W - region_x - rtotal)
        ryb = rng.uniform(58, 74) * mm
    else:
        rwidths = _widths(glyphs, region, rheights, stretch * rng.uniform(0.85, 1.0))
        rgap = rng.uniform(2, 5) * mm
        rtotal = sum(rwidths) + rgap * (len(region) - 1)
        rx = region_x + (W - region_x - rtotal) / 2
        ryb = rng.uniform(64, 70) * mm
    _place_run(img, glyphs, region, rx, ryb, rheights, rwidths, rgap, fg, boxes, 0)
    # "RUS" and the flag under the region
    small_h = 14 * mm
    fx = region_x + 8 * mm
    sx = fx
    for ch in "RUS":
        w = small_h * glyphs.aspect(ch) * 0.9
        glyphs.draw(img, ch, sx, 80 * mm, w, small_h, fg)
        sx += w + 1.5 * mm
    fx = sx + 4 * mm
    fw, fh = min(40 * mm, W - 8 * mm - fx), 15 * mm
    if fw > 4:
        y0 = 80 * mm
        for i, col in enumerate([(250, 250, 250), (170, 60, 20), (40, 40, 200)]):
            cv2.rectangle(img, (int(fx), int(y0 + i * fh / 3)), (int(fx + fw), int(y0 + (i + 1) * fh / 3)), col, -1)
        cv2.rectangle(img, (int(fx), int(y0)), (int(fx + fw), int(y0 + fh)), fg.tolist(), 1)
    if SCREWS and rng.random() < SCREWS:
        _screws(img, rng, fg, bg)
    if DIRT and rng.random() < DIRT:
        _dirt(img, rng, boxes, len(region))
    if BLOTS and rng.random() < BLOTS:
        _blot(img, rng, boxes)
    return img, boxes, main + region


def render_ru_2line(rng, font, inverted=False, text=None):
    layout = rng.choice(["car", "moto"]) if not inverted else "moto"
    main, region = ru_text(rng, layout) if text is None else split_ru(text)
    if text is not None:
        layout = "car" if main[0] not in DIGITS else "moto"
    glyphs = _ru_glyphs(rng, font)
    bg = np.array([235, 238, 240]) * rng.uniform(0.85, 1.08)
    fg = np.array([25, 25, 25]) * rng.uniform(0.5, 1.5)
    if inverted:
        bg, fg = fg, bg
    if layout == "car":
        img = _blank(290, 170, bg, fg, rng)
        top, bottom = main[:4], main[4:]
    else:
        img = _blank(245, 160, bg, fg, rng)
        top, bottom = main[:4], main[4:]
    H, W = img.shape[:2]
    mm = PX_PER_MM
    stretch = rng.uniform(0.8, 1.1)
    boxes = []
    big, small = rng.uniform(70, 78) * mm, rng.uniform(56, 64) * mm
    th = [big if c in DIGITS else small for c in top]
    tw = _widths(glyphs, top, th, stretch)
    gap = rng.uniform(3, 8) * mm
    total = sum(tw) + gap * (len(top) - 1)
    x = (W - total) / 2 + rng.uniform(-4, 4) * mm
    _place_run(img, glyphs, top, x, rng.uniform(78, 84) * mm, th, tw, gap, fg, boxes, 0)
    cv2.line(img, (4, int(H * 0.52)), (W - 5, int(H * 0.52)), fg.tolist(), 1) if rng.random() < 0.3 else None
    bh = [small] * len(bottom)
    bw = _widths(glyphs, bottom, bh, stretch)
    rh = [small * rng.uniform(0.85, 1.0)] * len(region)
    rw = _widths(glyphs, region, rh, stretch)
    allw = sum(bw) + sum(rw) + gap * (len(bottom) + len(region) - 2) + 14 * mm
    x = (W - allw) / 2 + rng.uniform(-4, 4) * mm
    yb = H - rng.uniform(12, 18) * mm
    x = _place_run(img, glyphs, bottom, x, yb, bh, bw, gap, fg, boxes, 1)
    x += 14 * mm - gap
    _place_run(img, glyphs, region, x, yb - rng.uniform(0, 8) * mm, rh, rw, gap, fg, boxes, 1)
    if SCREWS and rng.random() < SCREWS:
        _screws(img, rng, fg, bg)
    if DIRT and rng.random() < DIRT:
        _dirt(img, rng, boxes, len(region))
    if BLOTS and rng.random() < BLOTS:
        _blot(img, rng, boxes)
    return img, boxes, main + region


def eu_blank(rng, w_mm, h_mm, stars_y, paper=(238, 238, 238)):
    """A blank plate with the EU band on its left, its stars centred at stars_y (a fraction of the plate height)
    and no country letters yet; returns the image, the ink colour and the band's width."""
    bg = np.array(paper) * rng.uniform(0.85, 1.08)
    fg = np.array([20, 20, 20]) * rng.uniform(0.5, 1.5)
    img = _blank(w_mm, h_mm, bg, fg, rng)
    H = img.shape[0]
    mm = PX_PER_MM
    band = int(rng.uniform(38, 46) * mm)
    cv2.rectangle(img, (2, 2), (band, H - 3), (150, 50, 10), -1)
    cx, cy, r = band / 2 + 1, H * stars_y, band * 0.3
    for k in range(12):
        a = 2 * np.pi * k / 12
        cv2.circle(img, (int(cx + r * np.cos(a)), int(cy + r * np.sin(a))), max(1, int(2 * mm)), (20, 200, 240), -1)
    return img, fg, band


def _german_blank(rng, glyphs, w_mm, h_mm, stars_y, d_y, d_h):
    """A blank German plate with its EU band (stars centred at stars_y, the "D" from d_y, d_h high, as
    fractions of the plate height); returns the image, the ink colour and the band's width."""
    img, fg, band = eu_blank(rng, w_mm, h_mm, stars_y)
    glyphs.draw(img, "D", band * 0.28, img.shape[0] * d_y, band * 0.44, img.shape[0] * d_h, (240, 240, 240))
    return img, fg, band


def render_de_1line(rng, font, text=None):
    district, letters, digits = de_text(rng) if text is None else text
    glyphs = Glyphs.get(font)
    img, fg, band = _german_blank(rng, glyphs, 520, 110, 0.3, 0.58, 0.3)
    H, W = img.shape[:2]
    mm = PX_PER_MM
    stretch = rng.uniform(0.75, 1.0)
    h = rng.uniform(70, 77) * mm
    gap = rng.uniform(2, 6) * mm
    groups = [district, letters, digits]
    minw = _least_width(rng)
    widths = [_widths(glyphs, g, [h] * len(g), stretch, minw) for g in groups]
    seal = rng.uniform(30, 40) * mm
    space = rng.uniform(10, 20) * mm
    total = sum(sum(w) for w in widths) + gap * (sum(len(g) for g in groups) - 3) + seal + space + 2 * gap
    avail = W - band - 8 * mm
    if total > avail:
        s = avail / total
        widths = [[v * s for v in w] for w in widths]
        gap, seal, space, total = gap * s, seal * s, space * s, avail
    x = band + 4 * mm + (avail - total) / 2 + rng.uniform(-3, 3) * mm
    yb = (H + h) / 2 + rng.uniform(-3, 3) * mm
    boxes = []
    x = _place_run(img, glyphs, district, x, yb, [h] * len(district), widths[0], gap, fg, boxes, 0)
    # registration seals
    sc = x + seal / 2 - gap / 2
    cv2.circle(img, (int(sc), int(H * 0.32)), int(seal * 0.4), tuple(float(v) for v in rng.uniform(60, 230, 3)), -1)
    cv2.circle(img, (int(sc), int(H * 0.68)), int(seal * 0.4), tuple(float(v) for v in rng.uniform(60, 230, 3)), -1)
    x += seal
    x = _place_run(img, glyphs, letters, x, yb, [h] * len(letters), widths[1], gap, fg, boxes, 0)
    x += space
    _place_run(img, glyphs, digits, x, yb, [h] * len(digits), widths[2], gap, fg, boxes, 0)
    if BLOTS and rng.random() < BLOTS:
        _blot(img, rng, boxes)
    return img, boxes, district + letters + digits


def render_de_2line(rng, font, text=None):
    """A German two-line plate (340 x 200 mm): the district above, letters and digits below, the EU band
    over both lines. The reading is the top line, then the bottom one."""
    district, letters, digits = de_text(rng) if text is None else text
    glyphs = Glyphs.get(font)
    img, fg, band = _german_blank(rng, glyphs, 340, 200, 0.25, 0.62, 0.2)
    H, W = img.shape[:2]
    mm = PX_PER_MM
    stretch = rng.uniform(0.75, 1.0)
    h = rng.uniform(70, 77) * mm
    gap = rng.uniform(2, 6) * mm
    avail = W - band - 8 * mm
    boxes = []
    # top line: district and the registration seals
    seal = rng.uniform(30, 40) * mm
    minw = _least_width(rng)
    tw = _widths(glyphs, district, [h] * len(district), stretch, minw)
    total = sum(tw) + gap * (len(district) - 1) + gap + seal
    x = band + 4 * mm + (avail - total) / 2 + rng.uniform(-3, 3) * mm
    yb = H * 0.47 + rng.uniform(-2, 2) * mm
    x = _place_run(img, glyphs, district, x, yb, [h] * len(district), tw, gap, fg, boxes, 0)
    sc = x + seal / 2
    for fy in (0.14, 0.34):
        cv2.circle(img, (int(sc), int(H * fy)), int(seal * 0.38), tuple(float(v) for v in rng.uniform(60, 230, 3)), -1)
    # bottom line: letters, a space, digits
    space = rng.uniform(8, 16) * mm
    lw = _widths(glyphs, letters, [h] * len(letters), stretch, minw)
    dw = _widths(glyphs, digits, [h] * len(digits), stretch, minw)
    total = sum(lw) + sum(dw) + gap * (len(letters) + len(digits) - 2) + space
    if total > avail:
        s = avail / total
        lw, dw = [v * s for v in lw], [v * s for v in dw]
        gap, space, total = gap * s, space * s, avail
    x = band + 4 * mm + (avail - total) / 2 + rng.uniform(-3, 3) * mm
    yb = H * 0.93 + rng.uniform(-2, 1) * mm
    x = _place_run(img, glyphs, letters, x, yb, [h] * len(letters), lw, gap, fg, boxes, 1)
    _place_run(img, glyphs, digits, x - gap + space, yb, [h] * len(digits), dw, gap, fg, boxes, 1)
    if BLOTS and rng.random() < BLOTS:
        _blot(img, rng, boxes)
    return img, boxes, district + letters + digits


def render_other(rng, font):
    """A plate of some other country: other colours, proportions and texts."""
    text = other_text(rng)
    glyphs = Glyphs.get(font)
    w_mm = rng.choice([520, 440, 330, 300, 372])
    h_mm = {520: 112, 440: 140, 330: 160, 300: 150, 372: 135}[w_mm] if rng.random() < 0.5 else 112
    bgs = [(30, 200, 240), (235, 235, 235), (200, 230, 240), (60, 170, 60), (200, 120, 40)]
    bg = np.array(bgs[int(rng.integers(len(bgs)))], np.float32) * rng.uniform(0.8, 1.1)
    fg = np.array([25, 25, 25]) if bg.mean() > 110 else np.array([240, 240, 240])
    img = _blank(w_mm, h_mm, bg, fg, rng, border=rng.random() < 0.7)
    H, W = img.shape[:2]
    mm = PX_PER_MM
    two = h_mm >= 135 and len(text) >= 5
    boxes = []
    lines = [text[: len(text) // 2], text[len(text) // 2:]] if two else [text]
    h = (H * 0.38) if two else rng.uniform(0.55, 0.75) * H
    for li, part in enumerate(lines):
        ws = _widths(glyphs, part, [h] * len(part), rng.uniform(0.7, 1.1))
        gap = rng.uniform(2, 6) * mm
        total = sum(ws) + gap * (len(part) - 1)
        if total > W * 0.92:
            s = W * 0.92 / total
            ws = [v * s for v in ws]
            gap *= s
            total = W * 0.92
        x = (W - total) / 2
        yb = (H * (0.45 + 0.45 * li) if two else (H + h) / 2)
        _place_run(img, glyphs, part, x, yb, [h] * len(part), ws, gap, fg, boxes, li)
    return img, boxes, text


def split_ru(text):
    """A Russian text as its main part and its region (the trailing digits after the last letter)."""
    k = max(i for i, c in enumerate(text) if c not in DIGITS) + 1
    return text[:k], text[k:]


def render_plate(rng, kind, font, inverted=False, text=None):
    """text: None for a random one; a string for Russian plates, (district, letters, digits) for German ones."""
    if kind == "ru_1line":
        return render_ru_1line(rng, font, inverted, text=text)
    if kind == "ru_2line":
        return render_ru_2line(rng, font, inverted, text=text)
    if kind == "de_1line":
        return render_de_1line(rng, font, text=text)
    if kind == "de_2line":
        return render_de_2line(rng, font, text=text)
    if kind == "other":
        return render_other(rng, font)
    raise ValueError(kind)


# ---------------------------------------------------------------------------
# Backgrounds, vehicles and camera effects


SIGN_WORDS = ["PARKING", "EXIT", "STOP", "HOTEL", "OPEN", "SALE", "TAXI", "CAFE", "BANK", "SERVICE", "ENTRY",
              "GARAGE", "WASH", "SHOP", "BAR", "POLICE", "TYRES", "PHARMACY", "MARKET", "NO ENTRY", "ONE WAY",
              "BUS", "TOLL", "CITY", "CENTRE", "GATE", "SLOW", "PIZZA", "OFFICE", "HOSPITAL"]


def draw_sign(rng, img, x, y, h, fonts=None):
    """A plate-like hard negative: a coloured board with a word of letters (shop, road and parking signs)."""
    fonts = fonts or TRAIN_FONTS
    g = Glyphs.get(fonts[int(rng.integers(len(fonts)))])
    word = SIGN_WORDS[int(rng.integers(len(SIGN_WORDS)))]
    ch_h = h * rng.uniform(0.45, 0.75)
    gap = ch_h * rng.uniform(0.08, 0.25)
    widths = [ch_h * 0.5 if ch == " " else ch_h * max(0.35, g.aspect(ch)) for ch in word]
    pad = h * rng.uniform(0.15, 0.6)
    w = sum(widths) + gap * (len(word) - 1) + 2 * pad
    board = rng.uniform(0, 255, 3)
    if rng.random() < 0.5:
        board = np.array([rng.uniform(20, 90), rng.uniform(60, 160), rng.uniform(20, 60)])[rng.permutation(3)]
    ink = np.full(3, 240.0) if board.mean() < 128 else np.full(3, 20.0)
    if rng.random() < 0.3:
        ink = rng.uniform(0, 255, 3)
    cv2.rectangle(img, (int(x), int(y)), (int(x + w), int(y + h)), board.tolist(), -1)
    if rng.random() < 0.5:
        t = max(1, int(h * rng.uniform(0.03, 0.08)))
        cv2.rectangle(img, (int(x + t), int(y + t)), (int(x + w - t), int(y + h - t)), ink.tolist(), t)
    cx = x + pad
    cy = y + (h - ch_h) / 2 + rng.uniform(-0.1, 0.1) * (h - ch_h)
    for ch, cw in zip(word, widths):
        if ch != " ":
            g.draw(img, ch, cx, cy, cw, ch_h, ink)
        cx += cw + gap


def random_background(rng, w, h, signs=0.0):
    """signs: the chance of plate-like signs with words (hard negatives for the detector)."""
    img = np.empty((h, w, 3), np.float32)
    c0 = rng.uniform(20, 230, 3)
    c1 = rng.uniform(20, 230, 3)
    t = np.linspace(0, 1, h, dtype=np.float32)[:, None, None]
    if rng.random() < 0.5:
        t = np.linspace(0, 1, w, dtype=np.float32)[None, :, None]
    img[:] = c0 * (1 - t) + c1 * t
    small = rng.normal(0, 1, (max(2, h // 16), max(2, w // 16), 3)).astype(np.float32)
    img += cv2.resize(small, (w, h), interpolation=cv2.INTER_CUBIC) * rng.uniform(0, 30)
    for _ in range(int(rng.integers(0, 12))):
        col = tuple(float(v) for v in rng.uniform(0, 255, 3))
        p = (int(rng.integers(-w // 4, w)), int(rng.integers(-h // 4, h)))
        q = (p[0] + int(rng.integers(5, max(6, w // 2))), p[1] + int(rng.integers(5, max(6, h // 2))))
        r = rng.random()
        if r < 0.4:
            cv2.rectangle(img, p, q, col, -1 if rng.random() < 0.6 else int(rng.integers(1, 5)))
        elif r < 0.7:
            cv2.line(img, p, q, col, int(rng.integers(1, 6)), cv2.LINE_AA)
        else:
            cv2.circle(img, p, int(rng.integers(3, max(4, min(w, h) // 4))), col, -1 if rng.random() < 0.5 else 2)
    if rng.random() < 0.35:
        # lettering that is not a plate (signs, shop fronts, stickers)
        font = TRAIN_FONTS[int(rng.integers(len(TRAIN_FONTS)))]
        g = Glyphs.get(font)
        for _ in range(int(rng.integers(1, 3))):
            hh = rng.uniform(8, 40)
            x, y = rng.uniform(0, w), rng.uniform(hh, max(hh, h))  # small plates: lettering as tall as the image
            col = rng.uniform(0, 255, 3)
            for ch in rng.choice(list(ALPHABET), int(rng.integers(2, 9))):
                ww = hh * max(0.4, g.aspect(ch))
                g.draw(img, ch, x, y - hh, ww, hh, col)
                x += ww + hh * 0.15
    if signs and rng.random() < signs:
        for _ in range(int(rng.integers(1, 3))):
            sh = float(np.exp(rng.uniform(np.log(12), np.log(max(14, h / 4)))))
            draw_sign(rng, img, rng.uniform(-0.1, 0.9) * w, rng.uniform(-0.1, 0.9) * h, sh)
    return img


def draw_vehicle(rng, img, cx, bottom, width, plate=None, plate_kind=None):
    """Draws a vehicle seen from behind or ahead; returns the plate quadrangle in image pixels."""
    h_img, w_img = img.shape[:2]
    height = width * rng.uniform(0.7, 1.0)
    x0, x1 = cx - width / 2, cx + width / 2
    y0 = bottom - height
    body = rng.uniform(10, 240, 3)
    if rng.random() < 0.3:
        body = np.full(3, rng.uniform(10, 245))
    pts = np.array([[x0, bottom], [x0, y0 + height * 0.45], [x0 + width * 0.12, y0],
                    [x1 - width * 0.12, y0], [x1, y0 + height * 0.45], [x1, bottom]], np.int32)
    cv2.fillPoly(img, [pts], body.tolist(), cv2.LINE_AA)
    # window
    wpts = np.array([[x0 + width * 0.1, y0 + height * 0.42], [x0 + width * 0.17, y0 + height * 0.06],
                     [x1 - width * 0.17, y0 + height * 0.06], [x1 - width * 0.1, y0 + height * 0.42]], np.int32)
    cv2.fillPoly(img, [wpts], (rng.uniform(20, 90, 3)).tolist(), cv2.LINE_AA)
    # lights
    lc = (rng.uniform(0, 80), rng.uniform(0, 80), rng.uniform(150, 255)) if rng.random() < 0.6 else \
        tuple(rng.uniform(180, 255, 3))
    lw, lh = width * 0.16, height * 0.1
    ly = y0 + height * 0.52
    cv2.rectangle(img, (int(x0 + width * 0.04), int(ly)), (int(x0 + width * 0.04 + lw), int(ly + lh)), lc, -1)
    cv2.rectangle(img, (int(x1 - width * 0.04 - lw), int(ly)), (int(x1 - width * 0.04), int(ly + lh)), lc, -1)
    # bumper and grille lines
    by = y0 + height * 0.8
    cv2.rectangle(img, (int(x0), int(by)), (int(x1), int(bottom)), (body * rng.uniform(0.3, 0.9)).tolist(), -1)
    for k in range(int(rng.integers(0, 4))):
        yy = int(y0 + height * rng.uniform(0.5, 0.95))
        cv2.line(img, (int(x0 + width * 0.2), yy), (int(x1 - width * 0.2), yy), (body * 0.5).tolist(), 1)
    # wheels
    cv2.rectangle(img, (int(x0 + width * 0.03), int(bottom)), (int(x0 + width * 0.2), int(bottom + height * 0.1)),
                  (15, 15, 15), -1)
    cv2.rectangle(img, (int(x1 - width * 0.2), int(bottom)), (int(x1 - width * 0.03), int(bottom + height * 0.1)),
                  (15, 15, 15), -1)
    if plate is None:
        return None
    pimg = plate
    ph, pw = pimg.shape[:2]
    plate_w = width * rng.uniform(0.32, 0.42) * (pw / ph / 4.64) ** 0.35
    plate_h = plate_w * ph / pw
    pcx = cx + rng.uniform(-0.08, 0.08) * width
    pcy = y0 + height * rng.uniform(0.68, 0.82)
    quad = np.array([[pcx - plate_w / 2, pcy - plate_h / 2], [pcx + plate_w / 2, pcy - plate_h / 2],
                     [pcx + plate_w / 2, pcy + plate_h / 2], [pcx - plate_w / 2, pcy + plate_h / 2]], np.float32)
    quad = perturb_quad(rng, quad, 0.6)
    paste_plate(img, pimg, quad, rng)
    return quad


def perturb_quad(rng, quad, strength=1.0):
    """Rotation, shear and perspective of a plate quadrangle around its centre."""
    c = quad.mean(axis=0)
    q = quad - c
    a = np.deg2rad(rng.normal(0, 4) * strength)
    sh = rng.normal(0, 0.08) * strength
    R = np.array([[np.cos(a), -np.sin(a)], [np.sin(a), np.cos(a)]], np.float32)
    S = np.array([[1, 0], [sh, 1]], np.float32)
    q = q @ (R @ S).T
    w = np.linalg.norm(q[1] - q[0])
    # yaw: one side shorter than the other
    yaw = rng.normal(0, 0.08) * strength
    q[[1, 2], 1] *= 1 + yaw
    q[[0, 3], 1] *= 1 - yaw
    pitch = rng.normal(0, 0.05) * strength
    q[[0, 1], 0] *= 1 - pitch
    q[[2, 3], 0] *= 1 + pitch
    del w
    return (q + c).astype(np.float32)


def paste_plate(img, pimg, quad, rng):
    ph, pw = pimg.shape[:2]
    src = np.array([[0, 0], [pw, 0], [pw, ph], [0, ph]], np.float32)
    M = cv2.getPerspectiveTransform(src, quad.astype(np.float32))
    h, w = img.shape[:2]
    x0, y0 = np.floor(quad.min(axis=0)).astype(int) - 2
    x1, y1 = np.ceil(quad.max(axis=0)).astype(int) + 2
    x0, y0 = max(x0, 0), max(y0, 0)
    x1, y1 = min(x1, w), min(y1, h)
    if x1 <= x0 or y1 <= y0:
        return M
    T = np.array([[1, 0, -x0], [0, 1, -y0], [0, 0, 1]], np.float64)
    Ml = T @ M
    # dark plate holder behind the plate
    if rng.random() < 0.3:
        hq = perturb_quad(rng, quad, 0.0)
        c = hq.mean(axis=0)
        hq = (hq - c) * [1.06, 1.18] + c
        cv2.fillPoly(img, [hq.astype(np.int32)], tuple(float(v) for v in rng.uniform(0, 60, 3)), cv2.LINE_AA)
    interp = cv2.INTER_AREA if pw > (x1 - x0) * 1.5 else cv2.INTER_LINEAR
    if interp == cv2.INTER_AREA:
        # shrink first so the warp does not alias the characters
        s = max(1.0, pw / max(8.0, (x1 - x0) * 1.2))
        small = cv2.resize(pimg, (max(4, int(pw / s)), max(4, int(ph / s))), interpolation=cv2.INTER_AREA)
        Ss = np.diag([pw / small.shape[1], ph / small.shape[0], 1.0])
        Ml = Ml @ Ss
        pimg = small
    warped = cv2.warpPerspective(pimg, Ml, (x1 - x0, y1 - y0), flags=cv2.INTER_LINEAR,
                                 borderMode=cv2.BORDER_CONSTANT, borderValue=0)
    mask = cv2.warpPerspective(np.ones(pimg.shape[:2], np.float32), Ml, (x1 - x0, y1 - y0), flags=cv2.INTER_LINEAR)
    mask = mask[:, :, None]
    img[y0:y1, x0:x1] = img[y0:y1, x0:x1] * (1 - mask) + warped * mask
    return M


# camera_effects' ranges: motion blur kernel length (integers, the upper end excluded), the largest sensor
# noise sigma, the chance of JPEG compression and its quality range (the upper end excluded)
MOTION_BLUR = (3, 8)
NOISE = 12
JPEG = 0.4
JPEG_QUALITY = (15, 80)


def camera_effects(rng, img, strength=1.0, motion=0.0):
    """Lighting, blur, noise and compression of a float BGR image; returns uint8 grey.
    motion: the length in pixels of a motion blur that takes the place of the random blur (0: none)."""
    h, w = img.shape[:2]
    out = img
    # lighting: gain, gamma, gradient shadow
    out = out * rng.uniform(0.45, 1.25)
    if rng.random() < 0.5 * strength:
        gx = np.linspace(rng.uniform(0.4, 1.2), rng.uniform(0.4, 1.2), w, dtype=np.float32)[None, :, None]
        gy = np.linspace(rng.uniform(0.6, 1.2), rng.uniform(0.6, 1.2), h, dtype=np.float32)[:, None, None]
        out = out * gx * gy
    if rng.random() < 0.15 * strength:
        # hard shadow edge
        y = int(rng.uniform(0, h))
        out[:y] *= rng.uniform(0.3, 0.7)
    out = out + rng.uniform(-30, 30)
    out = np.clip(out, 0, 255)
    g = rng.uniform(0.6, 1.6)
    out = 255.0 * (out / 255.0) ** g
    grey = cv2.cvtColor(out.astype(np.float32), cv2.COLOR_BGR2GRAY)
    # blur: defocus or motion
    r = rng.random()
    if motion > 0:
        grey = cv2.filter2D(grey, -1, motion_kernel(motion, rng.uniform(0, np.pi)))
    elif r < 0.35 * strength:
        s = rng.uniform(0.3, 1.6) * strength
        grey = cv2.GaussianBlur(grey, (0, 0), s)
    elif r < 0.55 * strength:
        k = int(rng.integers(*MOTION_BLUR) * max(1.0, strength))
        kern = np.zeros((k, k), np.float32)
        a = rng.uniform(0, np.pi)
        cv2.line(kern, (int(k / 2 - np.cos(a) * k / 2), int(k / 2 - np.sin(a) * k / 2)),
                 (int(k / 2 + np.cos(a) * k / 2), int(k / 2 + np.sin(a) * k / 2)), 1.0, 1)
        kern /= max(kern.sum(), 1e-6)
        grey = cv2.filter2D(grey, -1, kern)
    # sensor noise
    sigma = rng.uniform(0, NOISE) * strength
    grey = grey + rng.normal(0, 1, grey.shape).astype(np.float32) * sigma
    grey = np.clip(grey, 0, 255).astype(np.uint8)
    if rng.random() < JPEG * strength:
        q = int(rng.integers(*JPEG_QUALITY))
        ok, enc = cv2.imencode(".jpg", grey, [cv2.IMWRITE_JPEG_QUALITY, q])
        grey = cv2.imdecode(enc, cv2.IMREAD_GRAYSCALE)
    return grey


def motion_kernel(length, angle):
    """A line of the given length in pixels and angle, drawn anti-aliased and normalised."""
    k = int(np.ceil(length)) | 1
    kern = np.zeros((k, k), np.float32)
    c = (k - 1) / 2
    d = np.array([np.cos(angle), np.sin(angle)]) * (length - 1) / 2
    cv2.line(kern, tuple(int(round(v * 16)) for v in (c - d[0], c - d[1])),
             tuple(int(round(v * 16)) for v in (c + d[0], c + d[1])), 1.0, 1, cv2.LINE_AA, 4)
    return kern / max(kern.sum(), 1e-6)


# ---------------------------------------------------------------------------
# Plate crops as the reading stages see them


def plate_in_context(rng, kind, fonts, inverted=False, plate_width=None, effects=1.0, text=None, motion=0.0):
    """A plate placed in a camera image. Returns (grey image, quad, boxes in image pixels, text).
    effects: the strength of the camera effects (camera_effects); text: as render_plate takes it;
    motion: a motion blur of that share of the plate width (camera_effects' motion)."""
    font = fonts[int(rng.integers(len(fonts)))]
    pimg, boxes, text = render_plate(rng, kind, font, inverted, text=text)
    ph, pw = pimg.shape[:2]
    if plate_width is None:
        plate_width = float(np.exp(rng.uniform(np.log(70), np.log(320))))
    plate_h = plate_width * ph / pw
    W = int(plate_width * rng.uniform(1.8, 2.6)) + 8
    H = int(plate_h * rng.uniform(2.4, 4.0)) + 8
    img = random_background(rng, W, H)
    # vehicle body around the plate
    body = rng.uniform(10, 240, 3)
    cv2.rectangle(img, (0, int(H * rng.uniform(0.0, 0.3))), (W, H), body.tolist(), -1)
    if rng.random() < 0.5:
        cv2.rectangle(img, (0, int(H * rng.uniform(0.6, 0.8))), (W, H), (body * 0.4).tolist(), -1)
    c = np.array([W / 2, H / 2]) + rng.uniform(-0.1, 0.1, 2) * [W, H]
    quad = np.array([[-plate_width / 2, -plate_h / 2], [plate_width / 2, -plate_h / 2],
                     [plate_width / 2, plate_h / 2], [-plate_width / 2, plate_h / 2]], np.float32) + c
    quad = perturb_quad(rng, quad.astype(np.float32), rng.uniform(0.3, 1.5))
    M = paste_plate(img, pimg, quad, rng)
    grey = camera_effects(rng, img, effects, motion * plate_width)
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
