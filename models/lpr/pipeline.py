"""The library's plate pipeline in Python, over the exported ONNX files in OpenCV's DNN module.

It decodes the networks the way the library does (detector priors and weighted merge, two corner
passes, rectification, type scores, character decoding with the inverted retry), so that the
figures measured with it hold for the library.
"""
import math
import os

import cv2
import numpy as np

from . import priors as nets

LABELS = list("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ@")
TYPE_NAMES = {13: "ru_1line", 14: "ru_2line", 47: "de_1line", 48: "de_2line"}
TYPE_COUNTRY = {0: 50, 1: 49, 13: 40, 14: 40, 47: 11, 48: 11}
OCR_INPUT = {"ru_1line": (128, 32), "de_1line": (128, 32), "ru_2line": (120, 60), "de_2line": (120, 60)}


class Networks:
    def __init__(self, onnx_dir, threads=1):
        cv2.setNumThreads(threads)
        self.nets = {}
        for name in ["plate_detector", "four_points", "type", "ru_1line", "ru_2line", "de_1line", "de_2line"]:
            path = os.path.join(onnx_dir, name + ".onnx")
            if not os.path.exists(path):
                continue
            net = cv2.dnn.readNetFromONNX(path)
            net.setPreferableBackend(cv2.dnn.DNN_BACKEND_OPENCV)
            net.setPreferableTarget(cv2.dnn.DNN_TARGET_CPU)
            self.nets[name] = net

    def run(self, name, blob, outs):
        net = self.nets[name]
        net.setInput(blob)
        return net.forward(outs)


# ---------------------------------------------------------------------------
# Plate detector


class PlateDetector:
    def set_input_size(self, in_w, in_h, img_w, img_h):
        self.in_w, self.in_h, self.img_w, self.img_h = in_w, in_h, img_w, img_h
        self.fw = [math.ceil(in_w / s) for s in nets.DET_STEPS]
        self.fh = [math.ceil(in_h / s) for s in nets.DET_STEPS]
        self.counts = [int(self.fw[i] * self.fh[i] * len(nets.DET_MIN_SIZES[i])) for i in range(4)]
        self.prior_count = sum(self.counts)

    def prior_box(self, index):
        level = 0
        while level < 4 and index >= self.counts[level]:
            index -= self.counts[level]
            level += 1
        sizes, step = nets.DET_MIN_SIZES[level], nets.DET_STEPS[level]
        n, c = len(sizes), int(self.fw[level])
        k, col, row = index % n, (index % (n * c)) // n, index // (n * c)
        cl = lambda v: min(1.0, max(0.0, v))
        return (cl((col + 0.5) / (self.in_w / step)), cl((row + 0.5) / (self.in_h / step)),
                cl(sizes[k] / self.in_w), cl(sizes[k] / self.in_h))

    def decode(self, scores, boxes):
        scores = scores.reshape(-1)
        boxes = boxes.reshape(-1)
        out = []
        cl = lambda v: min(1.0, max(0.0, v))
        for i in np.nonzero(scores[1::2][:self.prior_count] > 0.15)[0]:
            p = float(scores[2 * i + 1])
            pcx, pcy, pw, ph = self.prior_box(int(i))
            dx, dy, dw, dh = boxes[4 * i:4 * i + 4]
            cx = nets.CENTER_VARIANCE * dx * pw + pcx
            cy = nets.CENTER_VARIANCE * dy * ph + pcy
            w = math.exp(nets.SIZE_VARIANCE * dw) * pw
            h = math.exp(nets.SIZE_VARIANCE * dh) * ph
            out.append([self.img_w * cl(cx - w / 2), self.img_h * cl(cy - h / 2), self.img_w * cl(cx + w / 2),
                        self.img_h * cl(cy + h / 2), cl(p)])
        return out

    def merge(self, boxes):
        boxes = sorted(boxes, key=lambda b: -b[4])
        merged = [False] * len(boxes)
        out = []
        for j in range(len(boxes)):
            if merged[j]:
                continue
            merged[j] = True
            cluster = [boxes[j]]
            bj = boxes[j]
            aj = (bj[2] - bj[0] + 1) * (bj[3] - bj[1] + 1)
            for i in range(j + 1, len(boxes)):
                if merged[i]:
                    continue
                bi = boxes[i]
                ih = min(bj[3], bi[3]) - max(bj[1], bi[1]) + 1
                iw = min(bj[2], bi[2]) - max(bj[0], bi[0]) + 1
                if ih > 0 and iw > 0:
                    ai = (bi[2] - bi[0] + 1) * (bi[3] - bi[1] + 1)
                    if iw * ih / (ai + aj - iw * ih) > 0.0:
                        cluster.append(bi)
                        merged[i] = True
            c = np.array(cluster)
            wts = np.exp(c[:, 4])
            wts /= wts.sum()
            m = (c * wts[:, None]).sum(0)
            m[0], m[1] = max(2, m[0]), max(2, m[1])
            m[2], m[3] = min(self.img_w - 2, m[2]), min(self.img_h - 2, m[3])
            if m[2] - m[0] > 10 and m[3] - m[1] > 5:
                out.append(m)
        return out

    def detect(self, networks, image, in_w, in_h):
        self.set_input_size(in_w, in_h, image.shape[1], image.shape[0])
        if image.shape[1] != in_w or image.shape[0] != in_h:
            image = cv2.resize(image, (in_w, in_h), interpolation=cv2.INTER_NEAREST)
        blob = (image.astype(np.float32) * (1.0 / 128))[None, None]
        scores, boxes = networks.run("plate_detector", blob, ["scores", "boxes"])
        return self.merge(self.decode(scores, boxes))


