"""The faces the renderer draws characters with, and their glyphs."""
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


# The German plate typeface (lpr/plate_typeface.py, drawn from its published geometry, no font file) as a font
# entry: Glyphs.get gives its standard width, plates.render_de_1line lays German one-line plates out in its own
# widths and takes the condensed width for long texts.
DE_PLATE_FACE = "plate/de"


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
            if font == DE_PLATE_FACE:
                cls._cache[font] = PlateGlyphs()
            else:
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


class PlateGlyphs(Glyphs):
    """The German plate typeface's glyphs (DE_PLATE_FACE): its standard width as Glyphs has them, the condensed
    width in self.condensed, and the ink widths in mm that a plate lays them out in (plate_typeface)."""

    def __init__(self, condensed=False):
        from . import plate_typeface as T
        self.masks = {ch: T.rasterise(ch, condensed) for ch in ALPHABET}
        self.mm_widths = {ch: T.glyph_width(ch, condensed) for ch in ALPHABET}
        self.mm_height = T.HEIGHT
        self.condensed = PlateGlyphs(True) if not condensed else self
