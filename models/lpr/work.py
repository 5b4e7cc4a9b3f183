"""The work folder of training and measuring: sample caches, saved steps, plain ONNX files, packaged results (the
folder LPR_WORK names, models/work without it; not committed)."""
import os

WORK = os.environ.get("LPR_WORK", os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "work"))
