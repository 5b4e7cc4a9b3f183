"""Seeded street scenes for the car detector: several vehicles, motorcycles and people, with their boxes.

A scene is rendered at a camera size and squeezed to the network's 512 x 512 input, as the library
resizes a frame. Boxes are (x0, y0, x1, y1) fractions of the frame; classes follow the network's
labels: 0 car, 1 person, 2 motorcycle. A box mostly hidden by nearer objects is kept as "ignored"
(class -1): the loss neither rewards nor punishes a detection on it.
"""
import multiprocessing as mp

import cv2
import numpy as np

from lpr import render as R

SIDE = 512
# The seed of the held-out scenes that car.evaluate measures on (never trained on).
HELD_OUT_SEED = 9001
CAR, PERSON, MOTORCYCLE, IGNORED = 0, 1, 2, -1
KINDS = ["ru_1line", "ru_2line", "de_1line", "other"]
KIND_PROBS = [0.35, 0.15, 0.35, 0.15]


def _plate(rng, fonts):
    if rng.random() >= 0.85:
        return None
    kind = KINDS[int(rng.choice(4, p=KIND_PROBS))]
    font = fonts[int(rng.integers(len(fonts)))]
    pimg, _, _ = R.render_plate(rng, kind, font, kind.startswith("ru") and rng.random() < 0.1)
    return pimg


def _car(rng, img, cx, bottom, width, fonts):
    # draw_vehicle draws its height first: read it from a copy of the generator's state
    state = rng.bit_generator.state
    height = width * rng.uniform(0.7, 1.0)
    rng.bit_generator.state = state
    R.draw_vehicle(rng, img, cx, bottom, width, _plate(rng, fonts))
    return cx - width / 2, bottom - height, cx + width / 2, bottom + height * 0.1


def _person(rng, img, cx, bottom, height):
    w = height * rng.uniform(0.28, 0.4)
    skin = rng.uniform(60, 230, 3)
    coat = rng.uniform(10, 240, 3)
    legs = rng.uniform(10, 200, 3)
    head = height * 0.13
    top = bottom - height
    cv2.ellipse(img, (int(cx), int(top + head / 2)), (max(1, int(head * 0.4)), max(1, int(head / 2))), 0, 0, 360,
                skin.tolist(), -1, cv2.LINE_AA)
    torso = np.array([[cx - w / 2, top + head * 1.1], [cx + w / 2, top + head * 1.1],
                      [cx + w * 0.4, top + height * 0.55], [cx - w * 0.4, top + height * 0.55]], np.int32)
    cv2.fillPoly(img, [torso], coat.tolist(), cv2.LINE_AA)
    step = rng.uniform(0, 0.15) * height
    for side in (-1, 1):
        hip = (int(cx + side * w * 0.2), int(top + height * 0.55))
        foot = (int(cx + side * (w * 0.2 + step / 2)), int(bottom))
        cv2.line(img, hip, foot, legs.tolist(), max(1, int(w * 0.3)), cv2.LINE_AA)
        hand = (int(cx + side * w * rng.uniform(0.5, 0.7)), int(top + height * rng.uniform(0.45, 0.6)))
        cv2.line(img, (int(cx + side * w * 0.45), int(top + head * 1.3)), hand, coat.tolist(), max(1, int(w * 0.15)),
                 cv2.LINE_AA)
    return cx - w * 0.7, top, cx + w * 0.7, bottom


