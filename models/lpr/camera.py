"""The camera: lighting, blur, sensor noise and compression of a rendered image."""
import cv2
import numpy as np

from .settings import DEFAULT

def camera_effects(rng, img, strength=1.0, motion=0.0, settings=DEFAULT):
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
        k = int(rng.integers(*settings.motion_blur) * max(1.0, strength))
        kern = np.zeros((k, k), np.float32)
        a = rng.uniform(0, np.pi)
        cv2.line(kern, (int(k / 2 - np.cos(a) * k / 2), int(k / 2 - np.sin(a) * k / 2)),
                 (int(k / 2 + np.cos(a) * k / 2), int(k / 2 + np.sin(a) * k / 2)), 1.0, 1)
        kern /= max(kern.sum(), 1e-6)
        grey = cv2.filter2D(grey, -1, kern)
    # sensor noise
    sigma = rng.uniform(0, settings.noise) * strength
    grey = grey + rng.normal(0, 1, grey.shape).astype(np.float32) * sigma
    grey = np.clip(grey, 0, 255).astype(np.uint8)
    if rng.random() < settings.jpeg * strength:
        q = int(rng.integers(*settings.jpeg_quality))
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
