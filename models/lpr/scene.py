"""Backgrounds, vehicles and the plate's place on them: what a camera sees before its own effects."""
import cv2
import numpy as np

from .fonts import ALPHABET, TRAIN_FONTS, Glyphs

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


def plate_quad(rng, cx, cy, plate_w, plate_h, yaw=(-30, 30), pitch=(-20, 20), roll=(-8, 8), focal=(2.5, 6)):
    """A plate rectangle turned in space (yaw, pitch and roll drawn from the ranges in degrees) and seen by a
    pinhole camera whose focal length is a factor from focal on the plate's width (short: close range, the far
    edge visibly shorter)."""
    yaw, pitch, roll = np.deg2rad([rng.uniform(*yaw), rng.uniform(*pitch), rng.uniform(*roll)])
    pts = np.array([[-1, -1, 0], [1, -1, 0], [1, 1, 0], [-1, 1, 0]], np.float64) * [plate_w / 2, plate_h / 2, 0]
    Ry = np.array([[np.cos(yaw), 0, np.sin(yaw)], [0, 1, 0], [-np.sin(yaw), 0, np.cos(yaw)]])
    Rx = np.array([[1, 0, 0], [0, np.cos(pitch), -np.sin(pitch)], [0, np.sin(pitch), np.cos(pitch)]])
    Rz = np.array([[np.cos(roll), -np.sin(roll), 0], [np.sin(roll), np.cos(roll), 0], [0, 0, 1]])
    p = pts @ (Rz @ Rx @ Ry).T
    f = plate_w * rng.uniform(*focal)
    p[:, 2] += f
    q = p[:, :2] * f / p[:, 2:3]
    # plate_w is the apparent width
    q *= plate_w / max(1e-6, q[:, 0].max() - q[:, 0].min())
    return (q + [cx, cy]).astype(np.float32)


def plate_holder(rng, img, quad, plate_size):
    """A holder frame drawn where a plate of plate_size (height, width) is about to be pasted at quad: a rim of 3 to
    8 % of the plate height around it, dark, chrome or light, and a strip of 12 to 30 % of its height below it,
    with a dealer's line in 60 % of them."""
    ph, pw = plate_size
    rim, strip = rng.uniform(0.03, 0.08) * ph, rng.uniform(0.12, 0.3) * ph
    tone = int(rng.integers(3))
    level = (rng.uniform(5, 60), rng.uniform(150, 235), rng.uniform(180, 250))[tone]
    H, W = int(ph + 2 * rim + strip), int(pw + 2 * rim)
    frame = np.empty((H, W, 3), np.float32)
    frame[:] = level * rng.uniform(0.9, 1.1, 3)
    if tone == 1:
        frame *= np.linspace(1.1, 0.7, H, dtype=np.float32)[:, None, None]
    if rng.random() < 0.6:
        word = SIGN_WORDS[int(rng.integers(len(SIGN_WORDS)))]
        scale = strip * 0.7 / 22.0
        ink = tuple(float(v) for v in (rng.uniform(200, 255, 3) if tone == 0 else rng.uniform(0, 80, 3)))
        (tw, _), _ = cv2.getTextSize(word, cv2.FONT_HERSHEY_SIMPLEX, scale, 1)
        cv2.putText(frame, word, (int(max(0, (W - tw) / 2)), int(H - strip * 0.2)), cv2.FONT_HERSHEY_SIMPLEX, scale,
                    ink, max(1, int(scale * 2)), cv2.LINE_AA)
    np.clip(frame, 0, 255, out=frame)
    M = cv2.getPerspectiveTransform(np.float32([[0, 0], [pw, 0], [pw, ph], [0, ph]]), quad.astype(np.float32))
    outline = np.float32([[-rim, -rim], [pw + rim, -rim], [pw + rim, ph + rim + strip], [-rim, ph + rim + strip]])
    paste_plate(img, frame, cv2.perspectiveTransform(outline[None], M)[0], rng)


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
