"""The faces the renderer draws characters with, and their glyphs."""
import os

import cv2
import numpy as np

from .font_files import *  # noqa: F401,F403
from .font_files import FONT_DIR, FONT_PACKAGES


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
# the same with the W as plates on the road print it (plate_typeface.rasterise's printed_w)
DE_PLATE_FACE_PRINTED_W = "plate/de printed W"
# and with the I as they print it too (printed_i)
DE_PLATE_FACE_PRINTED = "plate/de printed W and I"
# each face's PlateGlyphs options (printed_w, printed_i)
PLATE_FACES = {DE_PLATE_FACE: (False, False), DE_PLATE_FACE_PRINTED_W: (True, False),
               DE_PLATE_FACE_PRINTED: (True, True)}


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
            if font in PLATE_FACES:
                cls._cache[font] = PlateGlyphs(False, *PLATE_FACES[font])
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

    def __init__(self, condensed=False, printed_w=False, printed_i=False):
        from . import plate_typeface as T
        self.masks = {ch: T.rasterise(ch, condensed, printed_w=printed_w, printed_i=printed_i) for ch in ALPHABET}
        self.mm_widths = {ch: T.glyph_width(ch, condensed, printed_i) for ch in ALPHABET}
        self.mm_height = T.HEIGHT
        self.condensed = PlateGlyphs(True, printed_w, printed_i) if not condensed else self
