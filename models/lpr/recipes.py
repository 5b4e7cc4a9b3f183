"""One recipe per shipped network: every training stage that made the network in models/networks, from scratch,
in the order, with the seeds, sample counts, rates and settings its history used (the dated notes under
models/notes/ tell why each stage is there). lpr.train runs a recipe; nothing here needs torch
(`python3 -m lpr.recipes` prints every recipe's steps).

A recipe is a list of steps, each from the network the step before left:
- ReaderStage, TypeStage, PointsStage, DetectorStage: a stage on its own fresh render;
- MixedStages: a set of parts, each rendered with its own settings and concatenated, and stages over it;
- Refold: the network exported and loaded back (lpr.onnx_import), as the history did where a round started from
  the committed file: every batch norm folded into its convolution and left as an identity.
"""
import os
from dataclasses import dataclass, field, fields, replace
from typing import Dict, Optional, Tuple

from . import font_files as F
from .settings import DEFAULT, Settings

# The data seed of a network's first stage when a stage names none (lpr.train).
SEEDS = {"plate_detector": 101, "four_points": 102, "type": 103, "ru_1line": 104, "ru_2line": 105, "de_1line": 106,
         "de_2line": 107}


def faces(name):
    """The fonts of a named face set (the faces the history added, in their order): each "with ..." set is the set
    before it and those faces, every face at the training weights."""
    more = F.TRAIN_FONTS + F.EXTRA_TRAIN_FONTS
    carlito_noto = more + F.CARLITO_NOTO_FONTS
    paratype_lato = carlito_noto + F.PARATYPE_LATO_FONTS
    russian = F.weighted(paratype_lato + F.NOTO_CONDENSED_WEIGHT_FONTS + F.LETTER_SHAPE_FONTS +
                         F.NARROW_TECHNICAL_FONTS)
    german = (F.weighted(paratype_lato + F.NOTO_CONDENSED_WIDTH_FONTS + F.LETTER_SHAPE_FONTS + F.CONDENSED_DIN_FONTS) +
              F.weighted(F.LIGHT_FONTS, F.LIGHT_FONT_WEIGHTS))
    sets = {
        "first": None,  # the sample makers' own: TRAIN_FONTS
        "more": more,
        "more weighted": F.weighted(more),
        "with carlito noto": F.weighted(carlito_noto),
        "with paratype lato": F.weighted(paratype_lato),
        "with noto condensed": F.weighted(paratype_lato + F.NOTO_CONDENSED_WIDTH_FONTS),
        "with letter shapes": F.weighted(paratype_lato + F.NOTO_CONDENSED_WIDTH_FONTS + F.LETTER_SHAPE_FONTS),
        "russian": russian,
        "german": german,
        "every reader": list(dict.fromkeys(russian + german)),
    }
    return sets[name]


@dataclass(frozen=True)
class ReaderStage:
    """A character network's stage (lpr.train.train_ocr). kind: the plates it renders when not the network's
    own (the German two-line reader began as the Russian one). The shares go to data.ocr_sample."""
    samples: int
    epochs: int
    rate: float = 2e-3
    seed: Optional[int] = None
    faces: str = "first"
    kind: Optional[str] = None
    separate: bool = False
    loose: bool = False
    gap_weight: float = 1.0
    frozen_bn: bool = False
    stop_after: Optional[int] = None
    small: float = 0.0
    harsh: float = 0.0
    confusable: float = 0.0
    corners: float = 0.0
    motion: float = 0.0
    settings: Settings = DEFAULT


@dataclass(frozen=True)
class TypeStage:
    """A type network's stage (lpr.train.train_type); the shares go to data.type_sample."""
    samples: int
    epochs: int
    rate: float = 2e-3
    seed: Optional[int] = None
    faces: str = "first"
    frozen_bn: bool = False
    de2: bool = False
    loose: float = 0.0
    small: float = 0.0
    harsh: float = 0.0
    direct: float = 0.0
    wide: float = 0.0


@dataclass(frozen=True)
class PointsStage:
    """A corner network's stage (lpr.train.train_points)."""
    samples: int
    epochs: int
    rate: float = 2e-3
    seed: Optional[int] = None
    faces: str = "first"
    frozen_bn: bool = False
    detector: float = 0.0  # data.points_sample's shares
    keep: float = 0.0
    real: Tuple["RealPart", ...] = ()  # corner samples of real photographs (lpr.real.points_samples)
    holders: float = 0.0  # the renders' share of plates in a holder frame (Settings.holders)


@dataclass(frozen=True)
class DetectorSet:
    """A further detector set: count images of width x height at the detector's input, close-ups or scenes,
    with data.detector_sample's options."""
    width: int
    height: int
    count: int
    closeup: bool
    options: Dict = field(default_factory=dict)


@dataclass(frozen=True)
class DetectorStage:
    """A plate detector's stage (lpr.train.train_detector): scenes of 256 x 160 and close-ups of 128 x 72."""
    scenes: int
    closeups: int
    epochs: int
    rate: float = 2e-3
    seed: Optional[int] = None
    faces: str = "first"
    signs: float = 0.0
    edges: float = 0.0
    frozen_bn: bool = False
    hard: Optional[Dict] = None
    small_reg: float = 1.0
    more_sets: Tuple[DetectorSet, ...] = ()
    train_only: Optional[Tuple[str, ...]] = None
    large_neg: Optional[float] = None
    # torch's threads for this stage's training (None: the run's); its float sums follow them, so the stage
    # gives its network bit for bit only on the count it ran on
    threads: Optional[int] = None


