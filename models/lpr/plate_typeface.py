"""The German number plate typeface, drawn here from its published geometry: characters 75 mm high with strokes
about 10 mm wide, letters 47.5 mm and digits 44.5 mm wide (a condensed width of 40.5 and 38.5 mm for long texts),
straight strokes with angular joins and cut corners, made so that one character cannot be painted into another:
the 0 narrower and more angular than the round-cornered O, a 1 with a flag and no foot, an I that is a plain bar,
a 3 with a flat top, a W whose inner apex stays under the top line. Plates on the road print the W otherwise and
the I with serifs (printed_w, printed_i).

Every glyph is a list of filled polygons (rings for the bowls) in millimetres on a grid of its own width and 75 mm
height, y downwards; TypefaceGlyphs rasterises them once into ink masks as fonts.Glyphs has them."""
import cv2
import numpy as np

HEIGHT = 75.0
STANDARD = {"letter": 47.5, "digit": 44.5, "stroke": 10.0}
CONDENSED = {"letter": 40.5, "digit": 38.5, "stroke": 9.0}
# the ink width of the narrow characters (mm, standard width); the condensed width scales them with the stroke
NARROW = {"I": 10.0, "1": 24.0}
# the I as plates on the road print it: the widths in mm of its top serif and of its foot (its ink width)
PRINTED_I = {"top": 20.0, "foot": 30.0}
# pixels per mm of the masks (drawn at SUPERSAMPLE times that and reduced)
PX_PER_MM = 4
SUPERSAMPLE = 4


def _rounded(x0, y0, x1, y1, r, steps=6):
    """A rectangle whose corners are arcs of radius r (r may be a 4-tuple: top-left, top-right, bottom-right,
    bottom-left; 0 keeps a corner square, a negative value cuts it straight at 45 degrees)."""
    rs = r if isinstance(r, tuple) else (r, r, r, r)
    most = 0.48 * min(x1 - x0, y1 - y0)
    rs = tuple(float(np.clip(v, -most, most)) for v in rs)
    corners = [((x0, y0), (1, 1), 180), ((x1, y0), (-1, 1), 270), ((x1, y1), (-1, -1), 0), ((x0, y1), (1, -1), 90)]
    pts = []
    for (cx, cy), (sx, sy), a0, rr in zip([c[0] for c in corners], [c[1] for c in corners],
                                          [c[2] for c in corners], rs):
        if rr == 0:
            pts.append((cx, cy))
            continue
        if rr < 0:
            rr = -rr
            start = (cx, cy + sy * rr) if a0 in (180, 0) else (cx + sx * rr, cy)
            end = (cx + sx * rr, cy) if a0 in (180, 0) else (cx, cy + sy * rr)
            pts += [start, end]
            continue
        ox, oy = cx + sx * rr, cy + sy * rr
        for k in range(steps + 1):
            a = np.radians(a0 + 90 * k / steps)
            pts.append((ox + rr * np.cos(a), oy + rr * np.sin(a)))
    return pts


def _seg(p, q, w):
    """A straight stroke of width w from p to q with square ends."""
    p, q = np.float64(p), np.float64(q)
    d = q - p
    n = np.array([-d[1], d[0]]) / max(1e-9, np.hypot(*d)) * w / 2
    return [tuple(p + n), tuple(q + n), tuple(q - n), tuple(p - n)]


def _cut(x, y0, y1, x_to, w):
    """A slanted stroke of horizontal width w whose left edge runs from (x, y0) to (x_to, y1): the diagonals of
    A, K, M, N, V, W, X, Y, Z, 7 and the like, cut flat at the top and bottom lines."""
    return [(x, y0), (x + w, y0), (x_to + w, y1), (x_to, y1)]


def _ring(outer, inner):
    return ("ring", outer, inner)