def _motorcycle(rng, img, cx, bottom, height, fonts):
    """A motorcycle with its rider seen from behind or ahead: wheel, body, rider and sometimes a plate."""
    w = height * rng.uniform(0.35, 0.5)
    top = bottom - height
    tyre = (int(rng.uniform(5, 40)),) * 3
    cv2.ellipse(img, (int(cx), int(bottom - height * 0.12)), (max(1, int(w * 0.13)), max(1, int(height * 0.12))), 0,
                0, 360, tyre, -1, cv2.LINE_AA)
    body = rng.uniform(10, 240, 3)
    frame = np.array([[cx - w * 0.3, bottom - height * 0.2], [cx + w * 0.3, bottom - height * 0.2],
                      [cx + w * 0.4, bottom - height * 0.45], [cx - w * 0.4, bottom - height * 0.45]], np.int32)
    cv2.fillPoly(img, [frame], body.tolist(), cv2.LINE_AA)
    lamp = (0, 0, 220) if rng.random() < 0.6 else (230, 230, 230)
    cv2.circle(img, (int(cx), int(bottom - height * 0.33)), max(1, int(w * 0.08)), lamp, -1, cv2.LINE_AA)
    cv2.line(img, (int(cx - w / 2), int(bottom - height * 0.5)), (int(cx + w / 2), int(bottom - height * 0.5)),
             (30, 30, 30), max(1, int(height * 0.02)), cv2.LINE_AA)
    # rider
    coat = rng.uniform(10, 240, 3)
    torso = np.array([[cx - w * 0.35, bottom - height * 0.42], [cx + w * 0.35, bottom - height * 0.42],
                      [cx + w * 0.3, top + height * 0.2], [cx - w * 0.3, top + height * 0.2]], np.int32)
    cv2.fillPoly(img, [torso], coat.tolist(), cv2.LINE_AA)
    helmet = rng.uniform(10, 240, 3)
    cv2.circle(img, (int(cx), int(top + height * 0.1)), max(1, int(height * 0.1)), helmet.tolist(), -1, cv2.LINE_AA)
    pimg = _plate(rng, fonts) if rng.random() < 0.5 else None
    if pimg is not None:
        ph, pw = pimg.shape[:2]
        plate_w = w * 0.45
        plate_h = plate_w * ph / pw
        pcy = bottom - height * 0.27
        quad = np.array([[cx - plate_w / 2, pcy - plate_h / 2], [cx + plate_w / 2, pcy - plate_h / 2],
                         [cx + plate_w / 2, pcy + plate_h / 2], [cx - plate_w / 2, pcy + plate_h / 2]], np.float32)
        R.paste_plate(img, pimg, quad, rng)
    return cx - w / 2, top, cx + w / 2, bottom


def _colour_effects(rng, img):
    """Lighting, blur and noise of a float BGR image; returns uint8 BGR."""
    out = img * rng.uniform(0.5, 1.2) + rng.uniform(-25, 25)
    out = 255.0 * (np.clip(out, 0, 255) / 255.0) ** rng.uniform(0.7, 1.5)
    if rng.random() < 0.4:
        out = cv2.GaussianBlur(out, (0, 0), rng.uniform(0.3, 1.5))
    out = out + rng.normal(0, 1, out.shape).astype(np.float32) * rng.uniform(0, 10)
    return np.clip(out, 0, 255).astype(np.uint8)