@dataclass(frozen=True)
class Part:
    """A part of a mixed set: samples rendered with their own seed, sample shares (data.ocr_sample's or
    data.type_sample's) and renderer settings. The corner network's corners (a corners share) come from the
    recipe's four_points."""
    seed: int
    samples: int
    shares: Dict = field(default_factory=dict)
    settings: Settings = DEFAULT


@dataclass(frozen=True)
class RealPart:
    """A part of a mixed set made from real photographs (lpr.real): `samples` inputs cut with the
    recipe's four_points corners from the `train` rows of the named crop sets, every row in turn, under the
    camera's variations, seeded; their targets are the true texts aligned on the network's own outputs at the
    start of every epoch. For the type network they are Russian one-line plates, or with paste a rendered plate of
    that kind (in the faces named, with the renderer's settings; photo_look: given the photographed plate's
    contrast, light and grain, lpr.real.in_photo_look) laid over each photograph's plate, typed as that kind."""
    seed: int
    samples: int
    sets: Tuple[str, ...]
    paste: Optional[str] = None
    faces: str = "first"
    settings: Settings = DEFAULT
    wide: float = 0.0  # the chance of a cut grown around the plate (lpr.real.widened)
    tight: float = 0.0  # the chance of a cut in at the plate's ends (lpr.real.narrowed)
    photo_look: bool = False
    one_side: float = 0.0  # corner samples: corners.detector_margins' one_side


@dataclass(frozen=True)
class MixedStage:
    """A stage over a mixed set: epochs and rate of its cosine; seed: its data seed (None: the first part's seed
    + 10 times the stage's index); stop_after: the epochs of the schedule run; per_part: that many samples of
    each part (all of a smaller part), drawn with the stage's seed."""
    epochs: int
    rate: float
    seed: Optional[int] = None
    stop_after: Optional[int] = None
    per_part: Optional[int] = None


@dataclass(frozen=True)
class MixedStages:
    """Stages over one mixed set (readers with separated targets, loose corners and gap weights 4, or the type
    network with German two-line plates among its kinds); batch norms learning unless frozen_bn; narrow_weight:
    the presence-loss weight of a reader's one-position characters (lpr.train.narrow_weights)."""
    parts: Tuple[Part, ...]
    faces: str
    stages: Tuple[MixedStage, ...]
    frozen_bn: bool = False
    narrow_weight: float = 1.0


@dataclass(frozen=True)
class Refold:
    """The network exported and loaded back with its batch norms folded (lpr.onnx_import)."""


@dataclass(frozen=True)
class Recipe:
    network: str
    steps: Tuple
    columns: int = 32  # a one-line reader's columns after the first pooling (nets.OcrNet)
    hours: float = 1.0  # a full run's time on two threads of a loaded 8-core machine, from the history's times
    note: str = ""


def _uses_corners(recipe):
    """Whether a stage cuts crops with the corner network's corners (then four_points is trained first)."""
    for step in recipe.steps:
        if isinstance(step, ReaderStage) and step.corners:
            return True
        if isinstance(step, MixedStages) and any(isinstance(p, RealPart) or p.shares.get("corners")
                                                 for p in step.parts):
            return True
        if isinstance(step, DetectorStage) and uses_real_crops(step):
            return True
    return False


# The crop sets whose `train` rows detector scenes paste (lpr.real_crops).
DETECTOR_CROP_SETS = ("ru_k4gl7p_roboflow_crops",)


def uses_real_crops(step):
    """Whether a detector stage pastes real crops (their plates are found with the corner network)."""
    sets = [step.hard or {}] + [s.options.get("hard") or {} for s in step.more_sets]
    return any(h.get("real") or h.get("real_at") for h in sets)


# ---------------------------------------------------------------------------
# The real photographs' crop sets beside the project (lpr.real): their train rows are trained on.
REAL_CROP_SETS = ("ru_k4gl7p_roboflow_crops", "ru_annabalabaeva_crops")

# The corner network: rounds 1 to 4, 32, 44 and 45.

FOUR_POINTS = Recipe("four_points", (
    PointsStage(10000, 3),
    PointsStage(20000, 4, 1e-3, seed=202, faces="more"),
    PointsStage(30000, 2, 5e-4, seed=302, faces="more"),
    PointsStage(30000, 3, 3e-4, seed=402, faces="more weighted", frozen_bn=True),
    # round 32: rendered plates laid over the real photographs' plates, in their own surroundings
    PointsStage(20000, 2, 2e-4, seed=3302, faces="more weighted", frozen_bn=True, detector=0.5, keep=0.03,
                real=(RealPart(3312, 16000, REAL_CROP_SETS, faces="every reader"),)),
    # round 44: the real samples' boxes over plates under 130 px grown on one side now and then, as the detector's
    # are beside bumper parts
    PointsStage(20000, 2, 2e-4, seed=4702, faces="more weighted", frozen_bn=True, detector=0.5, keep=0.03,
                real=(RealPart(4712, 16000, REAL_CROP_SETS, faces="every reader", one_side=0.35),)),
    # round 45: the renders' plates in holder frames, chrome and light ones among them, with a strip below
    PointsStage(20000, 2, 2e-4, seed=4802, faces="more weighted", frozen_bn=True, detector=0.5, keep=0.03,
                holders=0.5, real=(RealPart(4812, 16000, REAL_CROP_SETS, faces="every reader", one_side=0.35),)),
), hours=0.8)

