"""The plate detector's priors, as the library lays them out: four levels at strides 8, 16, 32, 64 with 3, 2, 2
and 3 prior sizes per cell, and the variances of its box encoding. Shared by the network (nets) and the reading
path in Python (pipeline), which needs no torch."""

DET_MIN_SIZES = [[10, 16, 24], [32, 48], [64, 96], [128, 192, 256]]
DET_STEPS = [8, 16, 32, 64]
CENTER_VARIANCE, SIZE_VARIANCE = 0.1, 0.2