def _glyph(ch, W, s, printed_w=False, printed_i=False):
    """The glyph's polygons (lists of points, or _ring's) on a W x 75 grid with strokes s wide; printed_w,
    printed_i: the W, the I as plates on the road print them."""
    H = HEIGHT
    m = H / 2
    hs = s * 1.05  # diagonals a little wider horizontally, so that they look as heavy as the stems
    r_out = W * 0.3
    if ch == "A":
        top = W * 0.38
        bar = H * 0.64
        return [_cut((W - top) / 2 - hs * 0.3, 0, H, 0, hs), _cut((W + top) / 2 - hs * 0.7, 0, H, W - hs, hs),
                [((W - top) / 2 - hs * 0.3, 0), ((W + top) / 2 + hs * 0.3, 0), ((W + top) / 2, s * 0.8),
                 ((W - top) / 2, s * 0.8)],
                [(W * 0.16, bar - s / 2), (W * 0.84, bar - s / 2), (W * 0.86, bar + s / 2), (W * 0.14, bar + s / 2)]]
    if ch == "B":
        mid = H * 0.46
        return [[(0, 0), (s, 0), (s, H), (0, H)],
                _ring(_rounded(0, 0, W * 0.9, mid + s / 2, (0, -s * 1.3, -s * 1.3, 0)),
                      _rounded(s, s, W * 0.9 - s, mid - s / 2, (0, -s * 0.5, -s * 0.5, 0))),
                _ring(_rounded(0, mid - s / 2, W, H, (0, -s * 1.4, -s * 1.4, 0)),
                      _rounded(s, mid + s / 2, W - s, H - s, (0, -s * 0.6, -s * 0.6, 0)))]
    if ch == "C":
        return [_open_bowl(W, s, r_out, H * 0.3, H * 0.7)]
    if ch == "D":
        return [_ring(_rounded(0, 0, W, H, (0, -W * 0.38, -W * 0.38, 0)),
                      _rounded(s, s, W - s, H - s, (0, -W * 0.3, -W * 0.3, 0)))]
    if ch == "E":
        return [[(0, 0), (s, 0), (s, H), (0, H)], [(0, 0), (W, 0), (W, s), (0, s)],
                [(0, m - s / 2), (W * 0.82, m - s / 2), (W * 0.82, m + s / 2), (0, m + s / 2)],
                [(0, H - s), (W, H - s), (W, H), (0, H)]]
    if ch == "F":
        return [[(0, 0), (s, 0), (s, H), (0, H)], [(0, 0), (W, 0), (W, s), (0, s)],
                [(0, m - s / 2), (W * 0.8, m - s / 2), (W * 0.8, m + s / 2), (0, m + s / 2)]]
    if ch == "G":
        return [_open_bowl(W, s, r_out, H * 0.3, H * 0.48),
                [(W * 0.5, H * 0.48), (W, H * 0.48), (W, H * 0.48 + s), (W * 0.5, H * 0.48 + s)],
                [(W - s, H * 0.48), (W, H * 0.48), (W, H - s * 0.8), (W - s, H - s * 0.8)]]
    if ch == "H":
        return [[(0, 0), (s, 0), (s, H), (0, H)], [(W - s, 0), (W, 0), (W, H), (W - s, H)],
                [(0, m - s / 2), (W, m - s / 2), (W, m + s / 2), (0, m + s / 2)]]
    if ch == "I":
        if printed_i:
            return _printed_i(W, H, s)
        return [[(0, 0), (W, 0), (W, H), (0, H)]]
    if ch == "J":
        top = H * 0.4
        return [("open", _rounded(0, top, W, H, (0, 0, r_out, r_out)),
                 _rounded(s, top - 1, W - s, H - s, (0, 0, r_out - s * 0.7, r_out - s * 0.7)),
                 [(-1, top - 1), (W * 0.5, top - 1), (W * 0.5, H * 0.68), (-1, H * 0.68)]),
                [(W - s, 0), (W, 0), (W, top + 1), (W - s, top + 1)]]
    if ch == "K":
        j = H * 0.6
        return [[(0, 0), (s, 0), (s, H), (0, H)], _cut(W - hs * 1.1, 0, j, s * 0.6, hs * 1.1),
                _cut(W * 0.38, H * 0.42, H, W - hs * 1.1, hs * 1.1)]
    if ch == "L":
        return [[(0, 0), (s, 0), (s, H), (0, H)], [(0, H - s), (W, H - s), (W, H), (0, H)]]
    if ch == "M":
        v = H * 0.62
        return [[(0, 0), (s, 0), (s, H), (0, H)], [(W - s, 0), (W, 0), (W, H), (W - s, H)],
                _cut(0, 0, v, W / 2 - hs / 2, hs), _cut(W - hs, 0, v, W / 2 - hs / 2, hs)]
    if ch == "N":
        return [[(0, 0), (s, 0), (s, H), (0, H)], [(W - s, 0), (W, 0), (W, H), (W - s, H)],
                _cut(0, 0, H, W - hs * 1.15, hs * 1.15)]
    if ch == "O":
        return [_ring(_rounded(0, 0, W, H, W * 0.46, 10), _rounded(s, s, W - s, H - s, W * 0.46 - s, 10))]
    if ch == "P":
        bowl = H * 0.58
        return [[(0, 0), (s, 0), (s, H), (0, H)],
                _ring(_rounded(0, 0, W, bowl, (0, -s * 1.6, -s * 1.6, 0)),
                      _rounded(s, s, W - s, bowl - s, (0, -s * 0.7, -s * 0.7, 0)))]
    if ch == "Q":
        return [_ring(_rounded(0, 0, W, H, W * 0.46, 10), _rounded(s, s, W - s, H - s, W * 0.46 - s, 10)),
                _seg((W * 0.55, H * 0.68), (W * 0.96, H * 1.0 - s * 0.35), s)]
    if ch == "R":
        bowl = H * 0.55
        return [[(0, 0), (s, 0), (s, H), (0, H)],
                _ring(_rounded(0, 0, W, bowl, (0, -s * 1.6, -s * 1.6, 0)),
                      _rounded(s, s, W - s, bowl - s, (0, -s * 0.7, -s * 0.7, 0))),
                _cut(W * 0.36, bowl - s, H, W - hs * 1.1, hs * 1.1)]
    if ch == "S":
        return _s_shape(W, s, H)
    if ch == "T":
        return [[(0, 0), (W, 0), (W, s), (0, s)], [((W - s) / 2, 0), ((W + s) / 2, 0), ((W + s) / 2, H), ((W - s) / 2, H)]]
    if ch == "U":
        return [_ring(_rounded(0, -1, W, H, (0, 0, r_out, r_out)),
                      _rounded(s, -2, W - s, H - s, (0, 0, r_out - s * 0.7, r_out - s * 0.7)))]
    if ch == "V":
        foot = W * 0.22
        return [_cut(0, 0, H, (W - foot) / 2 - hs * 0.2, hs), _cut(W - hs, 0, H, (W + foot) / 2 - hs * 0.8, hs)]
    if ch == "W":
        w = s * 0.95
        if printed_w:
            # as plates on the road print it: outer strokes almost upright, the inner apex at about half the height
            foot = W * 0.09
            return _w(W, H, w, H * 0.48, foot + w * 0.75, W - foot - w * 0.75)
        # the outer strokes stand a little inwards at the foot; the inner apex stays well under the top line
        return _w(W, H, w, H * 0.3, W * 0.27, W * 0.73)
    if ch == "X":
        return [_cut(0, 0, H, W - hs * 1.1, hs * 1.1), _cut(W - hs * 1.1, 0, H, 0, hs * 1.1)]
    if ch == "Y":
        j = H * 0.48
        return [_cut(0, 0, j, (W - s) / 2, hs), _cut(W - hs, 0, j, (W + s) / 2 - hs, hs),
                [((W - s) / 2, j - 2), ((W + s) / 2, j - 2), ((W + s) / 2, H), ((W - s) / 2, H)]]
    if ch == "Z":
        return [[(W * 0.04, 0), (W, 0), (W, s), (W * 0.04, s)], [(0, H - s), (W, H - s), (W, H), (0, H)],
                _cut(W - hs * 1.2, s * 0.5, H - s * 0.5, 0, hs * 1.2)]
    return _digit(ch, W, s)