# The other recipes cut their crops (and find the pasted real crops' plates) with the corner network of the corner
# recipe's first CROP_CORNER_STEPS steps (round 32), saved beside the plain networks as CROP_CORNERS.onnx; the
# later rounds' corners are the library's alone.
CROP_CORNER_STEPS = 5
CROP_CORNERS = "four_points.crops"

# ---------------------------------------------------------------------------
# The type network: rounds 1 and 2, 8 (type 48), 10 (loosely cut crops of far plates), 16 (a mixed set), 30 (real
# photographs), 38 (real photographs cut as busy scenes cut them), 42 (the W and the I as plates print them), 43
# (German plates in the photographs' look) and 45 (German plates as long as their text).

TYPE_16_PLATES = dict(harsh=0.25, small=0.25, loose=0.35, direct=0.5, wide=0.3, corners=0.4)
TYPE_16_SETTINGS = Settings(small_width=(60, 120), region3=0.6, region_one=0.3, region_height=(34, 58),
                            region_loose=(0.55, 1.05, 0.3), text_scale=(0.75, 1.0), screws=0.5, blots=0.2,
                            blot_size=(0.1, 0.25), natural_widths=0.3, narrow_runs=0.1)
TYPE_16_PARTS = (
    Part(1601, 24000, TYPE_16_PLATES, TYPE_16_SETTINGS),
    Part(1611, 24000, dict(TYPE_16_PLATES, harsh=0.3, motion=0.3),
         TYPE_16_SETTINGS.but(motion_blur=(3, 12), noise=14, jpeg=0.6, jpeg_quality=(25, 89), dirt=0.3,
                              region_confusable=0.2)),
    Part(1621, 16000, dict(TYPE_16_PLATES, loose=0.1, wide=0.2, corners=0.8), TYPE_16_SETTINGS),
)

# Round 30: the real photographs' train crops (lpr.real) as Russian one-line plates, and the same crops with a
# rendered German one-line plate laid over theirs (in every reader's faces, and mostly in the German plate
# typeface) as German ones, beside round 16's parts, from round 16's network folded, batch norms held.
TYPE_REAL_PARTS = (
    RealPart(4003, 8000, REAL_CROP_SETS),
    RealPart(4013, 16000, REAL_CROP_SETS, paste="de_1line", faces="every reader"),
    RealPart(4043, 16000, REAL_CROP_SETS, paste="de_1line", faces="every reader", settings=Settings(de_plate_face=0.8)),
)
# Round 38: round 30's stage again with two more draws, Russian and German laid over, cut as the corner network cuts
# plates in busy scenes: grown around the plate or cut in at its ends.
TYPE_REAL_CUTS = (
    RealPart(4063, 16000, REAL_CROP_SETS, wide=0.4, tight=0.3),
    RealPart(4073, 16000, REAL_CROP_SETS, paste="de_1line", faces="every reader", wide=0.4, tight=0.3),
)

# Round 42: German plates laid over the real crops as round 30's, mostly in the typeface with the W and the I as
# plates print them.
TYPE_PRINTED_PARTS = (
    RealPart(4103, 16000, REAL_CROP_SETS, paste="de_1line", faces="every reader",
             settings=Settings(de_plate_face=0.8, de_printed_w=1.0, de_printed_i=1.0)),
)

# Round 43: German plates laid over the real crops as round 42's, given the photographed plate's look (its
# contrast, light and grain), so that a real print alone does not make a plate Russian.
TYPE_LOOK_PARTS = (
    replace(TYPE_PRINTED_PARTS[0], seed=4203, photo_look=True),
    replace(TYPE_PRINTED_PARTS[0], seed=4213, photo_look=True, wide=0.4, tight=0.3),
)

# Round 45: German one-line plates as long as their text (short texts are pressed on shorter plates), in the
# typeface with the W and the I as plates print them, beside round 43's parts.
TYPE_FITTED_PARTS = (
    Part(4503, 16000, TYPE_16_PLATES, TYPE_16_SETTINGS.but(de_plate_face=0.8, de_printed_w=1.0, de_printed_i=1.0,
                                                           de_fitted=0.7)),
)

TYPE = Recipe("type", (
    TypeStage(8000, 3),
    TypeStage(16000, 3, 5e-4, seed=203, faces="more weighted", frozen_bn=True),
    Refold(),
    TypeStage(16000, 3, 5e-4, seed=803, faces="with carlito noto", frozen_bn=True, de2=True),
    Refold(),
    TypeStage(24000, 3, 5e-4, seed=1053, faces="with paratype lato", frozen_bn=True, de2=True, loose=0.35, small=0.4,
              harsh=0.3, direct=0.5, wide=0.3),
    TypeStage(16000, 2, 2e-4, seed=1063, faces="with paratype lato", frozen_bn=True, de2=True, loose=0.2, small=0.3,
              harsh=0.2, direct=0.5, wide=0.15),
    Refold(),
    MixedStages(TYPE_16_PARTS, "every reader", (MixedStage(4, 1e-3), MixedStage(2, 2e-4))),
    Refold(),
    MixedStages(TYPE_16_PARTS + TYPE_REAL_PARTS + TYPE_REAL_CUTS, "every reader",
                (MixedStage(2, 2e-4, seed=4023, per_part=16000),), frozen_bn=True),
    Refold(),
    MixedStages(TYPE_16_PARTS + TYPE_REAL_PARTS + TYPE_REAL_CUTS + TYPE_PRINTED_PARTS, "every reader",
                (MixedStage(2, 2e-4, seed=4123, per_part=16000),), frozen_bn=True),
    Refold(),
    MixedStages(TYPE_16_PARTS + TYPE_REAL_PARTS + TYPE_REAL_CUTS + TYPE_PRINTED_PARTS + TYPE_LOOK_PARTS,
                "every reader", (MixedStage(2, 2e-4, seed=4223, per_part=16000),), frozen_bn=True),
    Refold(),
    MixedStages(TYPE_16_PARTS + TYPE_REAL_PARTS + TYPE_REAL_CUTS + TYPE_PRINTED_PARTS + TYPE_LOOK_PARTS +
                TYPE_FITTED_PARTS, "every reader", (MixedStage(2, 2e-4, seed=4523, per_part=16000),), frozen_bn=True),
), hours=0.9)

