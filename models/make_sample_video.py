#!/usr/bin/python3
"""Writes the sample video: 20 s of 1280 x 720 at 25 frames per second from a static camera, with
vehicles carrying known plates, and its ground truth as JSON. The same arguments always give the
same frames (every frame has its own seeded sensor noise, so no two frames are equal).

    /usr/bin/python3 models/make_sample_video.py OUT_DIR [--frames N] [--clip edges]

Writes OUT_DIR/sample_720p.avi (Motion JPEG, read by OpenCV without extra codecs) and
OUT_DIR/sample_720p.json. With --clip edges it writes OUT_DIR/edges_720p.avi and .json instead: 150
frames in which plates cross the frame's edges (EDGE_VEHICLES), for the tracker. Needs only python3-numpy,
python3-opencv and fonts-dejavu-core. With --clip heldout it writes OUT_DIR/heldout_720p.avi and .json: one
minute with 30 vehicles in the held-out look (lpr/heldout.py: fonts, plates, background picture and vehicle
bodies never used in training), some side by side in neighbouring lanes, some leaving through the bottom
edge or driving away; it needs the held-out fonts and gnome-backgrounds as well. With --clip heldout2 it writes
OUT_DIR/heldout2_720p.avi and .json: a second minute of 30 vehicles in the held-out look, harder for the tracker
(HELDOUT2_CONDITIONS: plates hidden for a while by a vehicle crossing in front or by a post, vehicles waiting at a
gate, plates blurred or in shadow for a stretch), with Russian three-digit regions as printed and German one-line
plates in the German plate typeface; its ground truth gives each vehicle's conditions and each frame's visible
share of the plate.
"""
import argparse
import json
import os
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lpr import render as R  # noqa: E402

W, H, FPS = 1280, 720, 25
FONTS = ["dejavu/DejaVuSans-Bold.ttf", "dejavu/DejaVuSansMono-Bold.ttf", "dejavu/DejaVuSans.ttf"]

# text, plate kind, type id, country, first frame, frames in view, lane centre x at the bottom, body colour
VEHICLES = [
    ("A123BC77", "ru_1line", 13, 40, 0, 150, 420, (40, 40, 160)),
    (("B", "AB", "1234"), "de_1line", 47, 11, 60, 140, 860, (200, 200, 200)),
    ("K456MX199", "ru_1line", 13, 40, 150, 150, 640, (30, 30, 30)),
    (("MS", "E", "482"), "de_1line", 47, 11, 230, 140, 380, (150, 90, 30)),
    ("T777OP54", "ru_2line", 14, 40, 300, 140, 900, (90, 140, 90)),
    ("E001KX78", "ru_1line", 13, 40, 360, 140, 560, (180, 180, 60)),
]

# The edge clip: text, plate kind, type id, country, first frame, frames in view, body colour, and the
# vehicle's (centre x, bottom, width) at its first and last frame, moving in a straight line.
EDGE_VEHICLES = [
    # leaves through the bottom edge
    ("X318EK96", "ru_1line", 13, 40, 0, 120, (40, 40, 160), (700, 520, 380), (640, 1010, 470)),
    # enters through the left edge, moving down and right
    (("KA", "ZT", "715"), "de_1line", 47, 11, 10, 120, (200, 200, 200), (-190, 330, 330), (330, 640, 400)),
    # enters through the bottom edge and drives away
    ("H552MP150", "ru_1line", 13, 40, 30, 110, (30, 60, 30), (950, 1000, 470), (860, 480, 330)),
    ("C904TB77", "ru_1line", 13, 40, 0, 60, (120, 60, 30), (900, 560, 380), (1500, 700, 420)),
    (("HH", "QO", "9001"), "de_1line", 47, 11, 60, 70, (160, 160, 40), (1400, 400, 330), (1100, 720, 420)),
    ("O777OO70", "ru_1line", 13, 40, 0, 70, (60, 60, 120), (250, 600, 380), (300, 1150, 500)),
    # enters through the top edge and leaves through the bottom one
    ("B086AM750", "ru_1line", 13, 40, 90, 60, (140, 140, 150), (560, 60, 300), (600, 900, 420)),
]


