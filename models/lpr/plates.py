"""Flat plates: texts, blanks and the characters on them. A plate is (image float32 H x W x 3 in 0..255,
boxes, text) where boxes are (char, x0, y0, x1, y1, line) in plate pixels and text is the reading in network
order. Every function takes a numpy Generator, so that a seed fixes the output, and the renderer's settings
(settings.Settings)."""
import cv2
import numpy as np

from .fonts import (ALPHABET, DE_PLATE_FACE, DE_PLATE_FACE_PRINTED, DE_PLATE_FACE_PRINTED_W, DIGITS, LATIN,
                    RU_LETTERS, Glyphs, PlateGlyphs)
from .settings import DEFAULT

DE_NARROW_LETTERS = "IJL"
DE_WIDE_LETTERS = "ABDGHKMNOQRUW"


def ru_text(rng, layout, settings=DEFAULT):
    L = lambda n: "".join(rng.choice(list(RU_LETTERS), n))
    D = lambda n: "".join(rng.choice(list(DIGITS), n))
    region = D(3) if rng.random() < settings.region3 else D(2)
    if region[0] == "0" and len(region) == 3:
        region = "1" + region[1:]
    if settings.region_confusable and rng.random() < settings.region_confusable:
        region = "".join(rng.choice(list(settings.region_similar), len(region)))
        if region[0] == "0" and len(region) == 3:
            region = "1" + region[1:]
    if settings.region_one and rng.random() < settings.region_one:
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


def de_text_at_least(rng, n, settings=DEFAULT):
    """A German text of at least n characters (track finalisation reports no text shorter than 5)."""
    while True:
        text = de_text(rng, settings=settings)
        if len("".join(text)) >= n:
            return text


# Letters and digits that the readers confuse across the German layout's boundary (letters, then digits):
# O/Q/D and 0, I/J/T and 1, B and 8, G and 6, Z and 2, S and 5, narrow I/J next to wide M/W/N/U.
DE_CONFUSABLE_LETTERS = "BDGIJMNOQSTUWZ"
DE_CONFUSABLE_DIGITS = "0125689"


def de_text(rng, confusable=False, settings=DEFAULT):
    """confusable: letters and digits drawn mostly from DE_CONFUSABLE_LETTERS and DE_CONFUSABLE_DIGITS."""
    if confusable:
        return _de_text_confusable(rng)
    if settings.narrow_between and rng.random() < settings.narrow_between:
        return _de_text_narrow_between(rng)
    if settings.narrow_runs and rng.random() < settings.narrow_runs:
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


def _de_text_narrow_between(rng):
    wide = lambda: rng.choice(list(DE_WIDE_LETTERS))
    district = wide() + "I" + wide()
    # all three candidates are drawn before the choice: round 28's samples depend on that order
    letters = rng.choice([wide() + "I", "I" + wide(), wide()])
    n = 8 - len(district) - len(letters)
    digits = [str(d) for d in rng.integers(2, 10, int(rng.integers(2, n + 1)))]
    if len(digits) > 2:
        digits[int(rng.integers(1, len(digits) - 1))] = "1"
    return district, letters, "".join(digits)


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


def _least_width(rng, settings):
    """_widths' least width of a German plate's characters (settings.natural_widths)."""
    return 0.1 if settings.natural_widths and rng.random() < settings.natural_widths else 0.42


def _widths(glyphs, chars, heights, stretch, minw=0.42):
    return [h * max(minw, glyphs.aspect(c)) * stretch if c != "1" else h * glyphs.aspect(c) * stretch
            for c, h in zip(chars, heights)]


