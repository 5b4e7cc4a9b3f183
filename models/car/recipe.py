"""The car detector's recipe: its rounds, each on its own fresh renders from the network the round before left, and
where car.train saves them (torch-free, so that make models plans without torch)."""
import os
from dataclasses import dataclass

PLAIN, DENSE, PAIRS = "plain", "dense", "pairs"


@dataclass(frozen=True)
class Round:
    """A round: its seed, scenes, epochs, learning rate (cosine down to 0 over the round), scene style and the
    weight of the vehicle priors' class loss."""
    seed: int
    scenes: int
    epochs: int
    rate: float
    style: str = PLAIN
    vehicle_weight: float = 1.0


# The shipped car_detector: rounds 1 to 7 from scratch (about 1 hour on two threads).
RECIPE = (Round(1001, 1200, 2, 2e-3), Round(1002, 1200, 3, 2e-3), Round(1003, 2400, 2, 1e-3),
          Round(1004, 3000, 3, 1e-3, DENSE, 2.0), Round(1005, 3000, 2, 5e-4, DENSE), Round(1006, 3000, 2, 3e-4, PAIRS),
          Round(1007, 3000, 2, 2e-4, PAIRS))
HOURS = 1.0


def checkpoint(round_index, work):
    """The network a round leaves (1-based), in the work folder."""
    return os.path.join(work, "car_detector.round%d.pt" % round_index)


def first_round(work):
    """The round to go on with: the one after the last saved in work (1 when none is)."""
    saved = [k for k in range(1, len(RECIPE) + 1) if os.path.exists(checkpoint(k, work))]
    return saved[-1] + 1 if saved else 1


def hours_left(first):
    """A run's time from round `first` on, in proportion to the scenes trained on (scenes times epochs)."""
    cost = [r.scenes * r.epochs for r in RECIPE]
    return HOURS * sum(cost[first - 1:]) / sum(cost)
