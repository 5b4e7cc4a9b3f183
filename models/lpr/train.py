"""Seeded training of every network and export to ONNX.

    python3 -m lpr.train [--scale S] [--only name,...] [--out DIR]
"""
import argparse
import contextlib
import hashlib
import math
import os
import time

import numpy as np
import torch
import torch.nn.functional as F

from . import data, export, nets, onnx_import
from . import render as R

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.environ.get("LPR_WORK", os.path.join(HERE, "work"))

# Round 2 (continuation on fresh renders): samples and epochs per network.
ROUND2 = {"type": (16000, 3), "four_points": (20000, 4), "ru_1line": (12000, 4), "de_1line": (12000, 3), "ru_2line": (12000, 3),
          "plate_detector": (3000, 1000, 3)}
# Round 3 (on a larger fresh set at a lower rate): samples and epochs (detector: scenes, close-ups, epochs).
ROUND3 = {"ru_1line": (24000, 2), "de_1line": (24000, 2), "ru_2line": (16000, 2), "plate_detector": (6000, 2000, 6),
          "four_points": (30000, 2)}
# Round 4: targets that keep a free position between neighbouring characters (the small region
# digits of Russian plates touched and were read as one).
ROUND4 = {"ru_1line": (12000, 2), "de_1line": (12000, 2), "ru_2line": (16000, 2),
          "plate_detector": (5000, 1000, 3), "four_points": (30000, 3)}
# Round 5: separated targets on crops whose corners are as far off as the corner network's.
ROUND5 = {"ru_1line": (30000, 3), "de_1line": (20000, 2), "ru_2line": (20000, 2)}
# Round 6: as round 5 with every font also drawn with lighter and heavier strokes (render.weighted).
ROUND6 = {"ru_1line": (24000, 2), "ru_2line": (16000, 2)}
# Round 7: as round 6 with four times the presence loss on the gaps between characters (gap_weights):
# neighbouring region digits ran together and were read as one.
ROUND7 = {"ru_1line": (24000, 2)}

# Round 8, from the committed networks (work/NAME.committed.pt, lpr.onnx_import; the German two-line
# reader starts from the Russian one): German two-line plates for the type network and their own
# reader; more faces (ROUND8_FONTS) and small plates for the one-line readers. Samples, epochs, rate.
ROUND8 = {"type": (16000, 3, 5e-4), "de_2line": (6000, 1, 1e-3), "ru_1line": (8160, 1, 3e-4),
          "de_1line": (20000, 2, 3e-4)}
# Then further passes over the same samples, each with its own cosine rate (epochs, rate): one pass did
# not yet read the top line.
ROUND8_MORE = {"de_2line": [(2, 1e-3), (2, 1e-3)]}

# Round 9, from the networks as committed after round 8 (work/NAME.round8.pt, lpr.onnx_import), on fresh
# renders with the options and faces of round 8, in stages: seed, samples, epochs, rate, the share of
# samples with harsher camera effects (data.ocr_sample's harsh), whether the faces of ROUND9_FONTS join,
# and the share of small plates (data.ocr_sample's small).
ROUND9 = {"de_1line": [(916, 24000, 3, 5e-4, 0.4, False, 0.4), (926, 24000, 2, 3e-4, 0.3, True, 0.4)],
          "de_2line": [(907, 14000, 3, 7e-4, 0.0, False, 0.0), (917, 30000, 3, 5e-4, 0.3, False, 0.0)]}

# Round 10, with the faces of rounds 8 and 9. The type network from its network as committed after round 8
# (work/type.round8.pt, lpr.onnx_import), on crops like those of small, far plates: seed, samples, epochs,
# rate and the shares of data.type_sample's loose, small, harsh, direct and wide samples. The German
# two-line reader from its last round-9 stage (work/de_2line.round9b.pt): seed, samples, epochs, rate and
# the shares of harsher effects and small plates (data.ocr_sample).
ROUND10 = {"type": [(1053, 24000, 3, 5e-4, 0.35, 0.4, 0.3, 0.5, 0.3), (1063, 16000, 2, 2e-4, 0.2, 0.3, 0.2, 0.5, 0.15)],
           "de_2line": [(1027, 16000, 2, 1.5e-4, 0.3, 0.3)]}

# Round 11 of the German readers, from the committed round-10 networks (work/NAME.committed.pt, lpr.onnx_import),
# with the faces of rounds 8, 9 and 11 (ROUND11_DE_FONTS; from the second stage on ROUND11_DE_MORE_FONTS too):
# seed, samples, epochs, rate, the shares of harsher effects, small plates and texts of similar letters and
# digits (data.ocr_sample's confusable), and the epochs of the schedule run (None: all; the two-line reader's
# second stage is kept after its first epoch).
ROUND11_DE = {"de_1line": [(1106, 24000, 2, 3e-4, 0.4, 0.5, 0.4, None), (1116, 24000, 2, 3e-4, 0.4, 0.5, 0.3, None)],
              "de_2line": [(1107, 16000, 2, 1.5e-4, 0.3, 0.4, 0.4, None), (1117, 16000, 2, 1.5e-4, 0.3, 0.4, 0.3, 1)]}

# Round 11 of the Russian readers, from their networks as committed after round 10 (work/NAME.round10.pt,
# lpr.onnx_import), with the faces of rounds 8, 9 and 11, in stages: seed, samples, epochs, rate and the
# options: the shares of harsher effects and small plates (data.ocr_sample's harsh, small) and the renderer's
# settings for Russian plates (render.REGION3: three-digit regions, REGION_ONE: a 1 among the region digits,
# REGION_HEIGHT, REGION_LOOSE: the region digits' width, spacing and place, TEXT_SCALE: the main characters'
# size, SCREWS: screw heads, SCREW_SIZE and SCREW_HEIGHT: their radius and height).
ROUND11_RU = {"ru_1line": [(1104, 24000, 2, 3e-4, dict(harsh=0.3, small=0.5, REGION3=0.6, REGION_ONE=0.3,
                                                          REGION_HEIGHT=(42, 58))),
                           (1114, 24000, 2, 2e-4, dict(harsh=0.3, small=0.6, REGION3=0.6, REGION_ONE=0.3,
                                                          REGION_HEIGHT=(42, 58), SCREWS=0.5)),
                           (1124, 24000, 2, 2e-4, dict(harsh=0.3, small=0.6, REGION3=0.6, REGION_ONE=0.3,
                                                          REGION_HEIGHT=(42, 58), REGION_LOOSE=(0.7, 1.05, 1), SCREWS=0.5)),
                           (1134, 24000, 2, 2e-4, dict(harsh=0.3, small=0.6, REGION3=0.6, REGION_ONE=0.3,
                                                          REGION_HEIGHT=(34, 58), REGION_LOOSE=(0.55, 1.05, 0.3),
                                                          TEXT_SCALE=(0.75, 1.0), SCREWS=0.5))],
              "ru_2line": [(1105, 16000, 2, 3e-4, dict(harsh=0.3, small=0.4, REGION3=0.5, REGION_ONE=0.2, SCREWS=0.5)),
                           (1115, 16000, 2, 2e-4, dict(harsh=0.3, small=0.4, REGION3=0.5, REGION_ONE=0.2, SCREWS=0.8,
                                                          SCREW_SIZE=(5, 10), SCREW_HEIGHT=(0.25, 0.85)))]}

# Round 12 of the plate detector, from the committed network (work/plate_detector.committed.pt, lpr.onnx_import):
# seed, scenes (256 x 160), close-ups (128 x 72), epochs, rate and the shares of harder scenes (data.scene's hard:
# real-photo backgrounds, small objects over the background, far vehicles with plates of 60 to 140 px, a long
# motion blur, and dusk, glare or overexposure with a rougher camera); word signs and edge windows as in round 4,
# batch norms frozen; each stage starts from the one before.
ROUND12_DET = {"plate_detector": [(1203, 12000, 3000, 3, 3e-4, dict(photo=0.4, clutter=0.5, far=0.4, harsh=0.3)),
                                  (1204, 12000, 3000, 3, 2e-4, dict(photo=0.4, clutter=0.5, far=0.6, harsh=0.4,
                                                                    blur=0.3)),
                                  (1205, 8000, 2000, 2, 1e-4, dict(clutter=0.4, far=0.3))]}

# Round 13 of the plate detector, from round 12's last stage (work/plate_detector.round12c.pt): seed, scenes,
# close-ups, epochs, rate, the shares of harder scenes as in ROUND12_DET and the weight of the stride-8 priors'
# box regression (train_detector's small_reg); the first stage's scenes are all of far vehicles (plates of 60
# to 140 px), most of them under a harsh camera, the second is round 12's last set again, which keeps the false
# boxes down.
ROUND13_DET = {"plate_detector": [(1303, 8000, 2000, 1, 2e-4, dict(photo=0.3, clutter=0.5, far=1.0, harsh=0.8,
                                                                    blur=0.4), 2.0),
                                  (1205, 8000, 2000, 1, 2e-4, dict(clutter=0.4, far=0.3), 2.0)]}

# Round 23 of the plate detector, from the committed network (round 13's; work/plate_detector.committed.pt,
# lpr.onnx_import): large plates at the detector's input, as photographs of many megapixels give them. Round
# 13's second stage again (another seed) with three further sets at an input of 512 x 384: close-ups whose
# plates are 0.2 to 0.8 of its width, scenes of one vehicle close to the camera, and scenes without one (real
# photographs, clutter) whose every negative prior of 64 px and more weighs 4, against weak boxes of the whole
# scene that the weighted merge would pull small plates into. Only the last two blocks and the heads of their
# levels (priors of 64 to 256 px) learn, so plates under about 60 px at the input keep their boxes.
ROUND23_DET_SETS = [(512, 384, 1000, True, dict(closeup_width=(0.2, 0.8))),
                    (512, 384, 2000, False, dict(hard=dict(near=1.0, clutter=0.4, photo=0.3))),
                    (512, 384, 2000, False, dict(hard=dict(photo=0.6, clutter=0.5)))]
ROUND23_DET = {"plate_detector": [(2323, 8000, 2000, 2, 2e-4, dict(clutter=0.4, far=0.3), 2.0,
                                   dict(more_sets=ROUND23_DET_SETS, large_neg=4.0,
                                        train_only=("b2.", "b3.", "cls.2.", "reg.2.", "cls.3.", "reg.3.")))]}

# Round 12 of the Russian readers, from their networks as committed after round 11 (work/NAME.round11.pt,
# lpr.onnx_import), with the faces of round 11, in stages: seed, samples, epochs, rate and the options of
# ROUND11_RU, and further ones: SMALL_WIDTH (data.ocr_sample's small plates), MOTION_BLUR, NOISE, JPEG and
# JPEG_QUALITY (render.camera_effects, applied where the plate has its size in the frame) and SCREW_X (where
# the screw heads sit across the plate).
ROUND12_RU = {"ru_2line": [(1205, 16000, 2, 2e-4, dict(harsh=0.3, small=0.6, SMALL_WIDTH=(60, 120), REGION3=0.5,
                                                        REGION_ONE=0.2, SCREWS=0.8, SCREW_SIZE=(5, 10),
                                                        SCREW_HEIGHT=(0.25, 0.85), SCREW_X=((0.03, 0.2), (0.75, 0.99))))]}