def edge_state(vehicle, f):
    """(centre x, bottom, width) of an edge-clip vehicle in frame f, None while it is not in view."""
    start, dur, a, b = vehicle[4], vehicle[5], np.array(vehicle[7], float), np.array(vehicle[8], float)
    t = (f - start) / dur
    return None if not 0 <= t <= 1 else a + (b - a) * t


def open_writer(video_path):
    """A Motion JPEG writer of the clips' size and rate; a path that cannot be written ends the run."""
    writer = cv2.VideoWriter(video_path, cv2.VideoWriter_fourcc(*"MJPG"), FPS, (W, H))
    if not writer.isOpened():
        raise SystemExit("cannot write " + video_path)
    return writer


def background(rng):
    img = np.empty((H, W, 3), np.float32)
    sky = np.linspace(0, 1, H // 3, dtype=np.float32)[:, None, None]
    img[:H // 3] = np.array([200, 180, 150]) * (1 - sky) + np.array([150, 150, 140]) * sky
    img[H // 3:] = (95, 95, 95)
    # buildings and poles
    for _ in range(14):
        x = int(rng.uniform(0, W))
        w = int(rng.uniform(60, 200))
        h = int(rng.uniform(60, H // 3))
        cv2.rectangle(img, (x, H // 3 - h), (x + w, H // 3), rng.uniform(60, 200, 3).tolist(), -1)
        for k in range(int(rng.integers(2, 8))):
            wx = x + int(rng.uniform(5, max(6, w - 20)))
            wy = H // 3 - h + int(rng.uniform(5, max(6, h - 20)))
            cv2.rectangle(img, (wx, wy), (wx + 12, wy + 16), rng.uniform(30, 120, 3).tolist(), -1)
    # road with lane markings converging to the horizon
    vp = np.array([W / 2, H / 3 - 40])
    for lx in [-200, 250, 700, 1150, 1600]:
        p0 = np.array([lx, H + 20.0])
        for t0 in np.arange(0, 1, 0.1):
            a = p0 + (vp - p0) * t0
            b = p0 + (vp - p0) * (t0 + 0.05)
            cv2.line(img, tuple(int(v) for v in a), tuple(int(v) for v in b), (210, 210, 210),
                     max(1, int(8 * (1 - t0))), cv2.LINE_AA)
    noise = cv2.resize(rng.normal(0, 1, (H // 8, W // 8, 1)).astype(np.float32), (W, H))[:, :, None]
    img += noise * 6
    # a sign with lettering that is not a plate
    g = R.Glyphs.get(FONTS[0])
    cv2.rectangle(img, (60, 120), (360, 190), (40, 120, 30), -1)
    x = 75
    for ch in "PARKING":
        w = 42 * g.aspect(ch)
        g.draw(img, ch, x, 135, w, 42, (240, 240, 240))
        x += w + 6
    return img


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out_dir")
    ap.add_argument("--frames", type=int, default=500)
    ap.add_argument("--seed", type=int, default=2024)
    ap.add_argument("--clip", choices=["sample", "edges", "heldout", "heldout2"], default="sample")
    a = ap.parse_args()
    if a.clip == "edges":
        return write_edge_clip(a.out_dir, a.seed)
    if a.clip == "heldout":
        return write_heldout_clip(a.out_dir)
    if a.clip == "heldout2":
        return write_heldout2_clip(a.out_dir)
    os.makedirs(a.out_dir, exist_ok=True)
    rng = np.random.default_rng(a.seed)
    bg = background(rng)
    plates = []
    for i, (text, kind, *_rest) in enumerate(VEHICLES):
        img, _, _ = R.render_plate(np.random.default_rng([a.seed, i]), kind, FONTS[i % len(FONTS)], text=text)
        plates.append((img,))
    video_path = os.path.join(a.out_dir, "sample_720p.avi")
    writer = open_writer(video_path)
    truth = {"width": W, "height": H, "fps": FPS, "frames": a.frames, "vehicles": []}
    tracks = [[] for _ in VEHICLES]
    for f in range(a.frames):
        img = bg.copy()
        # farther vehicles first
        active = []
        for i, (text, kind, tid, country, start, dur, lane, colour) in enumerate(VEHICLES):
            t = (f - start) / dur
            if 0 <= t <= 1:
                active.append((t, i))
        for t, i in sorted(active):
            text, kind, tid, country, start, dur, lane, colour = VEHICLES[i]
            # approach from the horizon: grows and moves down
            s = 0.35 + 0.95 * t
            bottom = H / 3 + 40 + (H * 0.95 - H / 3 - 40) * t ** 0.9
            cx = W / 2 + (lane - W / 2) * (0.3 + 0.7 * t)
            width = 420 * s
            vr = np.random.default_rng([a.seed, i, 7])
            quad = draw_car(img, vr, cx, bottom, width, colour, plates[i][0])
            tracks[i].append({"frame": f, "quad": [[round(float(x), 1), round(float(y), 1)] for x, y in quad]})
        frame_rng = np.random.default_rng([a.seed, f])
        noisy = img + frame_rng.normal(0, 3.0, img.shape).astype(np.float32)
        writer.write(np.clip(noisy, 0, 255).astype(np.uint8))
    writer.release()
    for i, (text, kind, tid, country, start, dur, lane, colour) in enumerate(VEHICLES):
        seen = tracks[i]
        truth["vehicles"].append({"text": "".join(text), "plate_type": tid, "plate_type_name": kind, "country": country,
                                  "two_line": kind.endswith("2line"),
                                  "first_frame": seen[0]["frame"] if seen else None,
                                  "last_frame": seen[-1]["frame"] if seen else None, "plate": seen})
    with open(os.path.join(a.out_dir, "sample_720p.json"), "w") as fh:
        json.dump(truth, fh, indent=1)
    print("wrote", video_path)


def write_edge_clip(out_dir, seed, frames=150):
    os.makedirs(out_dir, exist_ok=True)
    rng = np.random.default_rng(seed)
    bg = background(rng)
    plates = [R.render_plate(np.random.default_rng([seed, 100 + i]), v[1], FONTS[i % len(FONTS)], text=v[0])[0]
              for i, v in enumerate(EDGE_VEHICLES)]
    video_path = os.path.join(out_dir, "edges_720p.avi")
    writer = open_writer(video_path)
    tracks = [[] for _ in EDGE_VEHICLES]
    for f in range(frames):
        img = bg.copy()
        # farther (higher) vehicles first
        active = [(st[1], i, st) for i, v in enumerate(EDGE_VEHICLES) for st in [edge_state(v, f)] if st is not None]
        for _, i, (cx, bottom, width) in sorted(active, key=lambda a: a[0]):
            quad = draw_car(img, np.random.default_rng([seed, i, 7]), cx, bottom, width, EDGE_VEHICLES[i][6], plates[i])
            tracks[i].append({"frame": f, "quad": [[round(float(x), 1), round(float(y), 1)] for x, y in quad]})
        noisy = img + np.random.default_rng([seed, f]).normal(0, 3.0, img.shape).astype(np.float32)
        writer.write(np.clip(noisy, 0, 255).astype(np.uint8))
    writer.release()
    truth = {"width": W, "height": H, "fps": FPS, "frames": frames, "vehicles": []}
    for (text, kind, tid, country, *_), seen in zip(EDGE_VEHICLES, tracks):
        first, last = edge_state_bottoms(seen)
        truth["vehicles"].append({"text": "".join(text), "plate_type": tid, "plate_type_name": kind, "country": country,
                                  "two_line": kind.endswith("2line"),
                                  "direction": "downward" if last > first else "upward",
                                  "first_frame": seen[0]["frame"], "last_frame": seen[-1]["frame"], "plate": seen})
    with open(os.path.join(out_dir, "edges_720p.json"), "w") as fh:
        json.dump(truth, fh, indent=1)
    print("wrote", video_path)


def heldout_vehicles(rng, count=30, frames=1500):
    """(kind, first frame, frames in view, lane, drives away) per vehicle. A two-way road: vehicles come
    towards the camera in lanes -1 and 0 and drive away in lane 1; every fifth vehicle comes beside the
    one before it. All take the same time through the view, so that none drives through the one ahead
    in its lane, and a lane takes a vehicle every 100 frames, so that none hides the plate of the one
    behind it."""
    dur, gap = 130, 100
    last = {-1: -gap, 0: -gap, 1: -gap}
    step = (frames - dur - 20) / count
    vehicles = []
    for i in range(count):
        kind = ["ru_1line", "ru_2line", "de_1line", "de_2line"][i % 4]
        away = i % 3 == 2
        if i % 5 == 4 and not away and not vehicles[-1][4]:
            lane = -1 - vehicles[-1][3]
            start = max(vehicles[-1][1] + int(rng.integers(0, 6)), last[lane] + gap)
        else:
            lane = 1 if away else int(rng.integers(-1, 1))
            start = max(int(i * step + rng.integers(0, 10)), last[lane] + gap)
        last[lane] = start
        vehicles.append((kind, start, dur, lane, away))
    return vehicles


def _heldout_start(out_dir, seed):
    """The held-out clips' start: their folder, their generator and the background with its sign."""
    from lpr import heldout
    os.makedirs(out_dir, exist_ok=True)
    rng = np.random.default_rng(seed)
    bg = heldout.background(rng, W, H)
    R.draw_sign(rng, bg, 0.1 * W, 0.15 * H, 40, heldout.HELD_OUT_FONTS)
    return rng, bg


def _write_held_out_frame(writer, img, seed, f):
    """Frame f of a held-out clip as the camera gives it: softened, darker, with sensor noise."""
    # OpenCV's generator, seeded per frame: much faster than numpy's for a whole frame of noise
    cv2.setRNGSeed(seed * 100000 + f)
    noise = np.empty(img.shape, np.float32)
    cv2.randn(noise, 0.0, 4.0)
    noisy = cv2.GaussianBlur(img * 0.85, (0, 0), 0.7) + noise
    writer.write(np.clip(noisy, 0, 255).astype(np.uint8))


def write_heldout_clip(out_dir, seed=5151, frames=1500):
    from lpr import heldout
    rng, bg = _heldout_start(out_dir, seed)
    specs = heldout_vehicles(rng, frames=frames)
    plates, texts = [], []
    for i, (kind, *_rest) in enumerate(specs):
        prng = np.random.default_rng([seed, i])
        text = R.de_text_at_least(prng, 5) if kind.startswith("de") else None
        pimg, _, text = R.render_plate(prng, kind, heldout.HELD_OUT_FONTS[i % len(heldout.HELD_OUT_FONTS)], text=text)
        plates.append(heldout.restyle(prng, pimg))
        texts.append(text)
    video_path = os.path.join(out_dir, "heldout_720p.avi")
    writer = open_writer(video_path)
    writer.set(cv2.VIDEOWRITER_PROP_QUALITY, 70)
    tracks = [[] for _ in specs]
    for f in range(frames):
        img = bg.copy()
        active = []
        for i, (kind, start, dur, lane, away) in enumerate(specs):
            t = (f - start) / dur
            if 0 <= t <= 1:
                active.append((1 - t if away else t, i))
        # farther vehicles first
        for t, i in sorted(active):
            kind, start, dur, lane, away = specs[i]
            width = 400 * (0.3 + 0.8 * t)
            bottom = H * 0.45 + (H * 1.15 - H * 0.45) * t ** 0.9
            # lanes as far apart as the vehicles are wide, so that no vehicle hides another's plate
            cx = W / 2 + lane * width * 1.08
            vr = np.random.default_rng([seed, i, 7])
            pcx, pcy = heldout.draw_vehicle(vr, img, cx, bottom, width)
            ph, pw = plates[i].shape[:2]
            plate_w = width * (0.34 if pw / ph > 3 else 0.21)
            quad = R.plate_quad(np.random.default_rng([seed, i, 8]), pcx, pcy, plate_w, plate_w * ph / pw)
            R.paste_plate(img, plates[i], quad, _NoHolder())
            lo, hi = quad.min(axis=0), quad.max(axis=0)
            if lo[0] >= 0 and lo[1] >= 0 and hi[0] < W and hi[1] < H:
                tracks[i].append({"frame": f, "quad": [[round(float(x), 1), round(float(y), 1)] for x, y in quad]})
        _write_held_out_frame(writer, img, seed, f)
    writer.release()
    truth = {"width": W, "height": H, "fps": FPS, "frames": frames, "vehicles": []}
    for (kind, start, dur, lane, away), text, seen in zip(specs, texts, tracks):
        truth["vehicles"].append({"text": "".join(text), "plate_type": R.PLATE_TYPES[kind], "plate_type_name": kind,
                                  "country": 40 if kind.startswith("ru") else 11, "two_line": kind.endswith("2line"),
                                  "direction": "upward" if away else "downward",
                                  "first_frame": seen[0]["frame"], "last_frame": seen[-1]["frame"], "plate": seen})
    with open(os.path.join(out_dir, "heldout_720p.json"), "w") as fh:
        json.dump(truth, fh, indent=1)
    print("wrote", video_path)


# The second held-out clip's conditions, by vehicle (cycled): (condition, its length in frames, where along the
# vehicle's way it starts, 0 to 1). "cross": a van crossing in front hides the plate for about that many frames;
# "wait": the vehicle stands that many frames (at a gate, in a queue); "blur": the plate motion blurred (a jolt,
# a sudden start); "shade": the plate in a deep shadow; "plain": nothing but the clip's two posts, which hide a
# part of every plate that passes behind them (lanes -1 and 1).
HELDOUT2_CONDITIONS = [("plain", 0, 0), ("cross", 14, 0.45), ("blur", 16, 0.4), ("wait", 70, 0.3), ("shade", 14, 0.5),
                       ("cross", 24, 0.5), ("plain", 0, 0), ("wait", 100, 0.7), ("cross", 34, 0.35), ("blur", 24, 0.55),
                       ("shade", 22, 0.35), ("cross", 10, 0.6)]
# Plate kinds by vehicle (cycled): mostly Russian one-line plates with three-digit regions as printed, German
# one-line plates in their typeface.
HELDOUT2_KINDS = ["ru_1line", "de_1line", "ru_1line", "ru_2line", "ru_1line", "de_1line", "de_2line", "ru_1line"]
# posts in front of the road: (centre x, width, top)
HELDOUT2_POSTS = [(300, 26, 0.3), (1010, 30, 0.25)]


def heldout2_vehicles(rng, count=30, frames=1500):
    """(kind, first frame, keyframes of the way as (frame, t), lane, drives away, condition) per vehicle; lanes
    and spacing as heldout_vehicles, a waiting vehicle keeps its lane for the frames it stands."""
    dur, gap = 130, 100
    last = {-1: -gap, 0: -gap, 1: -gap}
    step = (frames - dur - 20 - 100) / count
    vehicles = []
    for i in range(count):
        kind = HELDOUT2_KINDS[i % len(HELDOUT2_KINDS)]
        cond = HELDOUT2_CONDITIONS[i % len(HELDOUT2_CONDITIONS)]
        away = i % 3 == 2
        start = int(i * step + rng.integers(0, 10))
        # an oncoming vehicle takes the lane that is free first (either when both are)
        if away:
            lane = 1
        elif max(last[-1], last[0]) <= start:
            lane = int(rng.integers(-1, 1))
        else:
            lane = min((0, -1), key=last.get)
        start = max(start, last[lane])
        stand = cond[1] if cond[0] == "wait" else 0
        keys = [(0, 0.0), (dur, 1.0)]
        if stand:
            at = int(cond[2] * dur)
            keys = [(0, 0.0), (at, cond[2]), (at + stand, cond[2]), (dur + stand, 1.0)]
        last[lane] = start + stand + gap
        vehicles.append((kind, start, keys, lane, away, cond))
    return vehicles


def _way(keys, f):
    """The share of its way a vehicle has gone at frame f of its own (keyframes, linear between), None outside."""
    if not keys[0][0] <= f <= keys[-1][0]:
        return None
    return float(np.interp(f, [k[0] for k in keys], [k[1] for k in keys]))


def _draw_van(img, cx, bottom, width, colour):
    """A van seen from the side (it crosses the view): body, window band, wheels."""
    height = width * 0.55
    x0, x1, y0 = cx - width / 2, cx + width / 2, bottom - height
    cv2.rectangle(img, (int(x0), int(y0)), (int(x1), int(bottom - height * 0.12)), colour, -1)
    cv2.rectangle(img, (int(x0 + width * 0.06), int(y0 + height * 0.1)),
                  (int(x1 - width * 0.3), int(y0 + height * 0.38)), (40, 40, 45), -1)
    for wx in (x0 + width * 0.2, x1 - width * 0.2):
        cv2.circle(img, (int(wx), int(bottom - height * 0.12)), int(height * 0.14), (15, 15, 15), -1, cv2.LINE_AA)


def _unchanged(img, pasted):
    """Per pasted plate (index, quad, box corners, mask, the box's pixels once pasted), the mask of its pixels that
    nothing drawn since has changed."""
    return [np.all(img[lo[1]:hi[1], lo[0]:hi[0]] == before, axis=2) & mask for _, _, lo, hi, mask, before in pasted]


def _heldout2_plate(seed, i, kind):
    """The plate of vehicle i: image, text."""
    from lpr import heldout
    from lpr.photos import RU_REGIONS3
    prng = np.random.default_rng([seed, i])
    font = heldout.HELD_OUT_FONTS[i % len(heldout.HELD_OUT_FONTS)]
    settings = R.DEFAULT.but(region_tight=1.0, de_plate_face=1.0)
    text = None
    if kind == "de_1line" or kind == "de_2line":
        text = R.de_text_at_least(prng, 5)
    elif kind == "ru_1line":
        # a two-digit region on every fourth, a three-digit code in use on the others
        main, region = R.ru_text(prng, "car", R.DEFAULT.but(region3=0.0))
        text = main + (region if i % 4 == 2 else RU_REGIONS3[int(prng.integers(len(RU_REGIONS3)))])
    pimg, _, text = R.render_plate(prng, kind, font, text=text, settings=settings)
    return heldout.restyle(prng, pimg), "".join(text)


def write_heldout2_clip(out_dir, seed=5353, frames=1500):
    from lpr import heldout
    rng, bg = _heldout_start(out_dir, seed)
    specs = heldout2_vehicles(rng, frames=frames)
    plates, texts = zip(*[_heldout2_plate(seed, i, v[0]) for i, v in enumerate(specs)])
    post_colour = [float(v) for v in rng.uniform(60, 200, 3)]
    video_path = os.path.join(out_dir, "heldout2_720p.avi")
    writer = open_writer(video_path)
    writer.set(cv2.VIDEOWRITER_PROP_QUALITY, 70)
    tracks = [[] for _ in specs]
    # the first frame of each vehicle's condition: the frame it reaches `at` of its way
    cond_first = [start + int(np.searchsorted([_way(keys, k) for k in range(keys[-1][0] + 1)], cond[2]))
                  for kind, start, keys, lane, away, cond in specs]
    for f in range(frames):
        img = bg.copy()
        active = []
        for i, (kind, start, keys, lane, away, cond) in enumerate(specs):
            t = _way(keys, f - start)
            if t is not None:
                active.append((1 - t if away else t, i))
        pasted, crossings = [], []
        # farther vehicles first
        for t, i in sorted(active):
            kind, start, keys, lane, away, (cond, length, _) = specs[i]
            width = 400 * (0.3 + 0.8 * t)
            bottom = H * 0.45 + (H * 1.15 - H * 0.45) * t ** 0.9
            cx = W / 2 + lane * width * 1.08
            pcx, pcy = heldout.draw_vehicle(np.random.default_rng([seed, i, 7]), img, cx, bottom, width)
            pimg = plates[i]
            ph, pw = pimg.shape[:2]
            plate_w = width * (0.34 if pw / ph > 3 else 0.21)
            quad = R.plate_quad(np.random.default_rng([seed, i, 8]), pcx, pcy, plate_w, plate_w * ph / pw)
            first = cond_first[i]
            during = cond in ("blur", "shade") and first <= f < first + length
            if during and cond == "blur":
                # a streak of 9 to 15 image pixels, across or up and down
                k = max(3, int(round(np.random.default_rng([seed, i, 10]).uniform(9, 15) * pw / plate_w)))
                kern = np.zeros((k, k), np.float32)
                if i % 2:
                    kern[k // 2, :] = 1
                else:
                    kern[:, k // 2] = 1
                pimg = cv2.filter2D(pimg, -1, kern / k)
            elif during:
                pimg = pimg * 0.3 + 8
            R.paste_plate(img, pimg, quad, _NoHolder())
            if cond == "cross":
                crossings.append((i, f - first, length, quad, width, bottom))
            lo, hi = quad.min(axis=0).astype(int), quad.max(axis=0).astype(int) + 1
            if lo[0] >= 0 and lo[1] >= 0 and hi[0] < W and hi[1] < H:
                mask = np.zeros((hi[1] - lo[1], hi[0] - lo[0]), np.uint8)
                cv2.fillConvexPoly(mask, np.round(quad - lo).astype(np.int32), 1)
                pasted.append((i, quad, lo, hi, mask > 0, img[lo[1]:hi[1], lo[0]:hi[0]].copy()))
        behind_vehicles = _unchanged(img, pasted)
        # vans crossing in front: the van's body hides the plate for about `length` frames
        for i, k, length, quad, width, bottom in crossings:
            vw = width * 1.6
            pcx = float(quad[:, 0].mean())
            pwid = float(quad[:, 0].max() - quad[:, 0].min())
            speed = (vw - pwid) / length
            # over the plate's middle halfway through, the plate wholly behind the body for `length` frames
            cx = pcx + speed * (k - length / 2)
            if abs(cx - pcx) < vw / 2 + pwid / 2 + 40:
                _draw_van(img, cx, bottom + width * 0.12, vw, [float(v) for v in np.random.default_rng([seed, i, 9])
                                                              .uniform(40, 220, 3)])
        behind_vans = _unchanged(img, pasted)
        for x, w, top in HELDOUT2_POSTS:
            cv2.rectangle(img, (x - w // 2, int(H * top)), (x + w // 2, H), post_colour, -1)
            cv2.rectangle(img, (x - w // 2 + 3, int(H * top)), (x - w // 2 + 7, H), [v * 1.3 for v in post_colour], -1)
        # the share of each plate left visible, and the share each kind of thing in front covers
        for (i, quad, lo, hi, mask, before), a, b, c in zip(pasted, behind_vehicles, behind_vans,
                                                            _unchanged(img, pasted)):
            area = max(1, int(mask.sum()))
            seen = {"frame": f, "quad": [[round(float(x), 1), round(float(y), 1)] for x, y in quad],
                    "visible": round(float(c.sum()) / area, 3)}
            hidden = {"vehicle": mask.sum() - a.sum(), "van": a.sum() - b.sum(), "post": b.sum() - c.sum()}
            if any(hidden.values()):
                seen["hidden_by"] = {k: round(float(v) / area, 3) for k, v in hidden.items() if v}
            tracks[i].append(seen)
        _write_held_out_frame(writer, img, seed, f)
    writer.release()
    truth = {"width": W, "height": H, "fps": FPS, "frames": frames, "vehicles": []}
    for i, ((kind, start, keys, lane, away, cond), text, seen) in enumerate(zip(specs, texts, tracks)):
        truth["vehicles"].append({"text": text, "plate_type": R.PLATE_TYPES[kind], "plate_type_name": kind,
                                  "country": 40 if kind.startswith("ru") else 11, "two_line": kind.endswith("2line"),
                                  "direction": "upward" if away else "downward", "lane": lane,
                                  "condition": {"kind": cond[0], "frames": cond[1], "at": cond[2],
                                                "first_frame": cond_first[i] if cond[0] != "plain" else None},
                                  "first_frame": seen[0]["frame"], "last_frame": seen[-1]["frame"], "plate": seen})
    with open(os.path.join(out_dir, "heldout2_720p.json"), "w") as fh:
        json.dump(truth, fh, indent=1)
    print("wrote", video_path)


def edge_state_bottoms(seen):
    """The plate's centre height in its first and last frame."""
    return (float(np.mean([p[1] for p in seen[0]["quad"]])), float(np.mean([p[1] for p in seen[-1]["quad"]])))


def draw_car(img, rng, cx, bottom, width, colour, plate):
    """Draws the same vehicle shape at any size (a fixed generator state per vehicle)."""
    height = width * 0.8
    x0, x1, y0 = cx - width / 2, cx + width / 2, bottom - height
    body = np.array(colour, np.float32)
    pts = np.array([[x0, bottom], [x0, y0 + height * 0.45], [x0 + width * 0.12, y0], [x1 - width * 0.12, y0],
                    [x1, y0 + height * 0.45], [x1, bottom]], np.int32)
    cv2.fillPoly(img, [pts], body.tolist(), cv2.LINE_AA)
    wpts = np.array([[x0 + width * 0.1, y0 + height * 0.42], [x0 + width * 0.17, y0 + height * 0.06],
                     [x1 - width * 0.17, y0 + height * 0.06], [x1 - width * 0.1, y0 + height * 0.42]], np.int32)
    cv2.fillPoly(img, [wpts], (50, 45, 40), cv2.LINE_AA)
    lw, lh, ly = width * 0.16, height * 0.1, y0 + height * 0.52
    for lx in (x0 + width * 0.04, x1 - width * 0.04 - lw):
        cv2.rectangle(img, (int(lx), int(ly)), (int(lx + lw), int(ly + lh)), (40, 40, 220), -1)
    cv2.rectangle(img, (int(x0), int(y0 + height * 0.8)), (int(x1), int(bottom)), (body * 0.5).tolist(), -1)
    for wx in (x0 + width * 0.03, x1 - width * 0.2):
        cv2.rectangle(img, (int(wx), int(bottom)), (int(wx + width * 0.17), int(bottom + height * 0.1)),
                      (15, 15, 15), -1)
    ph, pw = plate.shape[:2]
    plate_w = width * (0.36 if pw / ph > 3 else 0.22)
    plate_h = plate_w * ph / pw
    pcx, pcy = cx, y0 + height * 0.72
    quad = np.array([[pcx - plate_w / 2, pcy - plate_h / 2], [pcx + plate_w / 2, pcy - plate_h / 2 + width * 0.006],
                     [pcx + plate_w / 2, pcy + plate_h / 2 + width * 0.006], [pcx - plate_w / 2, pcy + plate_h / 2]],
                    np.float32)
    R.paste_plate(img, plate, quad, _NoHolder())
    return quad


class _NoHolder:
    """A generator stand-in for paste_plate that never draws a plate holder."""

    def random(self):
        return 1.0


if __name__ == "__main__":
    main()