def detect_plates_in_regions(networks, frame, regions):
    det = PlateDetector()
    out = []
    H, W = frame.shape[:2]
    for (x, y, w, h) in regions:
        roi = frame[y:y + h, x:x + w]
        in_w = int(max(65.0, np.float32(W / 2.5 * w / W)))
        in_h = int(max(65.0, np.float32(H / 2.5 * h / H)))
        for b in det.detect(networks, roi, in_w, in_h):
            r = (int(b[0]) + x, int(b[1]) + y, int(b[2] - b[0]), int(b[3] - b[1]))
            out.append(clip_rect(r, W, H))
    return out


def clip_rect(r, W, H):
    x0, y0 = max(r[0], 0), max(r[1], 0)
    x1, y1 = min(r[0] + r[2], W), min(r[1] + r[3], H)
    if x1 <= x0 or y1 <= y0:
        return (0, 0, 0, 0)
    return (x0, y0, x1 - x0, y1 - y0)


def inflate_clipped(r, gw, gh, W, H):
    return clip_rect((r[0] - int(gw / 2), r[1] - int(gh / 2), r[2] + gw, r[3] + gh), W, H)


# ---------------------------------------------------------------------------
# Reading stages


def refine_corners(networks, frame, rects, passes=2):
    H, W = frame.shape[:2]
    rects = list(rects)
    corners = []
    for _ in range(passes):
        if not rects:
            break
        crops = [frame[y:y + h, x:x + w] for (x, y, w, h) in rects]
        blob = cv2.dnn.blobFromImages(crops, 1 / 255.0, (192, 64), 0, False, False, cv2.CV_32F)
        v = networks.run("four_points", blob, ["56"])[0].reshape(-1)
        corners = []
        new = []
        for i, (x, y, w, h) in enumerate(rects):
            pts = np.array([[w * v[8 * i + 2 * j] + x, h * v[8 * i + 2 * j + 1] + y] for j in range(4)], np.float32)
            corners.append(pts)
            bx, by, bw, bh = cv2.boundingRect(pts)
            new.append(inflate_clipped((bx, by, bw, bh), int(0.5 * bw), int(0.7 * bh), W, H))
        rects = new
    return corners, rects


def rectify(frame, corners, size=(200, 50)):
    dst = np.array([[0, 0], [size[0], 0], [size[0], size[1]], [0, size[1]]], np.float32)
    M = cv2.getPerspectiveTransform(corners.astype(np.float32), dst, cv2.DECOMP_LU)
    warped = cv2.warpPerspective(frame, M, size, flags=cv2.INTER_CUBIC, borderMode=cv2.BORDER_CONSTANT, borderValue=0)
    return cv2.equalizeHist(warped)


def filter_type_scores(scores, allowed):
    out = []
    for i, s in enumerate(scores):
        c = TYPE_COUNTRY.get(i, -2)
        if c == 50:
            out.append((float(s) + 0.0001, i))
        elif c in allowed:
            out.append((float(s), i))
        else:
            out.append((-1.0, i))
    return out