# Round 13 of the Russian readers, from their networks as committed after round 12 (work/NAME.round12.pt,
# lpr.onnx_import), with the faces of round 11 and those of ROUND11_DE_MORE_FONTS, in stages as ROUND12_RU, with
# further options: REGION_CONFUSABLE (region digits of similar shape, 0, 1, 7 and 9), ONE_FLAG (1s with a long
# flag) and DIRT, DIRT_REGION, DIRT_SIZE (spots of grime on the plate, over the region digits too). Tried and
# not committed: no stage read the held-out look better (see models/README.md, "Round 13: Russian readers").
ROUND13_RU = {"ru_2line": [(1325, 16000, 2, 2e-4, dict(harsh=0.3, small=0.6, SMALL_WIDTH=(60, 120), REGION3=0.5,
                                                        REGION_ONE=0.2, SCREWS=0.8, SCREW_SIZE=(5, 10),
                                                        SCREW_HEIGHT=(0.25, 0.85), SCREW_X=((0.03, 0.2), (0.75, 0.99)),
                                                        REGION_CONFUSABLE=0.3, ONE_FLAG=0.3, DIRT=0.8, DIRT_REGION=0.8)),
                           (1335, 12000, 1, 1e-4, dict(harsh=0.3, small=0.6, SMALL_WIDTH=(60, 120), REGION3=0.5,
                                                        REGION_ONE=0.2, SCREWS=0.8, SCREW_SIZE=(5, 10),
                                                        SCREW_HEIGHT=(0.25, 0.85), SCREW_X=((0.03, 0.2), (0.75, 0.99)),
                                                        REGION_CONFUSABLE=0.4, ONE_FLAG=0.3, DIRT=1.0, DIRT_REGION=1.0,
                                                        DIRT_SIZE=(0.05, 0.1)))],
              "ru_1line": [(1314, 24000, 2, 1.5e-4, dict(harsh=0.3, small=0.6, REGION3=0.6, REGION_ONE=0.3,
                                                          REGION_HEIGHT=(34, 58), REGION_LOOSE=(0.55, 1.05, 0.3),
                                                          TEXT_SCALE=(0.75, 1.0), SCREWS=0.5, REGION_CONFUSABLE=0.3,
                                                          ONE_FLAG=0.35)),
                           (1324, 16000, 1, 1e-4, dict(harsh=0.3, small=0.6, REGION3=0.6, REGION_ONE=0.3,
                                                        REGION_HEIGHT=(34, 58), REGION_LOOSE=(0.55, 1.05, 0.3),
                                                        TEXT_SCALE=(0.75, 1.0), SCREWS=0.5, REGION_CONFUSABLE=0.4,
                                                        ONE_FLAG=0.5))]}

# A second try at round 13 of the Russian two-line reader, from its network as committed after round 12
# (work/NAME.round12.pt), with round 12's faces and ROUND12_RU's options and blots over the characters
# (render.BLOTS, BLOT_SIZE, as ROUND13_DE's), for a grey spot over a region digit that turned a 9 into a 0; each
# stage from the one before, the blots more often and larger. The last stage is the committed ru_2line
# (models/README.md, "Round 13: Russian readers").
ROUND13B_RU = {"ru_2line": [(seed, n, e, lr, dict(ROUND12_RU["ru_2line"][0][4], BLOTS=blots, BLOT_SIZE=size))
                            for seed, n, e, lr, blots, size in ((1345, 16000, 2, 1.5e-4, 0.5, (0.1, 0.25)),
                                                                (1355, 8000, 1, 1e-4, 0.8, (0.15, 0.3)))]}

# Round 12 of the German readers, from their networks as committed after round 11 (work/NAME.round11b.pt),
# with the faces of round 11's second stage, on crops made as the library makes them from small plates: plates
# of data.SMALL_WIDTH (60 to 170 pixels) in their frame, the corners of the committed corner network
# (data.network_corners, ROUND12_DE_CORNERS: its plain file) and long motion blur at the frame's scale. Stages:
# seed, samples, epochs, rate, the epochs of the schedule run (None: all) and the shares of data.ocr_sample's
# harsh, small, confusable, corners and motion.
ROUND12_DE = {"de_2line": [(1207, 16000, 2, 1.5e-4, None, dict(harsh=0.3, small=0.5, confusable=0.3, corners=0.6,
                                                               motion=0.25))],
              "de_1line": [(1206, 24000, 2, 2e-4, 1, dict(harsh=0.3, small=0.5, confusable=0.3, corners=0.6,
                                                          motion=0.25))]}
ROUND12_DE_CORNERS = os.path.join(WORK, "committed", "four_points.onnx")

# Round 13 of the German readers, from their networks as committed after round 12 (work/NAME.round12a.pt), with
# round 12's faces, plates, corners and motion blur, and blots over the characters (render.BLOTS: a screw head or
# dirt in a mid-grey tone over one character, which turned an 8 into a 6 or a 0) and characters of their face's
# own width (render.NATURAL_WIDTHS: narrow I, J and 1). Stages: seed, samples, epochs, rate and the options: the
# shares of data.ocr_sample's harsh, small, confusable, corners and motion, stop_after (the epochs of the
# schedule run), the renderer's BLOTS, BLOT_SIZE and NATURAL_WIDTHS and data.SMALL_WIDTH (60 to 170 pixels unless
# given; the last stage takes plates down to 32 pixels, as far plates of the held-out clip are).
ROUND13_DE = {"de_2line": [(1307, 16000, 2, 1.5e-4, dict(harsh=0.3, small=0.5, confusable=0.3, corners=0.6, motion=0.25,
                                                          BLOTS=0.4, BLOT_SIZE=(0.1, 0.2))),
                           (1317, 16000, 2, 1.5e-4, dict(harsh=0.3, small=0.5, confusable=0.5, corners=0.6, motion=0.25,
                                                          BLOTS=0.6, BLOT_SIZE=(0.1, 0.25), NATURAL_WIDTHS=0.3)),
                           (1327, 16000, 2, 1e-4, dict(harsh=0.3, small=0.6, confusable=0.5, corners=0.6, motion=0.25,
                                                        BLOTS=0.6, BLOT_SIZE=(0.1, 0.25), NATURAL_WIDTHS=0.3)),
                           (1337, 16000, 2, 1e-4, dict(harsh=0.3, small=0.6, confusable=0.5, corners=0.6, motion=0.25,
                                                        BLOTS=0.6, BLOT_SIZE=(0.1, 0.25), NATURAL_WIDTHS=0.3,
                                                        SMALL_WIDTH=(32, 120)))]}

# Round 14 of the corner network, from the committed network (work/four_points.committed.pt, lpr.onnx_import),
# batch norms frozen, each stage from the one before: seed, samples, epochs, rate and data.points_sample's options
# (German two-line plates among the kinds, and the shares of small plates of 28 to 110 px, real-photo
# backgrounds, harsher camera effects, long motion blur and boxes drawn as the round-13 detector's). Its keep (the
# committed network's own corners as the target where close to the truth; data.CORNER_NET, set here to its plain
# file) and KEEP_WIDE_FACTOR (a module setting, given in upper case) were tried and are not in the plan. Not
# packaged (models/README.md, "Round 14: the corner network").
ROUND14_FP = {"four_points": [(1401, 40000, 3, 3e-4, dict(de2=True, small=0.5, photo=0.3, harsh=0.3, motion=0.2,
                                                          detector=0.7)),
                              (1404, 40000, 2, 1e-4, dict(de2=True, small=0.5, photo=0.3, harsh=0.3, motion=0.2,
                                                          detector=0.7))]}

# Round 14 of the Russian one-line reader: one clean mixed recipe on a large fresh set instead of small stages. The
# set is the concatenation of parts, each rendered with its own settings (seed, samples, options: data.ocr_sample's
# shares harsh, small, corners and motion, and the renderer's and data's settings as in ROUND11_RU to ROUND13B_RU),
# with the faces of rounds 8 to 13 and ROUND14_RU_FONTS, stroke weights, separated targets, loose corners and gap
# weights throughout. Round 11's last plates in every part; the second adds confusable region digits and
# long-flagged 1s, the third dirt and blots, the fourth a harsh camera, long motion blur and the corner network's
# own corners (ROUND12_DE_CORNERS).
ROUND14_RU_PLATES = dict(harsh=0.3, small=0.6, SMALL_WIDTH=(60, 120), REGION3=0.6, REGION_ONE=0.3,
                         REGION_HEIGHT=(34, 58), REGION_LOOSE=(0.55, 1.05, 0.3), TEXT_SCALE=(0.75, 1.0), SCREWS=0.5)
ROUND14_RU_PARTS = [(1404, 24000, ROUND14_RU_PLATES),
                    (1414, 24000, dict(ROUND14_RU_PLATES, REGION_CONFUSABLE=0.4, ONE_FLAG=0.5)),
                    (1424, 24000, dict(ROUND14_RU_PLATES, REGION_CONFUSABLE=0.2, ONE_FLAG=0.3, DIRT=0.6, BLOTS=0.4,
                                       BLOT_SIZE=(0.1, 0.25))),
                    (1434, 24000, dict(ROUND14_RU_PLATES, harsh=0.4, corners=0.4, motion=0.2,
                                       MOTION_BLUR=(3, 12), NOISE=18, JPEG=0.7, JPEG_QUALITY=(20, 89),
                                       REGION_CONFUSABLE=0.2, ONE_FLAG=0.3))]
# Its stages on that set, each from the one before: epochs and rate (cosine). From scratch with the schedule of rounds
# 1 to 4 (the committed ru_1line); tried beside it and not kept, from the committed network (work/ru_1line.round12.pt,
# batch norms frozen: ROUND14_RU_TUNED, --round14-ru-tuned).
ROUND14_RU = {"ru_1line": [(2, 2e-3), (1, 5e-4), (1, 2e-4)]}
ROUND14_RU_TUNED = {"ru_1line": [(2, 1.5e-4)]}