def _screws(img, rng, fg, bg, settings):
    """Two screw heads left and right of the plate's middle: dark holes or bright heads with a rim; they may
    touch the characters and are never read."""
    H, W = img.shape[:2]
    r = max(1, int(rng.uniform(*settings.screw_size) * PX_PER_MM))
    y = int(H * rng.uniform(*settings.screw_height))
    colour = (fg * rng.uniform(0.6, 1.2)).tolist() if rng.random() < 0.6 else [float(rng.uniform(180, 255))] * 3
    for x in (W * rng.uniform(*settings.screw_x[0]), W * rng.uniform(*settings.screw_x[1])):
        c = (int(x), int(y + rng.uniform(-0.05, 0.05) * H))
        cv2.circle(img, c, r, colour, -1, cv2.LINE_AA)
        cv2.circle(img, c, r, (bg * 0.6).tolist(), 1, cv2.LINE_AA)


def _ru_glyphs(rng, font, settings):
    glyphs = Glyphs.get(font)
    return glyphs.long_flag(rng) if settings.one_flag and rng.random() < settings.one_flag else glyphs


def _dirt(img, rng, boxes, region, settings):
    """Spots of grime (grey blots, hard or soft edged, some half transparent) anywhere on the plate; on a share
    of the plates (settings.dirt_region) one sits on a region digit. boxes and region: the characters' boxes and the
    region's length."""
    H, W = img.shape[:2]
    centres = [(rng.uniform(0, W), rng.uniform(0, H)) for _ in range(int(rng.integers(1, settings.dirt_count + 1)))]
    if region and rng.random() < settings.dirt_region:
        _, x0, y0, x1, y1, _ = boxes[len(boxes) - region + int(rng.integers(region))]
        centres[0] = (rng.uniform(x0, x1), rng.uniform(y0, y1))
    for cx, cy in centres:
        r = rng.uniform(*settings.dirt_size) * H
        axes = (max(1, int(r * rng.uniform(0.7, 1.3))), max(1, int(r * rng.uniform(0.7, 1.3))))
        spot = np.zeros((H, W), np.float32)
        cv2.ellipse(spot, (int(cx), int(cy)), axes, float(rng.uniform(0, 180)), 0, 360, 1.0, -1, cv2.LINE_AA)
        if rng.random() < 0.5:
            spot = cv2.GaussianBlur(spot, (0, 0), max(0.5, r * 0.3))
        alpha = (spot * rng.uniform(0.6, 1.0))[..., None]
        colour = np.float32(rng.uniform(*settings.dirt_grey)) * rng.uniform(0.9, 1.1, 3).astype(np.float32)
        img[:] = (img * (1 - alpha) + colour * alpha).astype(img.dtype)


def _blot(img, rng, boxes, settings):
    """A mid-grey disc somewhere over one character, never read: the character stays what it is."""
    _, x0, y0, x1, y1, _ = boxes[int(rng.integers(len(boxes)))]
    c = (int(rng.uniform(x0, x1)), int(rng.uniform(y0 + 0.15 * (y1 - y0), y1 - 0.15 * (y1 - y0))))
    r = max(1, int((y1 - y0) * rng.uniform(*settings.blot_size)))
    cv2.circle(img, c, r, [float(v) for v in rng.uniform(50, 160) * rng.uniform(0.8, 1.2, 3)], -1, cv2.LINE_AA)


def _heavier(font, k):
    """The font entry (Glyphs.get) with strokes k pixels heavier on each side at a glyph height of 100."""
    return (font[0], font[1] + k) if isinstance(font, tuple) else (font, k)


def _tight_region(img, rng, font, glyphs, region, rh, region_x, fg, boxes, settings):
    """Three region digits as real plates print them: the height of a two-digit region, in narrow cells
    (settings.region_tight_width) a fraction of a millimetre to 2 mm apart, centred in the field right of the line,
    often in heavier strokes; a 1 keeps its own width in the middle of its cell."""
    mm = PX_PER_MM
    W = img.shape[1]
    field = W - region_x - 8 * mm
    gap = rng.uniform(*settings.region_tight_gap) * mm
    cell = min(rh * rng.uniform(*settings.region_tight_width), (field - 2 * gap) / 3)
    if rng.random() < settings.region_bold:
        glyphs = Glyphs.get(_heavier(font, int(rng.integers(1, 4))))
    x = region_x + (W - region_x - 3 * cell - 2 * gap) / 2 + rng.uniform(-1.5, 1.5) * mm
    yb = rng.uniform(64, 70) * mm
    for ch in region:
        w = min(cell, rh * glyphs.aspect(ch)) if ch == "1" else cell
        _place_run(img, glyphs, ch, x + (cell - w) / 2, yb, [rh], [w], 0, fg, boxes, 0)
        x += cell + gap