def _printed_i(W, H, s):
    """The I with serifs, W wide at the foot: a stem s wide, a top serif (PRINTED_I's share of W) cut to the stem
    at 45 degrees, a foot serif with a shallow cut."""
    c = W / 2
    top = W * PRINTED_I["top"] / PRINTED_I["foot"]
    t = H * 0.1  # the height of either serif
    return [[(c - s / 2, 0), (c + s / 2, 0), (c + s / 2, H), (c - s / 2, H)],
            [(c - top / 2, 0), (c + top / 2, 0), (c + top / 2, t), (c + s / 2, t + (top - s) / 2),
             (c - s / 2, t + (top - s) / 2), (c - top / 2, t)],
            [(c - s / 2, H - t - s * 0.3), (c + s / 2, H - t - s * 0.3), (W, H - t), (W, H), (0, H), (0, H - t)]]


def _w(W, H, w, apex, f1, f2):
    """The W's strokes w wide: the outer ones from the top corners, the inner ones from the apex (its height from
    the top), the strokes of each side meeting at the feet f1 and f2 (their middles on the base line)."""
    return [_cut(0, 0, H, f1 - w * 0.75, w), _cut(W - w, 0, H, f2 - w * 0.25, w),
            _cut(W / 2 - w / 2, apex, H, f1 - w * 0.25, w), _cut(W / 2 - w / 2, apex, H, f2 - w * 0.75, w),
            [(W / 2 - w / 2, apex), (W / 2 + w / 2, apex), (W / 2 + w * 0.2, apex - w * 0.3),
             (W / 2 - w * 0.2, apex - w * 0.3)]]