# Round 14 of the German readers: one long stage of each from its network as committed after round 13
# (work/NAME.committed.pt, lpr.onnx_import), on much more fresh data with the renderer's whole German variety at
# once: the faces of every German round and render.ROUND14_DE_FONTS at every stroke weight, ROUND14_DE_LIGHT_FONTS
# drawn only heavier, separated targets, gap weights, loose corners and the corner network's, harsher effects,
# long motion blur, small plates down to 40 pixels, confusable texts, blots and the faces' own widths. Then a
# shorter stage that adds texts of narrow characters side by side (render.NARROW_RUNS: 11, I, J and L next to each
# other, merged into one on condensed faces). Stages: seed, samples, epochs, rate and the options as in ROUND13_DE.
ROUND14_DE_OPTIONS = dict(harsh=0.35, small=0.5, confusable=0.4, corners=0.6, motion=0.3, BLOTS=0.3,
                          BLOT_SIZE=(0.1, 0.25), NATURAL_WIDTHS=0.2, SMALL_WIDTH=(40, 170))
ROUND14_DE = {"de_2line": [(1407, 64000, 2, 1.5e-4, ROUND14_DE_OPTIONS),
                           (1417, 24000, 1, 1e-4, dict(ROUND14_DE_OPTIONS, confusable=0.3, NARROW_RUNS=0.25))],
              "de_1line": [(1406, 80000, 2, 2e-4, ROUND14_DE_OPTIONS),
                           (1416, 32000, 1, 1e-4, dict(ROUND14_DE_OPTIONS, confusable=0.3, NARROW_RUNS=0.3))]}
# The readers whose result is the mean of the weights they started from and those of their last stage (the
# one-line reader's last stage alone reads more plates, but also misreads more).
ROUND14_DE_MEAN = ("de_1line",)

# Round 15: every reader trained from scratch on one large mixed set, as round 14's ru_1line (mixed_set: parts of
# seed, samples and options, each rendered with its own settings; separated targets, loose corners and gap weights
# throughout, batch norms learning), then its stages, each from the one before: epochs and rate (cosine). The faces:
# russian_faces or german_faces. One block per reader.

# ru_1line: round 14's four parts and two new ones: small plates of 50 to 110 px (90 %) under a harsher camera,
# motion blur, noise and JPEG loss; region digits of the confusable shapes 0, 1, 7 and 9, three-digit regions, 1s
# among them and dirt over them. 3 epochs at the first rate: the committed ru_1line (stages of 1 epoch at 5e-4 and then
# at 2e-4 after it read fewer held-out plates).
ROUND15_RU1_SMALL = dict(ROUND14_RU_PLATES, small=0.9, SMALL_WIDTH=(50, 110), harsh=0.5, motion=0.2,
                         MOTION_BLUR=(3, 10), NOISE=16, JPEG=0.6, JPEG_QUALITY=(25, 89), REGION_CONFUSABLE=0.2,
                         ONE_FLAG=0.3)
ROUND15_RU1_REGION = dict(ROUND14_RU_PLATES, SMALL_WIDTH=(50, 120), REGION3=0.7, REGION_ONE=0.4,
                          REGION_CONFUSABLE=0.6, ONE_FLAG=0.4, DIRT=0.5, DIRT_REGION=0.8)
ROUND15_RU1_PARTS = ROUND14_RU_PARTS + [(1501, 16000, ROUND15_RU1_SMALL), (1511, 8000, ROUND15_RU1_REGION)]
ROUND15_RU1_STAGES = [(3, 2e-3)]

# ru_2line: the variety of rounds 11 to 13b at once. Round 12's plates in every part (harsh effects on 30 %, 60 %
# small plates 60 to 120 px, three-digit regions, a 1 among the region digits, screws beside the region digits); the
# second adds confusable region digits and long-flagged 1s, the third dirt (mostly on a region digit, grey) and blots
# over confusable digits, the fourth a harsh camera, long motion blur and the corner network's own corners. At about
# 30 samples/s on two threads of the shared machine an epoch of the 96000 takes 53 minutes: the stages are the first
# epoch of a two-epoch schedule at 2e-3, then one epoch of a cosine from 1e-3 on 8000 samples of each part (seed
# 1545): the reader kept (models/README.md, "Round 15: Russian two-line reader").
ROUND15_RU2_PLATES = dict(harsh=0.3, small=0.6, SMALL_WIDTH=(60, 120), REGION3=0.5, REGION_ONE=0.2, SCREWS=0.8,
                          SCREW_SIZE=(5, 10), SCREW_HEIGHT=(0.25, 0.85), SCREW_X=((0.03, 0.2), (0.75, 0.99)))
ROUND15_RU2_PARTS = [(1505, 24000, ROUND15_RU2_PLATES),
                     (1515, 24000, dict(ROUND15_RU2_PLATES, REGION_CONFUSABLE=0.4, ONE_FLAG=0.3)),
                     (1525, 24000, dict(ROUND15_RU2_PLATES, REGION_CONFUSABLE=0.3, ONE_FLAG=0.2, DIRT=0.8,
                                        DIRT_REGION=0.8, DIRT_GREY=(70, 170), BLOTS=0.5, BLOT_SIZE=(0.1, 0.3))),
                     (1535, 24000, dict(ROUND15_RU2_PLATES, harsh=0.4, corners=0.4, motion=0.2, MOTION_BLUR=(3, 12),
                                        NOISE=18, JPEG=0.7, JPEG_QUALITY=(20, 89), REGION_CONFUSABLE=0.2, ONE_FLAG=0.2,
                                        DIRT=0.3))]
ROUND15_RU2_STAGES = [(2, 2e-3, dict(stop_after=1)), (1, 1e-3, dict(per_part=8000, seed=1545))]

# de_1line: 96000 samples with german_faces. Round 14's options with fresh seeds; narrow runs (11, I, J, L side by
# side) and the faces' own widths; a harsher camera with long motion blur (as ROUND14_RU_PARTS' fourth part); small
# plates of 40 to 110 px.
ROUND15_DE1_PARTS = [(1506, 32000, ROUND14_DE_OPTIONS),
                     (1516, 24000, dict(ROUND14_DE_OPTIONS, confusable=0.3, NARROW_RUNS=0.35, NATURAL_WIDTHS=0.5)),
                     (1526, 20000, dict(ROUND14_DE_OPTIONS, harsh=0.45, motion=0.4, MOTION_BLUR=(3, 12), NOISE=18,
                                        JPEG=0.7, JPEG_QUALITY=(20, 89))),
                     (1536, 20000, dict(ROUND14_DE_OPTIONS, small=0.8, SMALL_WIDTH=(40, 110)))]
ROUND15_DE1_STAGES = [(2, 2e-3), (1, 5e-4), (1, 2e-4)]

# de_2line: two parts of round 14's options; one of narrow runs and the faces' own widths; one of a harsher camera
# (as ROUND14_RU_PARTS' fourth) with more long motion blur; one of mostly small plates of 40 to 110 px, where most
# two-line misses are. One stage of 2 epochs at 2e-3. Not packaged (models/README.md, "Round 15: German two-line
# reader"); neither is round 15's de_1line.
ROUND15_DE2_PARTS = [(1507, 13000, ROUND14_DE_OPTIONS),
                     (1517, 13000, ROUND14_DE_OPTIONS),
                     (1527, 13000, dict(ROUND14_DE_OPTIONS, confusable=0.3, NARROW_RUNS=0.4, NATURAL_WIDTHS=0.5)),
                     (1537, 13000, dict(ROUND14_DE_OPTIONS, harsh=0.45, motion=0.45, MOTION_BLUR=(3, 12), NOISE=18,
                                        JPEG=0.7, JPEG_QUALITY=(20, 89))),
                     (1547, 13000, dict(ROUND14_DE_OPTIONS, small=0.9, SMALL_WIDTH=(40, 110)))]
ROUND15_DE2_STAGES = [(2, 2e-3)]

ROUND15 = {"ru_1line": (ROUND15_RU1_PARTS, ROUND15_RU1_STAGES, "russian"),
           "ru_2line": (ROUND15_RU2_PARTS, ROUND15_RU2_STAGES, "russian"),
           "de_1line": (ROUND15_DE1_PARTS, ROUND15_DE1_STAGES, "german"),
           "de_2line": (ROUND15_DE2_PARTS, ROUND15_DE2_STAGES, "german")}

# Round 16. The type network from its network as committed (round 10; work/type.committed.pt, lpr.onnx_import), batch
# norms learning, on a mixed set (mixed_set with kind "type") with every face of the readers' rounds and the renderer's
# later variety (round 14's Russian plates, German blots, widths and narrow runs), round 10's shares of loose, straight
# and wide crops, fewer small and harsh ones (the held-out misses are mostly legible plates typed "not a plate") and,
# where the crop is none of those, the corner network's own corners; the second part under a harsher camera with long
# motion blur, noise, JPEG loss and dirt, the third mostly with the corner network's corners. Stages: epochs and rate
# (cosine), each from the one before.
ROUND16_TYPE_PLATES = dict(ROUND14_RU_PLATES, BLOTS=0.2, BLOT_SIZE=(0.1, 0.25), NATURAL_WIDTHS=0.3, NARROW_RUNS=0.1,
                           loose=0.35, small=0.25, harsh=0.25, direct=0.5, wide=0.3, corners=0.4)
ROUND16_TYPE_PARTS = [(1601, 24000, ROUND16_TYPE_PLATES),
                      (1611, 24000, dict(ROUND16_TYPE_PLATES, harsh=0.3, motion=0.3, MOTION_BLUR=(3, 12), NOISE=14,
                                         JPEG=0.6, JPEG_QUALITY=(25, 89), DIRT=0.3, REGION_CONFUSABLE=0.2)),
                      (1621, 16000, dict(ROUND16_TYPE_PLATES, loose=0.1, wide=0.2, corners=0.8))]
ROUND16_TYPE_STAGES = [(4, 1e-3), (2, 2e-4)]
# The Russian readers on round 15's mixed sets: ru_2line from round 15's first stage (the first epoch of its two-epoch
# schedule, work/ru_2line.round15a.pt) with the schedule's second half over the whole set (one epoch of a cosine from
# 1e-3); ru_1line from scratch with 4 epochs instead of 3 (another seed). Neither Russian reader read the held-out
# look better: only the type network is packaged (models/README.md, "Round 16: the type network"). Each entry: parts,
# stages and the network to start from (work/NAME.START.pt; None: from scratch).
ROUND16 = {"type": (ROUND16_TYPE_PARTS, ROUND16_TYPE_STAGES, "committed"),
           "ru_2line": (ROUND15_RU2_PARTS, [(1, 1e-3, dict(seed=1605))], "round15a"),
           "ru_1line": (ROUND15_RU1_PARTS, [(4, 2e-3, dict(seed=1604))], None)}

# Round 21. The one-line readers from scratch on round 15's mixed sets with 64 columns (nets.OcrNet, columns=64): the
# reader keeps twice the width after its first pooling, so that narrow neighbours (region digits, I and J, "11") no
# longer share a column. One cosine each; the committed networks are runs of these stages through a driver over the
# cached sets, with unseeded starting weights and another data order (a rerun gives other networks of this recipe).
ROUND21 = {"ru_1line": (ROUND15_RU1_PARTS, [(3, 2e-3, dict(seed=2101))], "russian"),
           "de_1line": (ROUND15_DE1_PARTS, [(4, 2e-3, dict(seed=2106))], "german")}