def _finish_ru(img, rng, fg, bg, boxes, region, settings):
    """A Russian plate's screws, dirt and blot, each at its share of the plates (settings)."""
    if settings.screws and rng.random() < settings.screws:
        _screws(img, rng, fg, bg, settings)
    if settings.dirt and rng.random() < settings.dirt:
        _dirt(img, rng, boxes, region, settings)
    if settings.blots and rng.random() < settings.blots:
        _blot(img, rng, boxes, settings)


def render_ru_1line(rng, font, inverted=False, layout=None, text=None, settings=DEFAULT):
    if layout is None:
        layout = "military" if inverted else rng.choice(["car", "car", "car", "car", "trailer", "taxi"])
    main, region = ru_text(rng, layout, settings) if text is None else split_ru(text)
    glyphs = _ru_glyphs(rng, font, settings)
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
    if settings.text_scale != (1.0, 1.0):
        # smaller characters with more plate around them, still centred
        k = rng.uniform(*settings.text_scale)
        heights, widths, gap = [h * k for h in heights], [w * k for w in widths], gap * k
        x += (1 - k) * (sum(widths) / k + gap / k * (len(main) - 1)) / 2
        yb -= (1 - k) * 40 * mm
    boxes = []
    _place_run(img, glyphs, main, x, yb, heights, widths, gap, fg, boxes, 0)
    cv2.line(img, (int(region_x), 3), (int(region_x), H - 4), fg.tolist(), max(1, int(2 * mm)))
    rh = rng.uniform(*settings.region_height) * mm
    rheights = [rh] * len(region)
    if len(region) == 3 and settings.region_tight and rng.random() < settings.region_tight:
        _tight_region(img, rng, font, glyphs, region, rh, region_x, fg, boxes, settings)
    else:
        if settings.region_loose:
            # wider ranges of the region's width, spacing and place
            lo, hi, gap_lo = settings.region_loose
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
    _finish_ru(img, rng, fg, bg, boxes, len(region), settings)
    return img, boxes, main + region


def render_ru_2line(rng, font, inverted=False, text=None, settings=DEFAULT):
    layout = rng.choice(["car", "moto"]) if not inverted else "moto"
    main, region = ru_text(rng, layout, settings) if text is None else split_ru(text)
    if text is not None:
        layout = "car" if main[0] not in DIGITS else "moto"
    glyphs = _ru_glyphs(rng, font, settings)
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
    _finish_ru(img, rng, fg, bg, boxes, len(region), settings)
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


def de_dealer_text(rng):
    """A German dealer's text: a district of 1 to 3 letters, "06" and a number of 1 to 4 digits."""
    district = "".join(rng.choice(list(LATIN), int(rng.choice([1, 2, 3], p=[0.3, 0.5, 0.2]))))
    n = int(rng.integers(1, min(4, 6 - len(district)) + 1))
    return district, "06", str(rng.integers(1, 10)) + "".join(rng.choice(list(DIGITS), n - 1))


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


def _squeeze(widths, gap, seal, space, total, avail):
    """A German one-line plate's character widths and spaces, shrunk in proportion when their total is wider
    than the room on the plate."""
    if total <= avail:
        return widths, gap, seal, space, total
    s = avail / total
    return [[v * s for v in w] for w in widths], gap * s, seal * s, space * s, avail