# ---------------------------------------------------------------------------
# The Russian readers' mixed sets (rounds 14 and 15), and round 27's printed regions.

RU1_PLATES = dict(harsh=0.3, small=0.6)
RU1_SETTINGS = Settings(small_width=(60, 120), region3=0.6, region_one=0.3, region_height=(34, 58),
                        region_loose=(0.55, 1.05, 0.3), text_scale=(0.75, 1.0), screws=0.5)
RU1_PARTS = (
    Part(1404, 24000, RU1_PLATES, RU1_SETTINGS),
    Part(1414, 24000, RU1_PLATES, RU1_SETTINGS.but(region_confusable=0.4, one_flag=0.5)),
    Part(1424, 24000, RU1_PLATES, RU1_SETTINGS.but(region_confusable=0.2, one_flag=0.3, dirt=0.6, blots=0.4,
                                                   blot_size=(0.1, 0.25))),
    Part(1434, 24000, dict(RU1_PLATES, harsh=0.4, corners=0.4, motion=0.2),
         RU1_SETTINGS.but(motion_blur=(3, 12), noise=18, jpeg=0.7, jpeg_quality=(20, 89), region_confusable=0.2,
                          one_flag=0.3)),
    Part(1501, 16000, dict(RU1_PLATES, small=0.9, harsh=0.5, motion=0.2),
         RU1_SETTINGS.but(small_width=(50, 110), motion_blur=(3, 10), noise=16, jpeg=0.6, jpeg_quality=(25, 89),
                          region_confusable=0.2, one_flag=0.3)),
    Part(1511, 8000, RU1_PLATES, RU1_SETTINGS.but(small_width=(50, 120), region3=0.7, region_one=0.4,
                                                  region_confusable=0.6, one_flag=0.4, dirt=0.5, dirt_region=0.8)),
)

# Round 27: three-digit regions as printed (narrow and tight) beside round 15's parts, batch norms folded; a
# character of one position (a narrow region digit) weighs 10 in the presence loss.
RU1_PRINTED_PARTS = (
    Part(3604, 16000, dict(RU1_PLATES, corners=0.3), RU1_SETTINGS.but(region3=0.8, region_tight=1.0)),
    Part(3614, 8000, dict(RU1_PLATES, harsh=0.5, small=0.8, motion=0.2),
         RU1_SETTINGS.but(region3=0.8, region_tight=1.0, motion_blur=(3, 10), noise=16, jpeg=0.6,
                          jpeg_quality=(25, 89))),
)

# Round 29: real photographs of plates (the train rows of the crop sets beside the project, lpr.real) beside round
# 27's eight parts, from round 27's network folded; their targets are the true texts aligned on its outputs.
RU1_REAL_SETS = REAL_CROP_SETS
RU1_REAL_PARTS = (RealPart(3904, 16000, RU1_REAL_SETS), RealPart(3914, 16000, RU1_REAL_SETS))
# Round 30: a third part of real photographs (another draw of the same crops) and twice the samples of each part.
RU1_REAL_MORE = (RealPart(4004, 16000, RU1_REAL_SETS),)
# Round 31: a fourth part of real photographs, a shorter stage at a lower rate.
RU1_REAL_FOURTH = (RealPart(4104, 16000, RU1_REAL_SETS),)
# Rounds 32 to 34: three more draws of the real photographs, most of them cut wider than the plate, as the corner
# network cuts plates in busy scenes.
RU1_REAL_WIDE = tuple(RealPart(seed, 16000, RU1_REAL_SETS, wide=0.6) for seed in (4214, 4314, 4414))
# The parts of round 31's stage, the first of the wide draws' stages.
RU1_ROUND31_PARTS = RU1_PARTS + RU1_PRINTED_PARTS + RU1_REAL_PARTS + RU1_REAL_MORE + RU1_REAL_FOURTH


def ru1_round31_stage(more, seed):
    """A stage as round 31's (2 epochs at 2e-4 over 4000 samples of each part) over its parts and more."""
    return MixedStages(RU1_ROUND31_PARTS + more, "russian", (MixedStage(2, 2e-4, seed=seed, per_part=4000),),
                       frozen_bn=True, narrow_weight=10.0)