# Round 22. The German one-line reader of round 21 (its stage work/de_1line.round21a.pt) two epochs further on the
# same mixed set, each a cosine from half the rate of the one before, batch norms learning: a longer schedule, not
# another recipe. The Russian one-line reader gained nothing from the same two epochs and is not in the table. Each
# entry: parts, stages, faces and the stage to start from.
ROUND22 = {"de_1line": (ROUND15_DE1_PARTS, [(1, 5e-4, dict(seed=2206)), (1, 2.5e-4, dict(seed=2306))], "german",
                        "round21a")}

SEEDS = {"plate_detector": 101, "four_points": 102, "type": 103, "ru_1line": 104, "ru_2line": 105, "de_1line": 106,
         "de_2line": 107}


def log(*a):
    print(time.strftime("%H:%M:%S"), *a, flush=True)


def seed_all(seed):
    torch.manual_seed(seed)
    np.random.seed(seed)


def cached(name, fn):
    os.makedirs(WORK, exist_ok=True)
    path = os.path.join(WORK, name + ".npz")
    if os.path.exists(path):
        z = np.load(path, allow_pickle=True)
        return [z[k] for k in sorted(z.files, key=lambda s: int(s[1:]))]
    arrays = fn()
    np.savez(path, **{"a%d" % i: a for i, a in enumerate(arrays)})
    return arrays


def sample_set(name, task, seed, n, fields, fonts=None, **options):
    """n samples of a task (data.generate), cached under name: one array per field of a sample, for
    the first `fields` fields."""
    kw = dict(options)
    if fonts is not None:
        kw["fonts"] = fonts

    def make():
        s = data.generate(task, seed, n, **kw)
        return [np.stack([x[k] for x in s]) for k in range(fields)]

    return cached(name, make)


def to_input(u8):
    return torch.from_numpy(u8.astype(np.float32) / 255.0).unsqueeze(1)


EPOCH_EXPORT = None  # a directory: every epoch of the last stage is exported there as NAME.epoch.onnx


def epoch_done(name, net):
    if EPOCH_EXPORT:
        net.eval()
        b = export.export_module(name, net)
        with open(os.path.join(EPOCH_EXPORT, name + ".onnx"), "wb") as f:
            f.write(b)
        torch.save(net.state_dict(), os.path.join(EPOCH_EXPORT, name + ".pt"))
        log("%s: epoch exported to %s" % (name, EPOCH_EXPORT))


def schedule(opt, step, total, base):
    lr = base * 0.5 * (1 + math.cos(math.pi * step / total)) if step > total * 0.03 else base * step / (total * 0.03)
    for g in opt.param_groups:
        g["lr"] = lr


def descend(opt, loss, step, total, base):
    """One optimiser step at the scheduled rate."""
    schedule(opt, step, total, base)
    opt.zero_grad()
    loss.backward()
    opt.step()


def train_mode(net, frozen_bn=False):
    """Training mode; frozen_bn: batch norms keep the statistics of the round before."""
    net.train()
    if frozen_bn:
        onnx_import.freeze_batch_norm(net)


def batches(n, bs, rng):
    idx = rng.permutation(n)
    for i in range(0, n - bs + 1, bs):
        yield idx[i:i + bs]


# ---------------------------------------------------------------------------


def gap_weights(p, per_line, weight):
    """Presence-loss weights: `weight` on the free positions between two characters of a line (the
    gaps that keep neighbouring characters apart for the decoder), 1 elsewhere."""
    rows = p.reshape(p.shape[0], -1, per_line)
    ink = F.pad(rows, (2, 2))
    left = torch.maximum(ink[..., 0:per_line], ink[..., 1:per_line + 1])
    right = torch.maximum(ink[..., 3:per_line + 3], ink[..., 4:per_line + 4])
    gap = (rows == 0) & (left > 0) & (right > 0)
    return (1 + (weight - 1) * gap.float()).reshape(p.shape)