def _fitted(img, boxes, band, rng, settings):
    """The plate shortened to its text (settings.de_fitted): the blank columns between the band and the first
    character and after the last one narrowed, the plate kept 340 mm long at least."""
    if not settings.de_fitted or rng.random() >= settings.de_fitted:
        return img, boxes
    mm = PX_PER_MM
    W = img.shape[1]
    first, last = int(min(b[1] for b in boxes)), int(np.ceil(max(b[3] for b in boxes)))
    left, right = rng.uniform(3, 9, 2) * mm
    short = max(0.0, 340 * mm - (band + left + (last - first) + right))
    left, right = left + short / 2, right + short / 2
    a, z = int(band + left), int(W - right)
    if a >= first or z <= last:
        return img, boxes
    shift = first - a
    img = np.concatenate([img[:, :a], img[:, first:last], img[:, z:]], axis=1)
    return img, [(c, x0 - shift, y0, x1 - shift, y1, line) for c, x0, y0, x1, y1, line in boxes]


def render_de_1line(rng, font, text=None, settings=DEFAULT):
    dealer = settings.de_dealer and rng.random() < settings.de_dealer
    if text is None and dealer:
        text = de_dealer_text(rng)
    district, letters, digits = de_text(rng, settings=settings) if text is None else text
    if settings.de_plate_face and rng.random() < settings.de_plate_face:
        font = DE_PLATE_FACE
        if settings.de_printed_w and rng.random() < settings.de_printed_w:
            font = DE_PLATE_FACE_PRINTED_W
            if settings.de_printed_i and rng.random() < settings.de_printed_i:
                font = DE_PLATE_FACE_PRINTED
    glyphs = Glyphs.get(font)
    if isinstance(glyphs, PlateGlyphs):
        img, boxes, reading, band = _render_de_1line_typeface(rng, glyphs, (district, letters, digits), settings)
        img, boxes = _fitted(img, boxes, band, rng, settings)
        if dealer:
            img = redden(img, boxes, rng)
        return img, boxes, reading
    img, fg, band = _german_blank(rng, glyphs, 520, 110, 0.3, 0.58, 0.3)
    H, W = img.shape[:2]
    mm = PX_PER_MM
    stretch = rng.uniform(0.75, 1.0)
    h = rng.uniform(70, 77) * mm
    gap = rng.uniform(2, 6) * mm
    groups = [district, letters, digits]
    minw = _least_width(rng, settings)
    widths = [_widths(glyphs, g, [h] * len(g), stretch, minw) for g in groups]
    seal = rng.uniform(30, 40) * mm
    space = rng.uniform(10, 20) * mm
    total = sum(sum(w) for w in widths) + gap * (sum(len(g) for g in groups) - 3) + seal + space + 2 * gap
    avail = W - band - 8 * mm
    widths, gap, seal, space, total = _squeeze(widths, gap, seal, space, total, avail)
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
    if settings.blots and rng.random() < settings.blots:
        _blot(img, rng, boxes, settings)
    img, boxes = _fitted(img, boxes, band, rng, settings)
    if dealer:
        img = redden(img, boxes, rng)
    return img, boxes, district + letters + digits


def _seals(img, rng, cx, d):
    """The two round stickers between the district and the letters, d pixels across: the inspection sticker
    above (a colour of its year, a darker ring of months, a light middle) and the state's seal below (silver
    grey with a coloured coat of arms)."""
    H = img.shape[0]
    r = d / 2
    top = (int(round(cx)), int(round(H * rng.uniform(0.3, 0.33))))
    colours = [(30, 140, 240), (200, 120, 40), (40, 200, 230), (60, 70, 160), (170, 110, 210), (70, 170, 70)]
    colour = np.float32(colours[int(rng.integers(len(colours)))]) * rng.uniform(0.85, 1.1)
    cv2.circle(img, top, int(r), tuple(float(v) for v in colour), -1, cv2.LINE_AA)
    cv2.circle(img, top, int(r * 0.82), tuple(float(v) for v in colour * 0.7), max(1, int(r * 0.12)), cv2.LINE_AA)
    cv2.circle(img, top, int(r * 0.4), tuple(float(v) for v in np.minimum(255, colour * 1.3 + 40)), -1, cv2.LINE_AA)
    bottom = (top[0], int(round(H * rng.uniform(0.67, 0.7))))
    silver = float(rng.uniform(140, 200))
    cv2.circle(img, bottom, int(r), (silver, silver, silver * 0.97), -1, cv2.LINE_AA)
    cv2.circle(img, bottom, int(r * 0.9), (silver * 0.6,) * 3, max(1, int(r * 0.08)), cv2.LINE_AA)
    arms = tuple(float(v) for v in rng.uniform(30, 220, 3))
    cv2.ellipse(img, bottom, (max(1, int(r * 0.35)), max(1, int(r * 0.45))), 0, 0, 360, arms, -1, cv2.LINE_AA)


