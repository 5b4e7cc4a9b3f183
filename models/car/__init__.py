"""The car detector: street scenes drawn with lpr's renderer (scenes), the network and its priors (net), its recipe
and training (train) and its figures (evaluate). Run from models/: `python3 -m car.train`."""