RU_1LINE = Recipe("ru_1line", (
    MixedStages(RU1_PARTS, "russian", (MixedStage(3, 2e-3, seed=2101),)),
    Refold(),
    MixedStages(RU1_PARTS + RU1_PRINTED_PARTS, "russian", (MixedStage(3, 3e-4, seed=3704, per_part=8000),),
                frozen_bn=True, narrow_weight=10.0),
    Refold(),
    MixedStages(RU1_PARTS + RU1_PRINTED_PARTS + RU1_REAL_PARTS, "russian",
                (MixedStage(3, 3e-4, seed=3904, per_part=3000),), frozen_bn=True, narrow_weight=10.0),
    Refold(),
    MixedStages(RU1_PARTS + RU1_PRINTED_PARTS + RU1_REAL_PARTS + RU1_REAL_MORE, "russian",
                (MixedStage(3, 3e-4, seed=4004, per_part=6000),), frozen_bn=True, narrow_weight=10.0),
    Refold(),
    ru1_round31_stage((), 4104),
    Refold(),
    ru1_round31_stage(RU1_REAL_WIDE[:1], 4214),
    Refold(),
    ru1_round31_stage(RU1_REAL_WIDE[:2], 4314),
    Refold(),
    ru1_round31_stage(RU1_REAL_WIDE, 4414),
), columns=64, hours=3.9, note="the shipped network's first stage came from a driver with unseeded starting "
                               "weights and another data order: a rerun of this recipe reads as well, not bit for "
                               "bit the same")

RU2_PLATES = dict(harsh=0.3, small=0.6)
RU2_SETTINGS = Settings(small_width=(60, 120), region3=0.5, region_one=0.2, screws=0.8, screw_size=(5, 10),
                        screw_height=(0.25, 0.85), screw_x=((0.03, 0.2), (0.75, 0.99)))
RU2_PARTS = (
    Part(1505, 24000, RU2_PLATES, RU2_SETTINGS),
    Part(1515, 24000, RU2_PLATES, RU2_SETTINGS.but(region_confusable=0.4, one_flag=0.3)),
    Part(1525, 24000, RU2_PLATES, RU2_SETTINGS.but(region_confusable=0.3, one_flag=0.2, dirt=0.8, dirt_region=0.8,
                                                   dirt_grey=(70, 170), blots=0.5, blot_size=(0.1, 0.3))),
    Part(1535, 24000, dict(RU2_PLATES, harsh=0.4, corners=0.4, motion=0.2),
         RU2_SETTINGS.but(motion_blur=(3, 12), noise=18, jpeg=0.7, jpeg_quality=(20, 89), region_confusable=0.2,
                          one_flag=0.2, dirt=0.3)),
)

RU_2LINE = Recipe("ru_2line", (
    MixedStages(RU2_PARTS, "russian", (MixedStage(2, 2e-3, stop_after=1), MixedStage(1, 1e-3, seed=1545,
                                                                                     per_part=8000))),
), hours=1.3)

# ---------------------------------------------------------------------------
# The German one-line reader: round 21 (64 columns, from scratch on round 15's mixed set), rounds 22, 27 and 28.

DE_PLATES = dict(harsh=0.35, small=0.5, confusable=0.4, corners=0.6, motion=0.3)
DE_SETTINGS = Settings(blots=0.3, blot_size=(0.1, 0.25), natural_widths=0.2, small_width=(40, 170))
DE1_PARTS = (
    Part(1506, 32000, DE_PLATES, DE_SETTINGS),
    Part(1516, 24000, dict(DE_PLATES, confusable=0.3), DE_SETTINGS.but(narrow_runs=0.35, natural_widths=0.5)),
    Part(1526, 20000, dict(DE_PLATES, harsh=0.45, motion=0.4),
         DE_SETTINGS.but(motion_blur=(3, 12), noise=18, jpeg=0.7, jpeg_quality=(20, 89))),
    Part(1536, 20000, dict(DE_PLATES, small=0.8), DE_SETTINGS.but(small_width=(40, 110))),
)

# Round 27: the German plate typeface and red dealer plates beside round 21's parts, batch norms folded; a
# character of one position (the typeface's narrow I between wide letters) weighs 10 in the presence loss.
DE1_FACE_PARTS = (
    Part(3606, 16000, DE_PLATES, DE_SETTINGS.but(de_plate_face=1.0)),
    Part(3616, 8000, DE_PLATES, DE_SETTINGS.but(de_plate_face=0.7, de_dealer=1.0)),
)

# Round 28: a part of texts with narrow characters among wide ones in the typeface (an I between two wide letters
# came in about one sample of 150 of the parts before), beside round 27's six, from round 27's network folded.
DE1_NARROW_PARTS = (
    Part(3806, 8000, dict(DE_PLATES, confusable=0.0), DE_SETTINGS.but(de_plate_face=1.0, narrow_between=0.6)),
)

# Round 40: the typeface's W as plates print it (round 27's first and round 28's parts), and rendered German plates
# laid over the real train crops, beside round 28's seven, from round 28's network folded.
DE1_PRINTED_W_PARTS = (
    Part(3906, 8000, DE_PLATES, DE_SETTINGS.but(de_plate_face=1.0, de_printed_w=1.0)),
    Part(3916, 8000, dict(DE_PLATES, confusable=0.0),
         DE_SETTINGS.but(de_plate_face=1.0, narrow_between=0.6, de_printed_w=1.0)),
)
DE1_REAL_PARTS = (
    RealPart(3926, 8000, REAL_CROP_SETS, paste="de_1line", faces="german",
             settings=Settings(de_plate_face=0.8, de_printed_w=0.5)),
)

# Round 41: the I as plates print it, with serifs (round 40's printed W parts with it), beside round 40's ten parts,
# from round 40's network folded.
DE1_PRINTED_I_PARTS = (
    Part(4106, 8000, DE_PLATES, DE_SETTINGS.but(de_plate_face=1.0, de_printed_w=1.0, de_printed_i=1.0)),
    Part(4116, 8000, dict(DE_PLATES, confusable=0.0),
         DE_SETTINGS.but(de_plate_face=1.0, narrow_between=0.6, de_printed_w=1.0, de_printed_i=1.0)),
)