def scene(rng, fonts, signs=0.3, dense=False, pairs=False):
    """One scene: (512 x 512 x 3 uint8 BGR, boxes float32 N x 4, classes int64 N). Dense scenes have 2 to 8
    objects, larger frames and more small vehicles; with pairs, half of them also two vehicles side by side
    at about the same distance, so that one box over both is learnt as wrong."""
    W = int(rng.integers(480, 1400 if dense else 1000))
    H = int(W * rng.uniform(0.5, 0.85))
    img = R.random_background(rng, W, H, signs)
    if rng.random() < 0.5:
        # a road: horizon and a darker carriageway
        hy = int(H * rng.uniform(0.15, 0.5))
        road = rng.uniform(50, 140)
        cv2.rectangle(img, (0, hy), (W, H), (road, road, road * rng.uniform(0.9, 1.1)), -1)
        for _ in range(int(rng.integers(0, 4))):
            x = rng.uniform(0, W)
            cv2.line(img, (int(x), H), (int(W / 2 + (x - W / 2) * 0.2), hy), (220, 220, 220), int(rng.integers(1, 6)))
    objects = []
    n = int(rng.integers(2, 9) if dense else rng.integers(0, 7))
    for _ in range(n):
        r = rng.random()
        bottom = rng.uniform(0.3, 1.05) * H
        cx = rng.uniform(0.0, 1.0) * W
        if r < 0.6:
            smallest, largest = (0.04, 0.3) if dense and rng.random() < 0.6 else (0.07, 0.55)
            width = float(np.exp(rng.uniform(np.log(smallest), np.log(largest)))) * W
            objects.append((bottom, CAR, (cx, bottom, width)))
        elif r < 0.8:
            height = float(np.exp(rng.uniform(np.log(0.08), np.log(0.6)))) * H
            objects.append((bottom, MOTORCYCLE, (cx, bottom, height)))
        else:
            height = float(np.exp(rng.uniform(np.log(0.06), np.log(0.5)))) * H
            objects.append((bottom, PERSON, (cx, bottom, height)))
    if pairs and rng.random() < 0.5:
        width = float(np.exp(rng.uniform(np.log(0.12), np.log(0.45)))) * W
        bottom = rng.uniform(0.5, 1.0) * H
        cx = rng.uniform(0.1, 0.9) * W
        other = width * rng.uniform(0.85, 1.15)
        side = 1 if rng.random() < 0.5 else -1
        gap = width * rng.uniform(0.0, 0.12)
        objects.append((bottom, CAR, (cx, bottom, width)))
        objects.append((bottom + rng.uniform(-0.1, 0.1) * width, CAR,
                        (cx + side * (width / 2 + other / 2 + gap), bottom, other)))
    objects.sort(key=lambda o: o[0])  # farther (higher) objects first; nearer ones hide them
    owner = np.full((H, W), -1, np.int32)
    boxes, classes = [], []
    for k, (_, cls, args) in enumerate(objects):
        if cls == CAR:
            box = _car(rng, img, *args, fonts)
        elif cls == MOTORCYCLE:
            box = _motorcycle(rng, img, *args, fonts)
        else:
            box = _person(rng, img, *args)
        x0, y0 = max(0, int(box[0])), max(0, int(box[1]))
        x1, y1 = min(W, int(np.ceil(box[2]))), min(H, int(np.ceil(box[3])))
        owner[y0:y1, x0:x1] = k
        boxes.append(box)
        classes.append(cls)
    out_boxes, out_classes = [], []
    for k, (box, cls) in enumerate(zip(boxes, classes)):
        x0, y0 = max(0, int(box[0])), max(0, int(box[1]))
        x1, y1 = min(W, int(np.ceil(box[2]))), min(H, int(np.ceil(box[3])))
        area = (box[2] - box[0]) * (box[3] - box[1])
        if x1 <= x0 or y1 <= y0:
            continue
        seen = float((owner[y0:y1, x0:x1] == k).sum()) / max(area, 1.0)
        clipped = np.array([max(box[0], 0) / W, max(box[1], 0) / H, min(box[2], W) / W, min(box[3], H) / H])
        inside = (clipped[2] - clipped[0]) * (clipped[3] - clipped[1]) * W * H / max(area, 1.0)
        small = (clipped[2] - clipped[0]) * SIDE < 12 or (clipped[3] - clipped[1]) * SIDE < 12
        out_boxes.append(clipped)
        out_classes.append(cls if seen >= 0.5 and inside >= 0.6 and not small else IGNORED)
    if rng.random() < 0.5:
        grey = R.camera_effects(rng, img, 0.7)
        bgr = cv2.cvtColor(grey, cv2.COLOR_GRAY2BGR)
    else:
        bgr = _colour_effects(rng, img)
    bgr = cv2.resize(bgr, (SIDE, SIDE), interpolation=cv2.INTER_AREA)
    return bgr, np.array(out_boxes, np.float32).reshape(-1, 4), np.array(out_classes, np.int64)


def halved(image):
    """The 256 x 256 image the network's first layer (a 2 x 2 average) makes of a 512 x 512 input."""
    return cv2.resize(image, (SIDE // 2, SIDE // 2), interpolation=cv2.INTER_AREA)


def _worker(args):
    seed, n, fonts, signs, halve, dense, pairs = args
    rng = np.random.default_rng(seed)
    out = []
    for _ in range(n):
        image, boxes, classes = scene(rng, fonts, signs, dense, pairs)
        out.append((halved(image) if halve else image, boxes, classes))
    return out


def generate(seed, n, fonts, signs=0.3, halve=True, processes=2, chunk=100, dense=False, pairs=False):
    """n scenes (halved for training); the same seed gives the same scenes whatever the process count."""
    jobs = [([seed, i], min(chunk, n - i), fonts, signs, halve, dense, pairs) for i in range(0, n, chunk)]
    with mp.get_context("fork").Pool(processes) as pool:
        res = pool.map(_worker, jobs)
    return [s for r in res for s in r]