def best_type(type_scores):
    return max(type_scores, key=lambda p: p[0])[1] if type_scores else 1


def decode_text(output, positions):
    """The library's decoding of one character-network output row; returns the raw text ("@" kept)."""
    v = np.asarray(output, np.float64).reshape(-1)
    pres = 1.0 / (np.exp(-v[:positions]) + 1.0)
    logits = v[positions:positions * 38].reshape(positions, 37)
    e = np.exp(logits)
    prob = e / e.sum(1, keepdims=True)
    total, counter = 0.0, 1
    results = {}
    for j in range(positions):
        if pres[j] > 0.5:
            best, bp = 0, 0.0
            for k in range(36):
                if prob[j, k] > bp:
                    best, bp = k, prob[j, k]
            total += bp
            counter += 1
            results[j] = (36, prob[j, 36]) if prob[j, 36] > bp else (best, bp)
    if total / counter < 0.75:
        return ""
    text = ""
    j = 0
    while j < positions:
        if j in results:
            s = j
            while j + 1 < positions and (j + 1) in results:
                j += 1
            e_ = j
            text += LABELS[results[(s + e_) // 2][0]]
        j += 1
    return text


def read_plates(networks, frame, rects, allowed=(40, 11)):
    """Corners, type and text of each plate rectangle: list of (corners, type id, raw text, inverse)."""
    if not rects:
        return []
    corners, _ = refine_corners(networks, frame, rects)
    plates = [rectify(frame, c) for c in corners]
    blob = cv2.dnn.blobFromImages(plates, 1 / 255.0, (128, 32), 0, False, False, cv2.CV_32F)
    type_out = networks.run("type", blob, ["18"])[0].reshape(len(plates), -1)
    results = []
    for c, img, ts in zip(corners, plates, type_out):
        t = best_type(filter_type_scores(ts, allowed))
        text, inverse = "", False
        if t in TYPE_NAMES and TYPE_NAMES[t] in networks.nets:
            name = TYPE_NAMES[t]
            positions = 80 if OCR_INPUT[name][0] == 120 else 50
            b = cv2.dnn.blobFromImage(img, 1 / 255.0, OCR_INPUT[name], 0, False, False, cv2.CV_32F)
            text = decode_text(networks.run(name, b, ["output"])[0], positions)
            if text == "" and t in (13, 14):
                b = cv2.dnn.blobFromImage(255 - img, 1 / 255.0, OCR_INPUT[name], 0, False, False, cv2.CV_32F)
                text = decode_text(networks.run(name, b, ["output"])[0], positions)
                inverse = text != ""
        results.append((c, t, text, inverse))
    return results


# ---------------------------------------------------------------------------
# The texts the library reports: track finalisation's checks


RU_NUMBER_MASKS = {"011100", "00111", "001111", "01111", "1110", "111100", "1110111", "111001", "001110"}
RU_SPLIT_OVERRIDES = {"0011111": 5, "00111111": 6, "001111111": 6, "0111111": 5, "01111111": 5, "111011111": 7}


def digit_mask(text):
    return "".join("1" if c.isdigit() else "0" for c in text)


def russian_region_split(text):
    """The length of the number part of a Russian one-line text; the rest is the region."""
    k = 0
    for c in reversed(text[1:]):
        if not c.isdigit():
            break
        k += 1
    n = len(text) - k
    mask = digit_mask(text)
    if k > 3 and mask in RU_SPLIT_OVERRIDES:
        n = RU_SPLIT_OVERRIDES[mask]
    if k == 3 and len(text) >= 5 and text[3:5] == "CD" and mask == "11100111":
        n = 6
    return n


def reported(text, type_id):
    """Whether the library reports a reading ("@" removed) of that plate type: 5 to 10 characters, and a Russian
    one-line text of a number of a known layout and a region of 2 or 3 digits."""
    if not 5 <= len(text) <= 10:
        return False
    if type_id == 13:
        n = russian_region_split(text)
        number, region = text[:n], text[n:]
        return (4 <= len(number) <= 7 and 2 <= len(region) <= 3 and region.isdigit() and
                digit_mask(number) in RU_NUMBER_MASKS)
    return True
