"""The folders of training and measuring: the work folder (sample caches, saved steps, plain ONNX files, packaged
results: the folder LPR_WORK names, models/work without it; not committed) and the real photographs read in place
(../shared/realphotos seen from the project's root, or the folder LPR_REAL_PHOTOS names)."""
import os

_MODELS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.environ.get("LPR_WORK", os.path.join(_MODELS, "work"))
REAL_DIR = os.environ.get("LPR_REAL_PHOTOS", os.path.join(os.path.dirname(_MODELS), "..", "shared", "realphotos"))
