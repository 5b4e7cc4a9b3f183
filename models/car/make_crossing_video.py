#!/usr/bin/python3
"""Writes the crossing clip for the vehicle detector: 200 frames of 1280 x 720 at 25 frames per second
from a static camera over a parking entrance, three vehicles large enough for the car detector, two
of them side by side while one overtakes the other, and its ground truth as JSON. The same arguments always
give the same frames.

    /usr/bin/python3 models/car/make_crossing_video.py OUT_DIR

Writes OUT_DIR/crossing_720p.avi (Motion JPEG) and OUT_DIR/crossing_720p.json: for each vehicle its plate
text, country, layout, first and last frame, and in every frame in view the vehicle's box (x0, y0, x1, y1,
body and wheels) and the plate's corners. Needs only python3-numpy, python3-opencv and fonts-dejavu-core.
"""
import argparse
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import make_sample_video as V  # noqa: E402
from lpr import render as R  # noqa: E402

FRAMES = 200

# text, plate kind, country, first frame, frames in view, body colour, and the vehicle's (centre x,
# bottom, width) at its first and last frame, moving in a straight line. The first two drive side by side
# in neighbouring lanes, the second overtaking the first.
VEHICLES = [
    ("P348TH77", "ru_1line", 40, 0, 140, (40, 40, 160), (450, 430, 300), (400, 650, 420)),
    (("M", "XY", "2046"), "de_1line", 11, 10, 130, (200, 200, 200), (770, 380, 280), (830, 700, 440)),
    ("E905MK50", "ru_1line", 40, 142, 57, (30, 60, 30), (660, 390, 270), (600, 690, 420)),
]


def state(vehicle, f):
    """(centre x, bottom, width) in frame f, None while the vehicle is not in view."""
    start, dur, a, b = vehicle[3], vehicle[4], np.array(vehicle[6], float), np.array(vehicle[7], float)
    t = (f - start) / dur
    return None if not 0 <= t <= 1 else a + (b - a) * t


def box(cx, bottom, width):
    """The box draw_car fills: body from its roof, wheels below the bottom."""
    height = width * 0.8
    return [cx - width / 2, bottom - height, cx + width / 2, bottom + height * 0.1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out_dir")
    ap.add_argument("--seed", type=int, default=2031)
    a = ap.parse_args()
    os.makedirs(a.out_dir, exist_ok=True)
    bg = V.background(np.random.default_rng(a.seed))
    plates = [R.render_plate(np.random.default_rng([a.seed, i]), v[1], V.FONTS[i % len(V.FONTS)], text=v[0])[0]
              for i, v in enumerate(VEHICLES)]
    video_path = os.path.join(a.out_dir, "crossing_720p.avi")
    writer = V.open_writer(video_path)
    seen = [[] for _ in VEHICLES]
    for f in range(FRAMES):
        img = bg.copy()
        # farther (higher) vehicles first
        active = [(st[1], i, st) for i, v in enumerate(VEHICLES) for st in [state(v, f)] if st is not None]
        for _, i, (cx, bottom, width) in sorted(active, key=lambda s: s[0]):
            quad = V.draw_car(img, None, cx, bottom, width, VEHICLES[i][5], plates[i])
            seen[i].append({"frame": f, "box": [round(float(v), 1) for v in box(cx, bottom, width)],
                            "quad": [[round(float(x), 1), round(float(y), 1)] for x, y in quad]})
        noisy = img + np.random.default_rng([a.seed, f]).normal(0, 3.0, img.shape).astype(np.float32)
        writer.write(np.clip(noisy, 0, 255).astype(np.uint8))
    writer.release()
    truth = {"width": V.W, "height": V.H, "fps": V.FPS, "frames": FRAMES, "vehicles": []}
    for (text, kind, country, *_), s in zip(VEHICLES, seen):
        truth["vehicles"].append({"text": "".join(text), "plate_type_name": kind, "country": country,
                                  "two_line": kind.endswith("2line"), "first_frame": s[0]["frame"],
                                  "last_frame": s[-1]["frame"], "plate": s})
    with open(os.path.join(a.out_dir, "crossing_720p.json"), "w") as fh:
        json.dump(truth, fh, indent=1)
    print("wrote", video_path)


if __name__ == "__main__":
    main()