DE_1LINE = Recipe("de_1line", (
    MixedStages(DE1_PARTS, "german", (MixedStage(4, 2e-3, seed=2106), MixedStage(1, 5e-4, seed=2206),
                                      MixedStage(1, 2.5e-4, seed=2306))),
    Refold(),
    MixedStages(DE1_PARTS + DE1_FACE_PARTS, "german", (MixedStage(3, 3e-4, seed=3706, per_part=8000),),
                frozen_bn=True, narrow_weight=10.0),
    Refold(),
    MixedStages(DE1_PARTS + DE1_FACE_PARTS + DE1_NARROW_PARTS, "german",
                (MixedStage(3, 3e-4, seed=3806, per_part=8000),), frozen_bn=True, narrow_weight=10.0),
    Refold(),
    MixedStages(DE1_PARTS + DE1_FACE_PARTS + DE1_NARROW_PARTS + DE1_PRINTED_W_PARTS + DE1_REAL_PARTS, "german",
                (MixedStage(3, 3e-4, seed=3936, per_part=8000),), frozen_bn=True, narrow_weight=10.0),
    Refold(),
    MixedStages(DE1_PARTS + DE1_FACE_PARTS + DE1_NARROW_PARTS + DE1_PRINTED_W_PARTS + DE1_REAL_PARTS +
                DE1_PRINTED_I_PARTS, "german", (MixedStage(3, 3e-4, seed=4136, per_part=8000),), frozen_bn=True,
                narrow_weight=10.0),
), columns=64, hours=3.7, note="as ru_1line: the shipped network's first stage came from a driver with unseeded "
                               "starting weights")

# ---------------------------------------------------------------------------
# The German two-line reader: the Russian two-line reader's rounds 1 to 6, then its own rounds 8 to 14.

DE2_ROUND12 = Settings(small_width=(60, 170))
DE2_ROUND13 = dict(harsh=0.3, small=0.5, confusable=0.3, corners=0.6, motion=0.25)

DE_2LINE = Recipe("de_2line", (
    ReaderStage(6000, 1, kind="ru_2line", seed=105),
    ReaderStage(6000, 1, 1e-3, kind="ru_2line", seed=105),
    ReaderStage(12000, 3, 1e-3, kind="ru_2line", seed=205, faces="more"),
    ReaderStage(16000, 2, 5e-4, kind="ru_2line", seed=305, faces="more"),
    ReaderStage(16000, 2, 5e-4, kind="ru_2line", seed=405, faces="more", separate=True),
    ReaderStage(20000, 2, 3e-4, kind="ru_2line", seed=505, faces="more", separate=True, loose=True),
    ReaderStage(16000, 2, 3e-4, kind="ru_2line", seed=605, faces="more weighted", separate=True, loose=True),
    Refold(),
    # round 8: German two-line plates, three passes over the same samples
    ReaderStage(6000, 1, 1e-3, seed=807, faces="with carlito noto", separate=True, loose=True, frozen_bn=True),
    ReaderStage(6000, 2, 1e-3, seed=807, faces="with carlito noto", separate=True, loose=True, frozen_bn=True),
    ReaderStage(6000, 2, 1e-3, seed=807, faces="with carlito noto", separate=True, loose=True, frozen_bn=True),
    Refold(),
    # rounds 9 and 10
    ReaderStage(14000, 3, 7e-4, seed=907, faces="with carlito noto", separate=True, loose=True, frozen_bn=True),
    ReaderStage(30000, 3, 5e-4, seed=917, faces="with carlito noto", separate=True, loose=True, frozen_bn=True,
                harsh=0.3),
    ReaderStage(16000, 2, 1.5e-4, seed=1027, faces="with paratype lato", separate=True, loose=True, frozen_bn=True,
                harsh=0.3, small=0.3),
    Refold(),
    # round 11
    ReaderStage(16000, 2, 1.5e-4, seed=1107, faces="with noto condensed", separate=True, loose=True, frozen_bn=True,
                harsh=0.3, small=0.4, confusable=0.4),
    ReaderStage(16000, 2, 1.5e-4, seed=1117, faces="with letter shapes", separate=True, loose=True, frozen_bn=True,
                harsh=0.3, small=0.4, confusable=0.3, stop_after=1),
    # round 12: small plates in their frame, the corner network's corners, long motion blur
    ReaderStage(16000, 2, 1.5e-4, seed=1207, faces="with letter shapes", separate=True, loose=True, frozen_bn=True,
                settings=DE2_ROUND12, **dict(DE2_ROUND13, small=0.5)),
    # round 13: blots and the faces' own widths
    ReaderStage(16000, 2, 1.5e-4, seed=1307, faces="with letter shapes", separate=True, loose=True, frozen_bn=True,
                settings=DE2_ROUND12.but(blots=0.4, blot_size=(0.1, 0.2)), **DE2_ROUND13),
    ReaderStage(16000, 2, 1.5e-4, seed=1317, faces="with letter shapes", separate=True, loose=True, frozen_bn=True,
                settings=DE2_ROUND12.but(blots=0.6, blot_size=(0.1, 0.25), natural_widths=0.3),
                **dict(DE2_ROUND13, confusable=0.5)),
    ReaderStage(16000, 2, 1e-4, seed=1327, faces="with letter shapes", separate=True, loose=True, frozen_bn=True,
                settings=DE2_ROUND12.but(blots=0.6, blot_size=(0.1, 0.25), natural_widths=0.3),
                **dict(DE2_ROUND13, confusable=0.5, small=0.6)),
    ReaderStage(16000, 2, 1e-4, seed=1337, faces="with letter shapes", separate=True, loose=True, frozen_bn=True,
                settings=Settings(small_width=(32, 120), blots=0.6, blot_size=(0.1, 0.25), natural_widths=0.3),
                **dict(DE2_ROUND13, confusable=0.5, small=0.6)),
    Refold(),
    # round 14: the whole German variety at once, then narrow runs
    ReaderStage(64000, 2, 1.5e-4, seed=1407, faces="german", separate=True, loose=True, frozen_bn=True,
                gap_weight=4.0, settings=DE_SETTINGS, **DE_PLATES),
    ReaderStage(24000, 1, 1e-4, seed=1417, faces="german", separate=True, loose=True, frozen_bn=True,
                gap_weight=4.0, settings=DE_SETTINGS.but(narrow_runs=0.25), **dict(DE_PLATES, confusable=0.3)),
), hours=5.0)