def _open_bowl(W, s, r, y_top_end, y_bottom_end):
    """The ring of C and G: a round-cornered bowl open on the right between y_top_end and y_bottom_end, its
    terminals cut straight."""
    H = HEIGHT
    return ("open", _rounded(0, 0, W, H, (r, -r * 0.8, -r * 0.8, r), 8),
            _rounded(s, s, W - s, H - s, (r - s * 0.7, -r * 0.5, -r * 0.5, r - s * 0.7), 8),
            [(W * 0.55, y_top_end), (W + 1, y_top_end), (W + 1, y_bottom_end), (W * 0.55, y_bottom_end)])


def _s_shape(W, s, H):
    m = H * 0.47
    c = s * 1.6
    return [[(c, 0), (W - s * 0.3, 0), (W - s * 0.3, s), (c, s)],
            [(c, 0), (c + 0.01, s), (s, s + c - s * 0.3), (0, c)],
            [(0, c), (s, c), (s, m - s * 0.5), (0, m - s * 0.5)],
            [(0, m - s * 0.5), (s, m - s * 0.5), (s + s * 0.3, m - s * 0.3), (W - c, m - s * 0.3),
             (W - c, m + s * 0.7), (c * 0.6, m + s * 0.7)],
            [(W - c, m - s * 0.3), (W, m + c - s), (W - s, m + c - s * 0.3), (W - c - s * 0.3, m + s * 0.7)],
            [(W - s, m + c - s), (W, m + c - s), (W, H - c), (W - s, H - c)],
            [(W, H - c), (W - c, H), (W - c, H - s), (W - s, H - c - 0.01)],
            [(0, H - s), (W - c, H - s), (W - c, H), (0, H)]]


def _digit(ch, W, s):
    H = HEIGHT
    m = H / 2
    hs = s * 1.05
    if ch == "0":
        c = W * 0.3
        return [_ring(_rounded(0, 0, W, H, -c), _rounded(s, s, W - s, H - s, -(c - s * 0.45)))]
    if ch == "1":
        return [[(W - s, 0), (W, 0), (W, H), (W - s, H)],
                [(W - s, 0), (W - s, s * 1.3), (0, H * 0.34 + s * 1.3), (0, H * 0.34)]]
    if ch == "2":
        c = s * 1.6
        y = H * 0.4
        return [[(0, c), (c, 0), (W - c, 0), (W, c), (W, y), (W - s, y + s * 0.2), (W - s, c + s * 0.1),
                 (W - c - 0.1 * s, s), (c + 0.1 * s, s), (s, c + s * 0.1), (s, H * 0.22), (0, H * 0.22)],
                [(W - s, y - s * 0.1), (W, y), (W - s * 0.2, y + s * 0.6), (s * 1.3, H - s), (0, H - s), (0, H - s * 1.3)],
                [(0, H - s), (W, H - s), (W, H), (0, H)]]
    if ch == "3":
        m3 = H * 0.42
        c = s * 1.6
        return [[(0, 0), (W, 0), (W, s), (0, s)],
                _cut(W - hs * 1.3, s * 0.5, m3 + s * 0.5, W * 0.35, hs * 1.3),
                [(W * 0.35, m3 - s * 0.5), (W - c, m3 - s * 0.5), (W, m3 + c - s * 0.5), (W, H - c), (W - c, H),
                 (0, H), (0, H - s), (W - c - s * 0.3, H - s), (W - s, H - c - s * 0.1), (W - s, m3 + c),
                 (W - c - s * 0.3, m3 + s * 0.5), (W * 0.35, m3 + s * 0.5)]]
    if ch == "4":
        bar = H * 0.7
        stem = W * 0.68
        return [_cut(stem - hs * 0.1, 0, bar, 0, hs * 1.1),
                [(stem - hs * 0.1, 0), (stem + s, 0), (stem + s, H), (stem, H)],
                [(0, bar - s * 0.5), (W, bar - s * 0.5), (W, bar + s * 0.5), (0, bar + s * 0.5)]]
    if ch == "5":
        t = H * 0.42
        c = s * 1.6
        return [[(s * 0.3, 0), (W * 0.95, 0), (W * 0.95, s), (s * 0.3, s)],
                [(s * 0.3, 0), (s * 1.3, 0), (s * 1.2, t + s * 0.5), (s * 0.2, t + s * 0.5)],
                [(s * 0.2, t - s * 0.5), (W - c, t - s * 0.5), (W, t - s * 0.5 + c), (W, H - c), (W - c, H), (0, H),
                 (0, H - s), (W - c - s * 0.3, H - s), (W - s, H - c - s * 0.1), (W - s, t + c - s * 0.3),
                 (W - c - s * 0.3, t + s * 0.5), (s * 0.2, t + s * 0.5)]]
    if ch == "6":
        t = H * 0.4
        c = min(s * 1.8, W * 0.3)
        return [_ring(_rounded(0, t, W, H, (-c, -c, -c, -c)),
                      _rounded(s, t + s, W - s, H - s, (-(c - s * 0.45),) * 4)),
                _cut(W * 0.62, 0, t + c * 0.6, 0, hs * 1.2)]
    if ch == "7":
        return [[(0, 0), (W, 0), (W, s), (0, s)], _cut(W - hs * 1.25, s * 0.5, H, W * 0.12, hs * 1.25)]
    if ch == "8":
        mid = H * 0.45
        c = s * 1.5
        return [_ring(_rounded(W * 0.05, 0, W * 0.95, mid + s / 2, (-c,) * 4),
                      _rounded(W * 0.05 + s, s, W * 0.95 - s, mid - s / 2, (-(c - s * 0.45),) * 4)),
                _ring(_rounded(0, mid - s / 2, W, H, (-c * 1.1,) * 4),
                      _rounded(s, mid + s / 2, W - s, H - s, (-(c * 1.1 - s * 0.45),) * 4))]
    if ch == "9":
        b = H * 0.6
        c = min(s * 1.8, W * 0.3)
        return [_ring(_rounded(0, 0, W, b, (-c,) * 4), _rounded(s, s, W - s, b - s, (-(c - s * 0.45),) * 4)),
                _cut(W - hs * 1.2, b - c * 0.6, H, W * 0.38 - hs * 1.2 + hs * 0.6, hs * 1.2)]
    raise KeyError(ch)