def train_ocr(kind, n, epochs, bs=64, lr=2e-3, net=None, data_seed=None, fonts=None, stop_after=None,
              separate=False, loose=False, gap_weight=1.0, small=0.0, harsh=0.0, frozen_bn=False, confusable=0.0,
              corners=0.0, motion=0.0, samples=None, columns=32):
    """data_seed and fonts: a further stage on fresh renders (another seed, more fonts).
    stop_after: end after that many epochs of the schedule (a run cut short by the time budget).
    samples: the (images, presence, classes) arrays to train on instead of a render of its own.
    columns: a new network's (nets.OcrNet)."""
    dseed = SEEDS[kind] if data_seed is None else data_seed
    seed = dseed + (0 if net is None else 50)
    seed_all(seed)
    options = {"kind": kind}
    if separate:
        options["separate"] = True
    if loose:
        options["loose"] = True
    if small:
        options["small"] = small
    if harsh:
        options["harsh"] = harsh
    if confusable:
        options["confusable"] = confusable
    if corners:
        options["corners"] = corners
    if motion:
        options["motion"] = motion
    X, P, C = samples or sample_set("ocr_%s_%d_%d" % (kind, dseed, n), "ocr", dseed, n, 3, fonts, **options)
    if net is None:
        net = nets.OcrNet(kind.endswith("2line"), columns)
    opt = torch.optim.AdamW(net.parameters(), lr=lr, weight_decay=1e-4)
    rng = np.random.default_rng(seed)
    total = epochs * (len(X) // bs)
    step = 0
    for ep in range(epochs if stop_after is None else min(epochs, stop_after)):
        train_mode(net, frozen_bn)
        tl, t0 = 0.0, time.time()
        for b in batches(len(X), bs, rng):
            x = to_input(X[b])
            # brightness/contrast jitter on top of the rendered variation
            x = (x - 0.5) * torch.empty(len(b), 1, 1, 1).uniform_(0.7, 1.2) + 0.5 + torch.empty(len(b), 1, 1, 1).uniform_(-0.1, 0.1)
            p = torch.from_numpy(P[b])
            c = torch.from_numpy(C[b])
            pres, cls = net(x)
            w = gap_weights(p, data.OCR_SIZES[kind][2], gap_weight) if gap_weight != 1.0 else None
            lp = F.binary_cross_entropy_with_logits(pres, p, weight=w)
            mask = p > 0
            lc = F.cross_entropy(cls[mask], c[mask]) if mask.any() else cls.sum() * 0
            loss = lp * 2 + lc
            descend(opt, loss, step, total, lr)
            step += 1
            tl += loss.item()
        log("%s epoch %d loss %.4f (%.0f samples/s)" % (kind, ep, tl / (len(X) // bs), len(X) / (time.time() - t0)))
        epoch_done(kind, net)
    return net


def train_type(n, epochs, bs=128, lr=2e-3, net=None, data_seed=None, fonts=None, frozen_bn=False, de2=False,
               samples=None, **variety):
    """variety: data.type_sample's loose, small, harsh, direct, wide, corners and motion shares.
    samples: the (images, labels) arrays to train on instead of a render of its own."""
    seed = SEEDS["type"] if data_seed is None else data_seed
    seed_all(seed)
    options = dict(variety, **({"de2": True} if de2 else {}))
    X, Y = samples or sample_set("type_%d_%d" % (seed, n), "type", seed, n, 2, fonts, **options)
    if net is None:
        net = nets.TypeNet()
    opt = torch.optim.AdamW(net.parameters(), lr=lr, weight_decay=1e-4)
    rng = np.random.default_rng(seed)
    total = epochs * (len(X) // bs)
    step = 0
    for ep in range(epochs):
        train_mode(net, frozen_bn)
        tl, acc, cnt = 0.0, 0, 0
        for b in batches(len(X), bs, rng):
            x = to_input(X[b])
            y = torch.from_numpy(Y[b]).long()
            out = net(x)
            loss = F.cross_entropy(out, y, label_smoothing=0.05)
            descend(opt, loss, step, total, lr)
            step += 1
            tl += loss.item()
            acc += (out.argmax(1) == y).sum().item()
            cnt += len(b)
        log("type epoch %d loss %.4f train acc %.4f" % (ep, tl / (len(X) // bs), acc / cnt))
    return net


def train_points(n, epochs, bs=64, lr=2e-3, net=None, data_seed=None, fonts=None, frozen_bn=False, **variety):
    """variety: data.points_sample's de2, keep and its small, photo, harsh, motion and detector shares (and
    data.generate's processes)."""
    seed = SEEDS["four_points"] if data_seed is None else data_seed
    seed_all(seed)
    X, T = sample_set("points_%d_%d" % (seed, n), "points", seed, n, 2, fonts, **variety)
    if net is None:
        net = nets.FourPoints()
    opt = torch.optim.AdamW(net.parameters(), lr=lr, weight_decay=1e-4)
    rng = np.random.default_rng(seed)
    total = epochs * (len(X) // bs)
    step = 0
    for ep in range(epochs):
        train_mode(net, frozen_bn)
        tl = 0.0
        for b in batches(len(X), bs, rng):
            x = to_input(X[b])
            t = torch.from_numpy(T[b])
            out = net(x)
            loss = F.smooth_l1_loss(out * 10, t * 10, beta=0.1)
            descend(opt, loss, step, total, lr)
            step += 1
            tl += loss.item()
        log("four_points epoch %d loss %.4f" % (ep, tl / (len(X) // bs)))
        epoch_done("four_points", net)
    return net


# ---------------------------------------------------------------------------
# Detector


def prior_table(in_w, in_h):
    pri = nets.det_priors(in_w, in_h)
    sizes, steps = [], []
    for sz, st in zip(nets.DET_MIN_SIZES, nets.DET_STEPS):
        cnt = math.ceil(in_w / st) * math.ceil(in_h / st)
        sizes += sz * cnt
        steps += [st] * (cnt * len(sz))
    return pri, torch.tensor(sizes, dtype=torch.float32), torch.tensor(steps, dtype=torch.float32)


def match(boxes, pri, sizes, steps, in_w, in_h):
    """Labels (1 plate, 0 background, -1 ignored), regression targets and regression mask per prior."""
    n = pri.shape[0]
    labels = torch.zeros(n, dtype=torch.long)
    target = torch.zeros(n, 4)
    regmask = torch.zeros(n, dtype=torch.bool)
    if len(boxes) == 0:
        return labels, target, regmask
    b = torch.from_numpy(boxes)
    gcx, gcy = (b[:, 0] + b[:, 2]) / 2, (b[:, 1] + b[:, 3]) / 2
    gw, gh = (b[:, 2] - b[:, 0]).clamp(min=1), (b[:, 3] - b[:, 1]).clamp(min=1)
    pcx, pcy = pri[:, 0] * in_w, pri[:, 1] * in_h
    dx = (pcx[None] - gcx[:, None]).abs()
    dy = (pcy[None] - gcy[:, None]).abs()
    r = sizes[None] / (gw * gh).sqrt()[:, None]
    inside = (dx <= 0.4 * gw[:, None]) & (dy <= 0.45 * gh[:, None] + 0.25 * steps[None])
    pos = inside & (r > 0.6) & (r < 1.7)
    reg = inside & (r > 0.45) & (r < 2.3)
    cost = (r.log().abs() + 2 * (dx / gw[:, None] + dy / gh[:, None]))
    for g in range(len(b)):
        if b[g, 4] > 0 and not pos[g].any():
            k = int(cost[g].argmin())
            pos[g, k] = True
            reg[g, k] = True
    dist = torch.where(reg, dx / gw[:, None] + dy / gh[:, None], torch.full_like(dx, 1e9))
    owner = dist.argmin(0)
    any_reg = reg.any(0)
    valid = b[:, 4] > 0
    own_valid = valid[owner]
    own_pos = pos[owner, torch.arange(n)]
    labels[any_reg] = -1
    labels[any_reg & own_valid & own_pos] = 1
    regmask = any_reg & own_valid
    o = owner
    target[:, 0] = (gcx[o] / in_w - pri[:, 0]) / (nets.CENTER_VARIANCE * pri[:, 2])
    target[:, 1] = (gcy[o] / in_h - pri[:, 1]) / (nets.CENTER_VARIANCE * pri[:, 3])
    target[:, 2] = torch.log((gw[o] / in_w) / pri[:, 2]) / nets.SIZE_VARIANCE
    target[:, 3] = torch.log((gh[o] / in_h) / pri[:, 3]) / nets.SIZE_VARIANCE
    return labels, target, regmask


# The weight of every negative prior beside the hardest ones in the detector's loss.
EASY_NEGATIVE_WEIGHT = 0.05


def det_loss(logits, reg, labels, target, regmask, reg_weight=None, neg_weight=None):
    """reg_weight: a weight per prior for the box regression (None: all 1); neg_weight: a weight per prior for
    every negative beside the hardest ones (None: all EASY_NEGATIVE_WEIGHT)."""
    ce = F.cross_entropy(logits.reshape(-1, 2), labels.clamp(min=0).reshape(-1), reduction="none").reshape(labels.shape)
    pos = labels == 1
    neg = labels == 0
    npos = pos.sum().clamp(min=1).float()
    neg_loss = ce.masked_fill(~neg, 0)
    k = (pos.sum(1) * 3).clamp(min=16)
    sorted_neg, _ = neg_loss.sort(1, descending=True)
    ranks = torch.arange(labels.shape[1])[None]
    hard = (sorted_neg * (ranks < k[:, None]).float()).sum()
    easy = EASY_NEGATIVE_WEIGHT * neg_loss.sum() if neg_weight is None else (neg_loss * neg_weight[None]).sum()
    lc = (ce[pos].sum() + hard + easy) / npos
    if regmask.any() and reg_weight is not None:
        w = reg_weight[None].expand_as(regmask)[regmask]
        per_prior = F.smooth_l1_loss(reg[regmask], target[regmask], beta=0.5, reduction="none").sum(1)
        lr = (per_prior * w).sum() / w.sum()
    elif regmask.any():
        lr = F.smooth_l1_loss(reg[regmask], target[regmask], beta=0.5, reduction="sum") / regmask.sum().float()
    else:
        lr = reg.sum() * 0
    return lc, lr


def options_tag(options):
    """A short, stable name for a dict of sample options (part of a cached set's file name)."""
    return hashlib.sha1(repr(sorted(options.items())).encode()).hexdigest()[:8]


def train_detector(n_scene, n_close, epochs, bs=32, lr=2e-3, net=None, data_seed=None, signs=0.0, fonts=None,
                   edges=0.0, frozen_bn=False, hard=None, small_reg=1.0, more_sets=(), train_only=None,
                   large_neg=None):
    """signs: the chance of word signs (hard negatives) in a scene's background; edges: the chance of a
    window with a plate near its edge (data.detector_sample); frozen_bn: batch norms keep their statistics;
    hard: harder scenes (data.scene); small_reg: the weight of the box regression of the stride-8 priors
    (plates under about 30 px at the detector's input) against 1 for the others; more_sets: further sets
    (input width, height, count, close-ups or not, data.detector_sample's options for them), such as large
    plates at the detector's input as photographs of many megapixels give them; train_only: the prefixes of
    the parameter names that learn (the others stay as they are); large_neg: the weight of every negative
    of the priors of 64 px and more (None: EASY_NEGATIVE_WEIGHT as for the others), against weak boxes of the
    whole scene."""
    seed = SEEDS["plate_detector"] if data_seed is None else data_seed
    seed_all(seed)
    kw = {} if fonts is None else {"fonts": fonts}
    if edges:
        kw["edges"] = edges
    if hard:
        kw["hard"] = hard
        kw["processes"] = min(3, int(os.environ.get("TRAIN_THREADS", "3")))
    sets = []
    specs = [(256, 160, n_scene, False, {}), (128, 72, n_close, True, {})] + list(more_sets)
    for k, (w, h, n, close, options) in enumerate(specs):
        def make(w=w, h=h, close=close, n=n, options=options, k=k):
            s = data.generate("det", seed + (1000 if close else 0) + (1000 * k if k > 1 else 0), n, w=w, h=h,
                              closeup=close, signs=signs, **dict(kw, **options))
            return [np.stack([x[0] for x in s]), np.array([x[1] for x in s], dtype=object)]

        key = "det_%d_%d_%d_%d" % (seed, w, h, n) + ("_%d_%s" % (k, options_tag(options)) if k > 1 else "")
        X, B = cached(key, make)
        pri, sizes, steps = prior_table(w, h)
        labels, targets, masks = [], [], []
        for bx in B:
            l, t, m = match(np.asarray(bx, np.float32).reshape(-1, 5), pri, sizes, steps, w, h)
            labels.append(l)
            targets.append(t)
            masks.append(m)
        weight = None if small_reg == 1.0 else torch.where(steps == 8, small_reg, 1.0)
        neg_weight = None if large_neg is None else torch.where(steps >= 32, large_neg, EASY_NEGATIVE_WEIGHT)
        sets.append((X, torch.stack(labels), torch.stack(targets), torch.stack(masks), weight, neg_weight))
        log("detector set %dx%d: %d images, %d positive priors" % (w, h, len(X), int((sets[-1][1] == 1).sum())))
    if net is None:
        net = nets.PlateDetector()
    params = [p for name, p in net.named_parameters() if train_only is None or name.startswith(tuple(train_only))]
    opt = torch.optim.AdamW(params, lr=lr, weight_decay=1e-4)
    rng = np.random.default_rng(seed)
    steps_per_epoch = sum(len(s[0]) // bs for s in sets)
    total = epochs * steps_per_epoch
    step = 0
    for ep in range(epochs):
        train_mode(net, frozen_bn)
        order = [(i, b) for i, s in enumerate(sets) for b in batches(len(s[0]), bs, rng)]
        order = [order[k] for k in rng.permutation(len(order))]
        tc = tr = 0.0
        for i, b in order:
            X, L, T, M, W, N = sets[i]
            x = torch.from_numpy(X[b].astype(np.float32) / 128.0).unsqueeze(1)
            if rng.random() < 0.5:
                # mirrored regions: plates mirrored are still plate-shaped for the detector
                x = x.flip(3)
                Lb, Tb, Mb = flip_targets(L[b], T[b], M[b], X.shape[2], X.shape[1])
            else:
                Lb, Tb, Mb = L[b], T[b], M[b]
            logits, reg = net(x)
            lc, lr_ = det_loss(logits, reg, Lb, Tb, Mb, W, N)
            loss = lc + lr_
            descend(opt, loss, step, total, lr)
            step += 1
            tc += lc.item()
            tr += lr_.item()
        log("detector epoch %d cls %.4f reg %.4f" % (ep, tc / len(order), tr / len(order)))
        epoch_done("plate_detector", net)
    return net


_flip_cache = {}


def flip_targets(L, T, M, in_w, in_h):
    """Prior permutation for a horizontally mirrored input."""
    key = (in_w, in_h)
    if key not in _flip_cache:
        perm = []
        for sz, st in zip(nets.DET_MIN_SIZES, nets.DET_STEPS):
            fw, fh = math.ceil(in_w / st), math.ceil(in_h / st)
            base = len(perm)
            for r in range(fh):
                for c in range(fw):
                    for k in range(len(sz)):
                        perm.append(base + (r * fw + (fw - 1 - c)) * len(sz) + k)
        _flip_cache[key] = torch.tensor(perm)
    perm = _flip_cache[key]
    # mirrored prior centres only coincide when the feature map covers the input exactly; the
    # regression target is recomputed from the mirrored x offset, which is exact for centred grids
    T2 = T[:, perm].clone()
    T2[:, :, 0] = -T2[:, :, 0]
    return L[:, perm], T2, M[:, perm]


# ---------------------------------------------------------------------------


def save(name, net, out_dir):
    net.eval()
    os.makedirs(out_dir, exist_ok=True)
    os.makedirs(WORK, exist_ok=True)
    torch.save(net.state_dict(), os.path.join(WORK, name + ".pt"))
    b = export.export_module(name, net)
    sizes = [(65, 65), (256, 160), (640, 480), (512, 288)] if name == "plate_detector" else None
    diff = export.check_opencv(name, net, b, sizes)
    if diff > 1e-3:
        raise RuntimeError("%s: OpenCV differs from torch by %g" % (name, diff))
    with open(os.path.join(out_dir, name + ".onnx"), "wb") as f:
        f.write(b)
    log("%s: %d bytes, OpenCV matches torch within %.2g" % (name, len(b), diff))


RESUME = False

MAKERS = {"plate_detector": nets.PlateDetector, "four_points": nets.FourPoints, "type": nets.TypeNet,
          "ru_1line": lambda: nets.OcrNet(False), "de_1line": lambda: nets.OcrNet(False),
          "ru_2line": lambda: nets.OcrNet(True), "de_2line": lambda: nets.OcrNet(True)}


def round8(name, S, E):
    """Round 8 of one network, from its committed network (see ROUND8)."""
    start = "ru_2line" if name == "de_2line" else name
    net = MAKERS[name]()
    net.load_state_dict(torch.load(os.path.join(WORK, start + ".committed.pt")))
    n, e, lr = ROUND8[name]
    fonts = R.weighted(R.TRAIN_FONTS + R.EXTRA_TRAIN_FONTS + R.ROUND8_FONTS)
    if name == "type":
        return train_type(S(n), E(e), lr=lr, net=net, data_seed=803, fonts=fonts, frozen_bn=True, de2=True)
    seed = {"de_2line": 807, "ru_1line": 804, "de_1line": 806}[name]
    options = dict(data_seed=seed, fonts=fonts, separate=True, loose=True, gap_weight=4.0 if name == "ru_1line" else 1.0,
                   small=0.0 if name == "de_2line" else 0.4, frozen_bn=True)
    net = stage(name, "round8a", lambda: train_ocr(name, S(n), E(e), lr=lr, net=net, **options))
    for e2, lr2 in ROUND8_MORE.get(name, []):
        net = train_ocr(name, S(n), E(e2), lr=lr2, net=net, **options)
    return net


def round9(name, S, E):
    """Round 9 of one reader, from its network as committed after round 8 (see ROUND9)."""
    net = MAKERS[name]()
    net.load_state_dict(torch.load(os.path.join(WORK, name + ".round8.pt")))
    faces = R.TRAIN_FONTS + R.EXTRA_TRAIN_FONTS + R.ROUND8_FONTS
    for i, (seed, n, e, lr, harsh, more, small) in enumerate(ROUND9[name]):
        fonts = R.weighted(faces + R.ROUND9_FONTS if more else faces)

        def run(net=net, seed=seed, n=n, e=e, lr=lr, harsh=harsh, fonts=fonts, small=small):
            return train_ocr(name, S(n), E(e), lr=lr, net=net, data_seed=seed, fonts=fonts, separate=True, loose=True,
                             small=small, harsh=harsh, frozen_bn=True)

        net = stage(name, "round9" + "abcdefgh"[i], run)
    return net


def round10(name, S, E):
    """Round 10 of the type network or the German two-line reader (see ROUND10)."""
    net = MAKERS[name]()
    net.load_state_dict(torch.load(os.path.join(WORK, name + (".round8.pt" if name == "type" else ".round9b.pt"))))
    fonts = R.weighted(R.TRAIN_FONTS + R.EXTRA_TRAIN_FONTS + R.ROUND8_FONTS + R.ROUND9_FONTS)
    if name != "type":
        for i, (seed, n, e, lr, harsh, small) in enumerate(ROUND10[name]):

            def read(net=net, seed=seed, n=n, e=e, lr=lr, harsh=harsh, small=small):
                return train_ocr(name, S(n), E(e), lr=lr, net=net, data_seed=seed, fonts=fonts, separate=True,
                                 loose=True, small=small, harsh=harsh, frozen_bn=True)

            net = stage(name, "round10" + "abcdefgh"[i], read)
        return net
    for i, (seed, n, e, lr, loose, small, harsh, direct, wide) in enumerate(ROUND10[name]):

        def run(net=net, seed=seed, n=n, e=e, lr=lr, loose=loose, small=small, harsh=harsh, direct=direct, wide=wide):
            return train_type(S(n), E(e), lr=lr, net=net, data_seed=seed, fonts=fonts, frozen_bn=True, de2=True,
                              loose=loose, small=small, harsh=harsh, direct=direct, wide=wide)

        net = stage(name, "round10" + "abcdefgh"[i], run)
    return net


def round11_de(name, S, E):
    """Round 11 of a German reader (see ROUND11_DE)."""
    net = MAKERS[name]()
    net.load_state_dict(torch.load(os.path.join(WORK, name + ".committed.pt")))
    faces = R.TRAIN_FONTS + R.EXTRA_TRAIN_FONTS + R.ROUND8_FONTS + R.ROUND9_FONTS + R.ROUND11_DE_FONTS
    for i, (seed, n, e, lr, harsh, small, confusable, stop) in enumerate(ROUND11_DE[name]):
        fonts = R.weighted(faces + R.ROUND11_DE_MORE_FONTS if i else faces)

        def read(net=net, seed=seed, n=n, e=e, lr=lr, harsh=harsh, small=small, confusable=confusable, fonts=fonts,
                 stop=stop):
            return train_ocr(name, S(n), E(e), lr=lr, net=net, data_seed=seed, fonts=fonts, separate=True,
                             loose=True, small=small, harsh=harsh, frozen_bn=True, confusable=confusable,
                             stop_after=stop)

        net = stage(name, "round11" + "abcdefgh"[i], read)
    return net


def round12_de(name, S, E):
    """Round 12 of a German reader (see ROUND12_DE)."""
    net = MAKERS[name]()
    net.load_state_dict(torch.load(os.path.join(WORK, name + ".round11b.pt")))
    fonts = R.weighted(R.TRAIN_FONTS + R.EXTRA_TRAIN_FONTS + R.ROUND8_FONTS + R.ROUND9_FONTS + R.ROUND11_DE_FONTS +
                       R.ROUND11_DE_MORE_FONTS)
    data.SMALL_WIDTH = (60, 170)
    data.CORNER_NET = ROUND12_DE_CORNERS
    for i, (seed, n, e, lr, stop, options) in enumerate(ROUND12_DE[name]):

        def read(net=net, seed=seed, n=n, e=e, lr=lr, stop=stop, options=options):
            return train_ocr(name, S(n), E(e), lr=lr, net=net, data_seed=seed, fonts=fonts, separate=True, loose=True,
                             frozen_bn=True, stop_after=stop, **options)

        net = stage(name, "round12" + "abcdefgh"[i], read)
    return net


@contextlib.contextmanager
def module_settings(settings, options):
    """Within the block the module settings that `options` name hold their values (the others their defaults);
    restored afterwards. Yields the options that are no settings. settings: {module: names of its settings}."""
    defaults = {(m, k): getattr(m, k) for m, keys in settings.items() for k in keys}
    for (m, k), v in defaults.items():
        setattr(m, k, options.get(k, v))
    try:
        yield {k: v for k, v in options.items() if k not in {k for _, k in defaults}}
    finally:
        for (m, k), v in defaults.items():
            setattr(m, k, v)


def reader_stages(name, net, fonts, table, tag, settings, S, E, **fixed):
    """The stages of a reader from `net`: each under the module settings its options name (module_settings); its
    other options and `fixed` go to train_ocr."""
    for i, (seed, n, e, lr, options) in enumerate(table):

        def run(net=net, seed=seed, n=n, e=e, lr=lr, options=options):
            with module_settings(settings, options) as rest:
                return train_ocr(name, S(n), E(e), lr=lr, net=net, data_seed=seed, fonts=fonts, separate=True,
                                 loose=True, frozen_bn=True, **fixed, **rest)

        net = stage(name, tag + "abcdefgh"[i], run)
    return net


def russian_stages(name, net, fonts, table, tag, settings, S, E):
    """The stages of a Russian reader (reader_stages with gap weights)."""
    return reader_stages(name, net, fonts, table, tag, settings, S, E, gap_weight=4.0)


RU_RENDER_SETTINGS = ("REGION3", "REGION_ONE", "REGION_HEIGHT", "REGION_LOOSE", "TEXT_SCALE", "SCREWS", "SCREW_SIZE",
                      "SCREW_HEIGHT")


def round11_ru(name, S, E):
    """Round 11 of a Russian reader, from its network as committed after round 10 (see ROUND11_RU)."""
    net = MAKERS[name]()
    net.load_state_dict(torch.load(os.path.join(WORK, name + ".round10.pt")))
    fonts = R.weighted(R.TRAIN_FONTS + R.EXTRA_TRAIN_FONTS + R.ROUND8_FONTS + R.ROUND9_FONTS + R.ROUND11_RU_FONTS)
    return russian_stages(name, net, fonts, ROUND11_RU[name], "round11", {R: RU_RENDER_SETTINGS}, S, E)


def round12_ru(name, S, E):
    """Round 12 of a Russian reader, from its network as committed after round 11 (see ROUND12_RU)."""
    net = MAKERS[name]()
    net.load_state_dict(torch.load(os.path.join(WORK, name + ".round11.pt")))
    fonts = R.weighted(R.TRAIN_FONTS + R.EXTRA_TRAIN_FONTS + R.ROUND8_FONTS + R.ROUND9_FONTS + R.ROUND11_RU_FONTS)
    settings = {R: RU_RENDER_SETTINGS + ("SCREW_X", "MOTION_BLUR", "NOISE", "JPEG", "JPEG_QUALITY"),
                data: ("SMALL_WIDTH",)}
    return russian_stages(name, net, fonts, ROUND12_RU[name], "round12", settings, S, E)


def detector_stages(name, start, table, tag, S, E):
    """The detector's stages of a round from work/NAME.START.pt, each from the one before: seed, scenes,
    close-ups, epochs, rate, harder-scene shares and, if given, the stride-8 regression weight and further
    arguments of train_detector (more_sets, train_only, large_neg)."""
    net = MAKERS[name]()
    net.load_state_dict(torch.load(os.path.join(WORK, "%s.%s.pt" % (name, start))))
    fonts = R.weighted(R.TRAIN_FONTS + R.EXTRA_TRAIN_FONTS + R.ROUND8_FONTS + R.ROUND9_FONTS)
    for i, (seed, n, c, e, lr, hard, *rest) in enumerate(table):
        small_reg = rest[0] if rest else 1.0
        more = dict(rest[1]) if len(rest) > 1 else {}
        if "more_sets" in more:
            more["more_sets"] = [(w, h, S(count), close, options)
                                 for (w, h, count, close, options) in more["more_sets"]]

        def run(net=net, seed=seed, n=n, c=c, e=e, lr=lr, hard=hard, small_reg=small_reg, more=more):
            return train_detector(S(n), S(c), E(e), lr=lr, net=net, data_seed=seed, signs=0.6, fonts=fonts,
                                  edges=0.6, frozen_bn=True, hard=hard, small_reg=small_reg, **more)

        net = stage(name, tag + "abcdefgh"[i], run)
    return net


def round12_det(name, S, E):
    """Round 12 of the plate detector, from the committed network (see ROUND12_DET)."""
    return detector_stages(name, "committed", ROUND12_DET[name], "round12", S, E)


def round13_det(name, S, E):
    """Round 13 of the plate detector, from round 12's last stage (see ROUND13_DET)."""
    return detector_stages(name, "round12c", ROUND13_DET[name], "round13", S, E)


def round23_det(name, S, E):
    """Round 23 of the plate detector, from the committed network (see ROUND23_DET)."""
    return detector_stages(name, "committed", ROUND23_DET[name], "round23", S, E)


def round13_ru(name, S, E):
    """Round 13 of a Russian reader, from its network as committed after round 12 (see ROUND13_RU)."""
    net = MAKERS[name]()
    net.load_state_dict(torch.load(os.path.join(WORK, name + ".round12.pt")))
    fonts = R.weighted(R.TRAIN_FONTS + R.EXTRA_TRAIN_FONTS + R.ROUND8_FONTS + R.ROUND9_FONTS + R.ROUND11_RU_FONTS +
                       R.ROUND11_DE_MORE_FONTS)
    settings = {R: RU_RENDER_SETTINGS + ("SCREW_X", "REGION_CONFUSABLE", "ONE_FLAG", "DIRT", "DIRT_SIZE",
                                         "DIRT_GREY", "DIRT_REGION"), data: ("SMALL_WIDTH",)}
    return russian_stages(name, net, fonts, ROUND13_RU[name], "round13", settings, S, E)


def round13b_ru(name, S, E):
    """The second try at round 13 of a Russian reader (see ROUND13B_RU)."""
    net = MAKERS[name]()
    net.load_state_dict(torch.load(os.path.join(WORK, name + ".round12.pt")))
    fonts = R.weighted(R.TRAIN_FONTS + R.EXTRA_TRAIN_FONTS + R.ROUND8_FONTS + R.ROUND9_FONTS + R.ROUND11_RU_FONTS)
    settings = {R: RU_RENDER_SETTINGS + ("SCREW_X", "BLOTS", "BLOT_SIZE"), data: ("SMALL_WIDTH",)}
    return russian_stages(name, net, fonts, ROUND13B_RU[name], "round13b", settings, S, E)


# The module settings a part of a mixed set may give (the renderer's and data's, as in ROUND11_RU to ROUND14_DE).
MIXED_SETTINGS = {R: RU_RENDER_SETTINGS + ("SCREW_X", "REGION_CONFUSABLE", "ONE_FLAG", "DIRT", "DIRT_SIZE", "DIRT_GREY",
                                           "DIRT_REGION", "BLOTS", "BLOT_SIZE", "MOTION_BLUR", "NOISE", "JPEG",
                                           "JPEG_QUALITY", "NATURAL_WIDTHS", "NARROW_RUNS"),
                  data: ("SMALL_WIDTH", "CORNER_NET")}


def mixed_set(kind, parts, fonts, S):
    """The parts' samples (seed, samples, options) rendered with their own settings, each cached, concatenated.
    kind: a reader's, or "type" (the type network's samples, German two-line plates among them)."""
    arrays = []
    for seed, n, options in parts:
        with module_settings(MIXED_SETTINGS, options) as rest:
            if options.get("corners"):
                data.CORNER_NET = ROUND12_DE_CORNERS
            if kind == "type":
                arrays.append(sample_set("type_%d_%d" % (seed, S(n)), "type", seed, S(n), 2, fonts, de2=True, **rest))
            else:
                arrays.append(sample_set("ocr_%s_%d_%d" % (kind, seed, S(n)), "ocr", seed, S(n), 3, fonts, kind=kind,
                                         separate=True, loose=True, **rest))
    return [np.concatenate(a) for a in zip(*arrays)]


def russian_faces():
    """The faces of the Russian readers' rounds 8 to 14, at their stroke weights."""
    return R.weighted(R.TRAIN_FONTS + R.EXTRA_TRAIN_FONTS + R.ROUND8_FONTS + R.ROUND9_FONTS + R.ROUND11_RU_FONTS +
                      R.ROUND11_DE_MORE_FONTS + R.ROUND14_RU_FONTS)


def round14_ru(name, S, E, tuned=False):
    """Round 14 of the Russian one-line reader on the mixed set, from scratch (see ROUND14_RU) or from the committed
    network (ROUND14_RU_TUNED)."""
    samples = mixed_set(name, ROUND14_RU_PARTS, russian_faces(), S)
    net = None
    if tuned:
        net = MAKERS[name]()
        net.load_state_dict(torch.load(os.path.join(WORK, name + ".round12.pt")))
    return mixed_stages(name, net, samples, (ROUND14_RU_TUNED if tuned else ROUND14_RU)[name], ROUND14_RU_PARTS,
                        "round14t" if tuned else "round14", S, E, frozen_bn=tuned)


def mixed_stages(name, net, samples, stages, parts, tag, S, E, frozen_bn=False, columns=32):
    """The stages of a reader (with gap weights) or of the type network on the mixed set of `parts` (mixed_set's
    samples), each from the one before (from scratch if net is None). A stage is (epochs, rate) or (epochs, rate,
    options): stop_after (the epochs of its schedule run; readers only), per_part (that many samples of each part,
    drawn with the stage's seed) and seed (the stage's data seed instead of the first part's seed + 10 * its index).
    columns: a reader's from scratch (nets.OcrNet)."""
    sizes = [S(n) for _, n, _ in parts]
    for i, (e, lr, *more) in enumerate(stages):
        options = more[0] if more else {}
        stage_seed = options.get("seed", parts[0][0] + 10 * i)
        chosen = samples
        if "per_part" in options:
            chosen = part_subset(samples, sizes, S(options["per_part"]), stage_seed)

        def run(net=net, e=e, lr=lr, chosen=chosen, stage_seed=stage_seed, stop_after=options.get("stop_after")):
            if name == "type":
                return train_type(len(chosen[0]), E(e), lr=lr, net=net, data_seed=stage_seed, frozen_bn=frozen_bn,
                                  samples=chosen)
            return train_ocr(name, len(chosen[0]), E(e), lr=lr, net=net, data_seed=stage_seed, gap_weight=4.0,
                             frozen_bn=frozen_bn, samples=chosen, stop_after=stop_after, columns=columns)

        make = None if name == "type" else lambda: nets.OcrNet(name.endswith("2line"), columns)
        net = stage(name, tag + "abcdefgh"[i], run, make)
    return net


def part_subset(samples, sizes, per, seed):
    """`per` samples of each part of a mixed set (parts of `sizes` samples, one after the other), in their order."""
    rng = np.random.default_rng(seed)
    starts = np.cumsum([0] + list(sizes[:-1]))
    idx = np.concatenate([start + np.sort(rng.choice(n, per, replace=False)) for start, n in zip(starts, sizes)])
    return [a[idx] for a in samples]


def round13_de(name, S, E):
    """Round 13 of a German reader, from its network as committed after round 12 (see ROUND13_DE)."""
    net = MAKERS[name]()
    net.load_state_dict(torch.load(os.path.join(WORK, name + ".round12a.pt")))
    fonts = R.weighted(R.TRAIN_FONTS + R.EXTRA_TRAIN_FONTS + R.ROUND8_FONTS + R.ROUND9_FONTS + R.ROUND11_DE_FONTS +
                       R.ROUND11_DE_MORE_FONTS)
    data.CORNER_NET = ROUND12_DE_CORNERS
    settings = {R: ("BLOTS", "BLOT_SIZE", "NATURAL_WIDTHS"), data: ("SMALL_WIDTH",)}
    table = [(seed, n, e, lr, dict({"SMALL_WIDTH": (60, 170)}, **options)) for seed, n, e, lr, options in ROUND13_DE[name]]
    return reader_stages(name, net, fonts, table, "round13", settings, S, E)


def round14_fp(name, S, E):
    """Round 14 of the corner network, from the committed one (see ROUND14_FP)."""
    net = MAKERS[name]()
    net.load_state_dict(torch.load(os.path.join(WORK, name + ".committed.pt")))
    fonts = R.weighted(R.TRAIN_FONTS + R.EXTRA_TRAIN_FONTS + R.ROUND8_FONTS + R.ROUND9_FONTS)
    data.CORNER_NET = ROUND12_DE_CORNERS
    for i, (seed, n, e, lr, options) in enumerate(ROUND14_FP[name]):

        def run(net=net, seed=seed, n=n, e=e, lr=lr, options=options):
            with module_settings({data: tuple(k for k in options if k.isupper())}, options) as rest:
                return train_points(S(n), E(e), lr=lr, net=net, data_seed=seed, fonts=fonts, frozen_bn=True,
                                    processes=2, **rest)

        net = stage(name, "round14" + "abcdefgh"[i], run)
    return net


def german_faces():
    """Every face of the German readers' rounds (round 14's light ones only heavier), at their stroke weights."""
    return (R.weighted(R.TRAIN_FONTS + R.EXTRA_TRAIN_FONTS + R.ROUND8_FONTS + R.ROUND9_FONTS + R.ROUND11_DE_FONTS +
                       R.ROUND11_DE_MORE_FONTS + R.ROUND14_DE_FONTS) +
            R.weighted(R.ROUND14_DE_LIGHT_FONTS, R.ROUND14_DE_HEAVY_WEIGHTS))


def round14_de(name, S, E):
    """Round 14 of a German reader, from its network as committed after round 13 (see ROUND14_DE)."""
    net = MAKERS[name]()
    start = torch.load(os.path.join(WORK, name + ".committed.pt"))
    net.load_state_dict(start)
    data.CORNER_NET = ROUND12_DE_CORNERS
    settings = {R: ("BLOTS", "BLOT_SIZE", "NATURAL_WIDTHS", "NARROW_RUNS"), data: ("SMALL_WIDTH",)}
    net = reader_stages(name, net, german_faces(), ROUND14_DE[name], "round14", settings, S, E, gap_weight=4.0)
    if name in ROUND14_DE_MEAN:
        last = net.state_dict()
        net.load_state_dict({k: ((start[k].float() + v.float()) / 2).to(v.dtype) for k, v in last.items()})
    return net


def round15(name, S, E, table=ROUND15, tag="round15", columns=32):
    """Round 15 of a reader: from scratch on its mixed set (see ROUND15); table, tag and columns for a later round
    of the same kind, whose entries may name a stage in work/ to start from."""
    parts, stages, faces, *start = table[name]
    net = None
    if start:
        net = nets.OcrNet(name.endswith("2line"), columns)
        net.load_state_dict(torch.load(os.path.join(WORK, "%s.%s.pt" % (name, start[0]))))
    samples = mixed_set(name, parts, russian_faces() if faces == "russian" else german_faces(), S)
    return mixed_stages(name, net, samples, stages, parts, tag, S, E, columns=columns)


def round21(name, S, E):
    """Round 21 of a one-line reader: from scratch with 64 columns (see ROUND21)."""
    return round15(name, S, E, ROUND21, "round21", columns=64)


def round22(name, S, E):
    """Round 22 of a one-line reader: its round-21 network trained further (see ROUND22)."""
    return round15(name, S, E, ROUND22, "round22", columns=64)


def round16(name, S, E):
    """Round 16 of the type network or a Russian reader (see ROUND16)."""
    parts, stages, start = ROUND16[name]
    net = None
    if start:
        net = MAKERS[name]()
        net.load_state_dict(torch.load(os.path.join(WORK, "%s.%s.pt" % (name, start))))
    faces = russian_faces() if name != "type" else list(dict.fromkeys(russian_faces() + german_faces()))
    samples = mixed_set(name, parts, faces, S)
    return mixed_stages(name, net, samples, stages, parts, "round16", S, E)


def stage(name, tag, fn, make=None):
    """An earlier training stage, kept in work/ so that --resume can start from it (make: its network's maker when
    not MAKERS[name])."""
    path = os.path.join(WORK, "%s.%s.pt" % (name, tag))
    if RESUME and os.path.exists(path):
        net = (make or MAKERS[name])()
        net.load_state_dict(torch.load(path))
        log("%s: %s loaded from %s" % (name, tag, path))
        return net
    net = fn()
    os.makedirs(WORK, exist_ok=True)
    torch.save(net.state_dict(), path)
    return net


def main():
    global RESUME
    ap = argparse.ArgumentParser()
    ap.add_argument("--scale", type=float, default=1.0, help="multiplies the sample counts")
    ap.add_argument("--epochs", type=float, default=1.0, help="multiplies the epoch counts")
    ap.add_argument("--only", default="")
    ap.add_argument("--out", default=os.path.join(WORK, "onnx"), help="where the plain ONNX files go")
    ap.add_argument("--export-only", action="store_true", help="export the networks saved in work/ again")
    ap.add_argument("--resume", action="store_true", help="start from earlier stages saved in work/")
    ap.add_argument("--epoch-export", default="", help="export every epoch to this directory (to watch a long run)")
    ap.add_argument("--round8", action="store_true", help="round 8 of the --only networks, from the committed ones")
    ap.add_argument("--round9", action="store_true", help="round 9 of the --only readers, from their round-8 networks")
    ap.add_argument("--round10", action="store_true", help="round 10 of the --only networks (type, de_2line)")
    ap.add_argument("--round11-de", action="store_true", help="round 11 of the --only German readers")
    ap.add_argument("--round11-ru", action="store_true", help="round 11 of the --only Russian readers")
    ap.add_argument("--round12-det", action="store_true", help="round 12 of the plate detector")
    ap.add_argument("--round13-det", action="store_true", help="round 13 of the plate detector")
    ap.add_argument("--round12-ru", action="store_true", help="round 12 of the --only Russian readers")
    ap.add_argument("--round12-de", action="store_true", help="round 12 of the --only German readers")
    ap.add_argument("--round13-ru", action="store_true", help="round 13 of the --only Russian readers")
    ap.add_argument("--round13-de", action="store_true", help="round 13 of the --only German readers")
    ap.add_argument("--round13b-ru", action="store_true", help="round 13's second try at the --only Russian readers")
    ap.add_argument("--round14-fp", action="store_true", help="round 14 of the corner network")
    ap.add_argument("--round14-ru", action="store_true", help="round 14 of the Russian one-line reader (from scratch)")
    ap.add_argument("--round14-ru-tuned", action="store_true",
                    help="round 14's recipe for the Russian one-line reader from the committed network")
    ap.add_argument("--round14-de", action="store_true", help="round 14 of the --only German readers")
    ap.add_argument("--round15", action="store_true", help="round 15 of the --only readers (from scratch)")
    ap.add_argument("--round16", action="store_true", help="round 16 of the --only networks (type, ru_2line, ru_1line)")
    ap.add_argument("--round21", action="store_true", help="round 21 of the --only one-line readers (64 columns)")
    ap.add_argument("--round22", action="store_true", help="round 22 of the --only one-line readers (from round 21's)")
    ap.add_argument("--round23-det", action="store_true", help="round 23 of the plate detector (large plates)")
    a = ap.parse_args()
    RESUME = a.resume
    global EPOCH_EXPORT
    EPOCH_EXPORT = a.epoch_export or None
    if EPOCH_EXPORT:
        os.makedirs(EPOCH_EXPORT, exist_ok=True)
    torch.set_num_threads(int(os.environ.get("TRAIN_THREADS", "4")))
    only = set(a.only.split(",")) if a.only else None
    S = lambda n: int(n * a.scale)
    E = lambda e: max(1, int(round(e * a.epochs)))
    for flag, table, run, title in ((a.round8, ROUND8, round8, "round 8:"), (a.round9, ROUND9, round9, "round 9:"),
                                     (a.round10, ROUND10, round10, "round 10:"),
                                     (a.round11_de, ROUND11_DE, round11_de, "round 11 (German):"),
                                     (a.round11_ru, ROUND11_RU, round11_ru, "round 11 (Russian):"),
                                     (a.round12_det, ROUND12_DET, round12_det, "round 12 (detector):"),
                                     (a.round13_det, ROUND13_DET, round13_det, "round 13 (detector):"),
                                     (a.round12_ru, ROUND12_RU, round12_ru, "round 12 (Russian):"),
                                     (a.round12_de, ROUND12_DE, round12_de, "round 12 (German):"),
                                     (a.round13_ru, ROUND13_RU, round13_ru, "round 13 (Russian):"),
                                     (a.round13_de, ROUND13_DE, round13_de, "round 13 (German):"),
                                     (a.round13b_ru, ROUND13B_RU, round13b_ru, "round 13b (Russian):"),
                                     (a.round14_fp, ROUND14_FP, round14_fp, "round 14 (corners):"),
                                     (a.round14_ru, ROUND14_RU, round14_ru, "round 14 (Russian):"),
                                     (a.round14_ru_tuned, ROUND14_RU_TUNED,
                                      lambda name, S, E: round14_ru(name, S, E, tuned=True),
                                      "round 14 from the committed network (Russian):"),
                                     (a.round14_de, ROUND14_DE, round14_de, "round 14 (German):"),
                                     (a.round15, ROUND15, round15, "round 15:"),
                                     (a.round16, ROUND16, round16, "round 16:"),
                                     (a.round21, ROUND21, round21, "round 21:"),
                                     (a.round22, ROUND22, round22, "round 22:"),
                                     (a.round23_det, ROUND23_DET, round23_det, "round 23 (detector):")):
        if flag:
            for name in table:
                if only is None or name in only:
                    log(title, name)
                    save(name, run(name, S, E), a.out)
            return
    more = R.TRAIN_FONTS + R.EXTRA_TRAIN_FONTS

    # Round 1: the first, short runs. Round 2 continues from them on fresh renders (other seeds,
    # more fonts, more samples); round 3 continues the readers on a larger set.
    def r1_ru_1line():
        return train_ocr("ru_1line", S(8000), E(1), lr=3e-4, net=stage("ru_1line", "stage2", lambda: train_ocr(
            "ru_1line", S(8000), E(1), lr=5e-4, net=stage("ru_1line", "stage1", lambda: train_ocr(
                "ru_1line", S(8000), E(2))))))

    def r1_ru_2line():
        return train_ocr("ru_2line", S(6000), E(1), lr=1e-3, net=stage("ru_2line", "stage1", lambda: train_ocr(
            "ru_2line", S(6000), E(1))))

    R1 = lambda name, fn: stage(name, "round1", fn)

    def reader(kind, seed2, r1):
        n2, e2 = ROUND2[kind]
        r2 = lambda: train_ocr(kind, S(n2), E(e2), lr=1e-3, net=R1(kind, r1), data_seed=seed2, fonts=more)
        if kind not in ROUND3:
            return r2()
        n3, e3 = ROUND3[kind]
        r3 = lambda: train_ocr(kind, S(n3), E(e3), lr=5e-4, net=stage(kind, "round2", r2), data_seed=seed2 + 100,
                               fonts=more)
        if kind not in ROUND4:
            return r3()
        n4, e4 = ROUND4[kind]
        r4 = lambda: train_ocr(kind, S(n4), E(e4), lr=5e-4, net=stage(kind, "round3", r3), data_seed=seed2 + 200,
                               fonts=more, separate=True)
        if kind not in ROUND5:
            return r4()
        n5, e5 = ROUND5[kind]
        r5 = lambda: train_ocr(kind, S(n5), E(e5), lr=3e-4, net=stage(kind, "round4", r4), data_seed=seed2 + 300,
                               fonts=more, separate=True, loose=True)
        if kind not in ROUND6:
            return r5()
        n6, e6 = ROUND6[kind]
        r6 = lambda: train_ocr(kind, S(n6), E(e6), lr=3e-4, net=stage(kind, "round5", r5), data_seed=seed2 + 400,
                               fonts=R.weighted(more), separate=True, loose=True)
        if kind not in ROUND7:
            return r6()
        n7, e7 = ROUND7[kind]
        return train_ocr(kind, S(n7), E(e7), lr=2e-4, net=stage(kind, "round6", r6), data_seed=seed2 + 500,
                         fonts=R.weighted(more), separate=True, loose=True, gap_weight=4.0)

    def points():
        n2, e2 = ROUND2["four_points"]
        r2 = lambda: train_points(S(n2), E(e2), lr=1e-3, net=R1("four_points", lambda: train_points(S(10000), E(3))),
                                  data_seed=202, fonts=more)
        if "four_points" not in ROUND3:
            return r2()
        n3, e3 = ROUND3["four_points"]
        r3 = lambda: train_points(S(n3), E(e3), lr=5e-4, net=stage("four_points", "round2", r2), data_seed=302,
                                  fonts=more)
        if "four_points" not in ROUND4:
            return r3()
        n4, e4 = ROUND4["four_points"]
        return train_points(S(n4), E(e4), lr=3e-4, net=stage("four_points", "round3", r3), data_seed=402,
                            fonts=R.weighted(more), frozen_bn=True)

    def plate_type():
        r1 = lambda: train_type(S(8000), E(3))
        if "type" not in ROUND2:
            return r1()
        n2, e2 = ROUND2["type"]
        return train_type(S(n2), E(e2), lr=5e-4, net=R1("type", r1), data_seed=203, fonts=R.weighted(more),
                          frozen_bn=True)

    def detector():
        n2, c2, e2 = ROUND2["plate_detector"]
        r2 = lambda: train_detector(S(n2), S(c2), E(e2), lr=1e-3, net=R1(
            "plate_detector", lambda: train_detector(S(3000), S(1000), E(4))), data_seed=301, signs=0.6, fonts=more)
        if "plate_detector" not in ROUND3:
            return r2()
        n3, c3, e3 = ROUND3["plate_detector"]
        r3 = lambda: train_detector(S(n3), S(c3), E(e3), lr=5e-4, net=stage("plate_detector", "round2", r2),
                                    data_seed=401, signs=0.6, fonts=more)
        if "plate_detector" not in ROUND4:
            return r3()
        n4, c4, e4 = ROUND4["plate_detector"]
        return train_detector(S(n4), S(c4), E(e4), lr=3e-4, net=stage("plate_detector", "round3", r3), data_seed=501,
                              signs=0.6, fonts=more, edges=0.6, frozen_bn=True)

    plan = [
        ("four_points", lambda: points()),
        ("type", lambda: plate_type()),
        ("ru_1line", lambda: reader("ru_1line", 204, r1_ru_1line)),
        ("de_1line", lambda: reader("de_1line", 206, lambda: train_ocr("de_1line", S(8000), E(2)))),
        ("ru_2line", lambda: reader("ru_2line", 205, r1_ru_2line)),
        ("plate_detector", lambda: detector()),
    ]
    makers = MAKERS
    for name, fn in plan:
        if only and name not in only:
            continue
        if a.export_only:
            net = makers[name]()
            net.load_state_dict(torch.load(os.path.join(WORK, name + ".pt")))
            save(name, net, a.out)
            continue
        log("training", name)
        save(name, fn(), a.out)


if __name__ == "__main__":
    main()