# ---------------------------------------------------------------------------
# The plate detector: rounds 1 to 4, 12 and 13 (harder scenes), 23 (large plates), 35, 36 and 44 (real crops).


def pasted_crops(count, at, **more):
    """A set of scenes with one or two real crops pasted at that share of the width, in a margin of their own
    colours (more: further data.scene options)."""
    return DetectorSet(512, 384, count, False, dict(hard=dict(photo=0.6, clutter=0.4, real_at=at, real_body=True,
                                                              **more)))


DETECTOR_NEAR_CROPS = DetectorSet(512, 384, 1500, False, dict(hard=dict(near=1.0, photo=0.4, real=0.7, squeeze=0.3)))
DETECTOR_CLOSE_CROPS = DetectorSet(512, 384, 1000, True, dict(closeup_width=(0.2, 0.8), hard=dict(real=0.7)))
DETECTOR_PHOTO_CLUTTER = DetectorSet(512, 384, 2000, False, dict(hard=dict(photo=0.6, clutter=0.5)))
DETECTOR_REAL_CROPS = DetectorStage(
    4000, 1000, 2, 2e-4, seed=2929, faces="with paratype lato", signs=0.6, edges=0.6, frozen_bn=True,
    hard=dict(clutter=0.4, far=0.3, photo=0.3, real=0.4), small_reg=2.0, large_neg=2.0,
    more_sets=(pasted_crops(2000, (0.117, 0.234)), DETECTOR_NEAR_CROPS, DETECTOR_CLOSE_CROPS, DETECTOR_PHOTO_CLUTTER),
    train_only=("cls.1.", "cls.2.", "reg.0.", "reg.1.", "reg.2."))

# round 44: small real crops (26 to 61 px at the input), German plates laid over 40 % of the pasted crops in the
# photograph's look; the block b1 and the heads of the priors of 10 to 96 px; it ran on three threads
DETECTOR_SMALL_CROPS = replace(
    DETECTOR_REAL_CROPS, seed=4343, threads=3,
    more_sets=(pasted_crops(2500, (0.05, 0.12), real_de=0.4), pasted_crops(1500, (0.117, 0.234), real_de=0.4),
               replace(DETECTOR_NEAR_CROPS, count=1000), DETECTOR_CLOSE_CROPS, DETECTOR_PHOTO_CLUTTER),
    train_only=("b1.", "cls.0.", "cls.1.", "cls.2.", "reg.0.", "reg.1.", "reg.2."))

DETECTOR = Recipe("plate_detector", (
    DetectorStage(3000, 1000, 4),
    DetectorStage(3000, 1000, 3, 1e-3, seed=301, faces="more", signs=0.6),
    DetectorStage(6000, 2000, 6, 5e-4, seed=401, faces="more", signs=0.6),
    DetectorStage(5000, 1000, 3, 3e-4, seed=501, faces="more", signs=0.6, edges=0.6, frozen_bn=True),
    Refold(),
    DetectorStage(12000, 3000, 3, 3e-4, seed=1203, faces="with paratype lato", signs=0.6, edges=0.6, frozen_bn=True,
                  hard=dict(photo=0.4, clutter=0.5, far=0.4, harsh=0.3)),
    DetectorStage(12000, 3000, 3, 2e-4, seed=1204, faces="with paratype lato", signs=0.6, edges=0.6, frozen_bn=True,
                  hard=dict(photo=0.4, clutter=0.5, far=0.6, harsh=0.4, blur=0.3)),
    DetectorStage(8000, 2000, 2, 1e-4, seed=1205, faces="with paratype lato", signs=0.6, edges=0.6, frozen_bn=True,
                  hard=dict(clutter=0.4, far=0.3)),
    DetectorStage(8000, 2000, 1, 2e-4, seed=1303, faces="with paratype lato", signs=0.6, edges=0.6, frozen_bn=True,
                  hard=dict(photo=0.3, clutter=0.5, far=1.0, harsh=0.8, blur=0.4), small_reg=2.0),
    DetectorStage(8000, 2000, 1, 2e-4, seed=1205, faces="with paratype lato", signs=0.6, edges=0.6, frozen_bn=True,
                  hard=dict(clutter=0.4, far=0.3), small_reg=2.0),
    Refold(),
    DetectorStage(8000, 2000, 2, 2e-4, seed=2323, faces="with paratype lato", signs=0.6, edges=0.6, frozen_bn=True,
                  hard=dict(clutter=0.4, far=0.3), small_reg=2.0, large_neg=4.0,
                  more_sets=(DetectorSet(512, 384, 1000, True, dict(closeup_width=(0.2, 0.8))),
                             DetectorSet(512, 384, 2000, False, dict(hard=dict(near=1.0, clutter=0.4, photo=0.3))),
                             DETECTOR_PHOTO_CLUTTER),
                  train_only=("b2.", "b3.", "cls.2.", "reg.2.", "cls.3.", "reg.3.")),
    Refold(),
    # round 35: real train crops pasted (their plates by the corner network), some at 60 to 120 px in a margin of
    # their own colours; the classification heads of the priors of 32 to 96 px, weaker negatives; round 36: the
    # box regression of the priors of 10 to 96 px learns with them
    DETECTOR_REAL_CROPS,
    DETECTOR_SMALL_CROPS,
    Refold(),
    # round 46: round 44's stage again on sets of another seed, one epoch; it ran on four threads
    replace(DETECTOR_SMALL_CROPS, seed=4848, epochs=1, threads=4),
), hours=2.8)