def glyph_width(ch, condensed=False, printed_i=False):
    """The ink width of a character in mm (printed_i: _glyph's)."""
    spec = CONDENSED if condensed else STANDARD
    if ch == "I" and printed_i:
        return PRINTED_I["foot"] * spec["stroke"] / STANDARD["stroke"]
    if ch in NARROW:
        return NARROW[ch] * spec["stroke"] / STANDARD["stroke"]
    return spec["digit"] if ch.isdigit() else spec["letter"]


def rasterise(ch, condensed=False, px_per_mm=PX_PER_MM, printed_w=False, printed_i=False):
    """The ink mask (uint8, 255 = ink) of one character, W x 75 mm at px_per_mm (printed_w, printed_i: _glyph's)."""
    spec = CONDENSED if condensed else STANDARD
    W = glyph_width(ch, condensed, printed_i)
    k = px_per_mm * SUPERSAMPLE
    pad = 2
    size = (int(np.ceil((HEIGHT + 2 * pad) * k)), int(np.ceil((W + 2 * pad) * k)))
    ink = np.zeros(size, np.uint8)

    def pts(poly):
        return np.round((np.asarray(poly, np.float64) + pad) * k).astype(np.int32)

    parts = _glyph(ch, W, spec["stroke"], printed_w, printed_i)
    for part in parts:
        layer = np.zeros_like(ink)
        if isinstance(part, tuple) and part[0] == "ring":
            cv2.fillPoly(layer, [pts(part[1])], 255)
            cv2.fillPoly(layer, [pts(part[2])], 0)
        elif isinstance(part, tuple) and part[0] == "open":
            cv2.fillPoly(layer, [pts(part[1])], 255)
            cv2.fillPoly(layer, [pts(part[2])], 0)
            cv2.fillPoly(layer, [pts(part[3])], 0)
        else:
            cv2.fillPoly(layer, [pts(part)], 255)
        ink = np.maximum(ink, layer)
    # keep the ink within the grid (diagonals cut flat at the top and bottom lines)
    grid = np.zeros_like(ink)
    cv2.rectangle(grid, tuple(pts([(0, 0)])[0]), tuple(pts([(W, HEIGHT)])[0] - 1), 255, -1)
    ink = np.minimum(ink, grid)
    small = cv2.resize(ink, (size[1] // SUPERSAMPLE, size[0] // SUPERSAMPLE), interpolation=cv2.INTER_AREA)
    ys, xs = np.nonzero(small > 40)
    return small[ys.min():ys.max() + 1, xs.min():xs.max() + 1].copy()
