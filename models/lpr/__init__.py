"""The licence-plate networks: the renderer of synthetic plates and scenes (fonts, plates, scene, camera, render,
with its settings), the samples (data), the networks (nets, priors), their recipes and training (recipes, train),
export and import, and the library's reading path in Python (pipeline) with which they are measured.

Run from models/: `python3 -m lpr.train --plan`."""