def _render_de_1line_typeface(rng, glyphs, text, settings):
    """A German one-line plate (520 x 110 mm) in the plate typeface at its own proportions: characters 75 mm
    high in their published widths with even spacing, the seal stickers between the district and the letters, a
    space before the digits; the condensed width where the standard one does not fit, narrowed further where
    neither does."""
    district, letters, digits = text
    img, fg, band = _german_blank(rng, glyphs, 520, 110, 0.3, 0.58, 0.3)
    H, W = img.shape[:2]
    mm = PX_PER_MM
    groups = [district, letters, digits]
    h = rng.uniform(73, 76) * mm
    gap = rng.uniform(3.5, 5.5) * mm
    seal = rng.uniform(36, 42) * mm
    space = rng.uniform(14, 22) * mm
    avail = W - band - 10 * mm

    def layout(g):
        k = h / g.mm_height
        widths = [[g.mm_widths[c] * k for c in grp] for grp in groups]
        total = sum(sum(w) for w in widths) + gap * (sum(len(grp) for grp in groups) - 3) + seal + 2 * gap + space
        return widths, total

    widths, total = layout(glyphs)
    if total > avail:
        glyphs = glyphs.condensed
        widths, total = layout(glyphs)
    widths, gap, seal, space, total = _squeeze(widths, gap, seal, space, total, avail)
    x = band + 5 * mm + (avail - total) / 2 + rng.uniform(-2, 2) * mm
    yb = (H + h) / 2 + rng.uniform(-1.5, 1.5) * mm
    boxes = []
    x = _place_run(img, glyphs, district, x, yb, [h] * len(district), widths[0], gap, fg, boxes, 0)
    _seals(img, rng, x + seal / 2, min(seal - gap, 0.42 * H))
    x += seal + gap
    x = _place_run(img, glyphs, letters, x, yb, [h] * len(letters), widths[1], gap, fg, boxes, 0)
    x += space - gap
    _place_run(img, glyphs, digits, x, yb, [h] * len(digits), widths[2], gap, fg, boxes, 0)
    if settings.blots and rng.random() < settings.blots:
        _blot(img, rng, boxes, settings)
    return img, boxes, district + letters + digits, band


def render_de_2line(rng, font, text=None, settings=DEFAULT):
    """A German two-line plate (340 x 200 mm): the district above, letters and digits below, the EU band
    over both lines. The reading is the top line, then the bottom one."""
    district, letters, digits = de_text(rng, settings=settings) if text is None else text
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
    minw = _least_width(rng, settings)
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
    if settings.blots and rng.random() < settings.blots:
        _blot(img, rng, boxes, settings)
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


def render_plate(rng, kind, font, inverted=False, text=None, settings=DEFAULT):
    """text: None for a random one; a string for Russian plates, (district, letters, digits) for German ones."""
    if kind == "ru_1line":
        return render_ru_1line(rng, font, inverted, text=text, settings=settings)
    if kind == "ru_2line":
        return render_ru_2line(rng, font, inverted, text=text, settings=settings)
    if kind == "de_1line":
        return render_de_1line(rng, font, text=text, settings=settings)
    if kind == "de_2line":
        return render_de_2line(rng, font, text=text, settings=settings)
    if kind == "other":
        return render_other(rng, font)
    raise ValueError(kind)