RECIPES = {r.network: r for r in (FOUR_POINTS, TYPE, RU_1LINE, DE_1LINE, RU_2LINE, DE_2LINE, DETECTOR)}


def needs_corners(name):
    return _uses_corners(RECIPES[name])


def flat_steps(recipe):
    """A recipe's steps as lpr.train runs and saves them, one a stage: (index in recipe.steps, step, the stage's
    index within a MixedStages step or None)."""
    steps = []
    for k, step in enumerate(recipe.steps):
        if isinstance(step, MixedStages):
            steps += [(k, step, j) for j in range(len(step.stages))]
        else:
            steps.append((k, step, None))
    return steps


def step_file(name, i):
    """The file in the work folder that holds the network after flat step i of a recipe."""
    return "%s.step%02d.pt" % (name, i)


def first_step(recipe, work):
    """The flat step a resumed run starts at: the one after the last saved in work (0 when none is)."""
    files = [os.path.join(work, step_file(recipe.network, i)) for i in range(len(flat_steps(recipe)))]
    saved = [i for i, f in enumerate(files) if os.path.exists(f)]
    return saved[-1] + 1 if saved else 0


def _cost(step, j):
    """A flat step's share of a run's time: the samples it trains on times its epochs (the detector's in pixels of
    its inputs); a refold costs nothing."""
    if isinstance(step, MixedStages):
        stage = step.stages[j]
        samples = sum(min(stage.per_part or p.samples, p.samples) for p in step.parts)
        return samples * (stage.stop_after or stage.epochs)
    if isinstance(step, DetectorStage):
        pixels = step.scenes * 256 * 160 + step.closeups * 128 * 72 + sum(s.count * s.width * s.height
                                                                         for s in step.more_sets)
        return pixels / (128 * 32) * step.epochs
    if isinstance(step, Refold):
        return 0
    return step.samples * (getattr(step, "stop_after", None) or step.epochs)


def hours_left(recipe, first=0):
    """A run's time from flat step `first` on: recipe.hours in proportion to the steps' costs."""
    cost = [_cost(step, j) for _, step, j in flat_steps(recipe)]
    return recipe.hours * sum(cost[first:]) / sum(cost)


def real_sets(name):
    """The sets of real photographs a recipe's parts (lpr.real) and detector stages (lpr.real_crops) take."""
    steps = RECIPES[name].steps
    parts = {s for step in steps if isinstance(step, MixedStages) for p in step.parts if isinstance(p, RealPart)
             for s in p.sets}
    parts |= {s for step in steps if isinstance(step, PointsStage) for p in step.real for s in p.sets}
    crops = {s for step in steps if isinstance(step, DetectorStage) and uses_real_crops(step)
             for s in DETECTOR_CROP_SETS}
    return sorted(parts | crops)


def describe(step, j=None):
    """A stage record in one line, the fields that differ from their defaults."""
    if isinstance(step, MixedStages):
        stage = step.stages[j]
        extra = ["%s=%s" % (f.name, getattr(step, f.name)) for f in fields(step)
                 if f.name not in ("parts", "faces", "stages") and getattr(step, f.name) != f.default]
        real = sum(isinstance(p, RealPart) for p in step.parts)
        return "mixed set of %d parts%s (%d samples), %s" % (
            len(step.parts), " (%d of real photographs)" % real if real else "", sum(p.samples for p in step.parts),
            ", ".join(["%s=%s" % (f.name, getattr(stage, f.name)) for f in fields(stage)
                       if getattr(stage, f.name) is not None] + extra))
    parts = []
    for f in fields(step):
        v = getattr(step, f.name)
        if v != f.default and not (f.name == "settings" and v == DEFAULT):
            if f.name == "settings":
                v = {g.name: getattr(v, g.name) for g in fields(v) if getattr(v, g.name) != g.default}
            parts.append("%s=%s" % (f.name, v))
    return "%s(%s)" % (type(step).__name__, ", ".join(parts))


def plan():
    """The recipes' steps and their time."""
    for recipe in RECIPES.values():
        print("%s: about %.1f h on two threads%s" % (recipe.network, recipe.hours,
                                                     "; needs four_points" if needs_corners(recipe.network)
                                                     else ""))
        k = 0
        for step in recipe.steps:
            for j in range(len(step.stages)) if isinstance(step, MixedStages) else [None]:
                k += 1
                print("  %2d  %s" % (k, describe(step, j)))
        if recipe.note:
            print("  note:", recipe.note)


if __name__ == "__main__":
    plan()
