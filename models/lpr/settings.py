"""The renderer's and the sample makers' settings: one frozen record, passed down to every function that
draws a plate, a camera image or a sample. DEFAULT is the look of the first rounds; a recipe stage gives its
own with dataclasses.replace (or Settings(...)) and never changes a module."""
import dataclasses
from dataclasses import dataclass
from typing import Optional, Tuple

Range = Tuple[float, float]


@dataclass(frozen=True)
class Settings:
    # Russian region codes: the share of three-digit codes, the chance that one region digit is a 1 (narrow,
    # often dropped), and the range of the region digits' height in mm (plates.render_ru_1line).
    region3: float = 0.35
    region_one: float = 0.0
    region_height: Range = (48, 56)
    # the range of a factor on the main characters' size on Russian one-line plates
    text_scale: Range = (1.0, 1.0)
    # None, or wider ranges of the region digits' width, spacing and place on one-line plates: the range of
    # their stretch and the least gap in mm.
    region_loose: Optional[Tuple[float, float, float]] = None
    # The chance that a three-digit region of a one-line plate is printed as on real plates: as high as a
    # two-digit one, narrow (region_tight_width: a digit's width as a share of its height) and close together
    # (gaps of region_tight_gap mm), in heavier strokes at region_bold (plates.render_ru_1line's _tight_region).
    region_tight: float = 0.0
    region_tight_width: Range = (0.42, 0.56)
    region_tight_gap: Range = (0.3, 2.0)
    region_bold: float = 0.5
    # The chance of two screw heads on a Russian plate, the range of their radius in mm, of their height on the
    # plate (a share of its height) and of the left and the right one's place (shares of the width).
    screws: float = 0.0
    screw_size: Range = (4, 8)
    screw_height: Range = (0.3, 0.7)
    screw_x: Tuple[Range, Range] = ((0.03, 0.2), (0.8, 0.97))
    # The chance that the region digits of a Russian plate are drawn from region_similar (digits a reader
    # confuses: a flagged 1 and a 7, a 9 and a 0 under a spot).
    region_confusable: float = 0.0
    region_similar: str = "0179"
    # The chance that the 1s of a Russian plate have a long flag (fonts.Glyphs.long_flag).
    one_flag: float = 0.0
    # The chance of dirt on a Russian plate: 1 to dirt_count spots of grime anywhere on it, over the characters
    # too, their radius dirt_size (a share of the plate's height), their grey level dirt_grey; dirt_region of
    # the plates with dirt have a spot on a region digit.
    dirt: float = 0.0
    dirt_count: int = 4
    dirt_size: Range = (0.03, 0.1)
    dirt_grey: Range = (40, 170)
    dirt_region: float = 0.5
    # The chance of a blot (a screw head or dirt in a mid-grey tone) over one character of a German or Russian
    # plate, and the range of its radius as a share of the character's height.
    blots: float = 0.0
    blot_size: Range = (0.1, 0.2)
    # The chance that a German plate's characters keep their face's own width (narrow I, J and 1 stay narrow)
    # instead of at least 0.42 of their height.
    natural_widths: float = 0.0
    # The chance that a German text is made mostly of narrow characters side by side (1 beside 1, I, J and L
    # beside each other), which the readers merge into one on condensed faces.
    narrow_runs: float = 0.0
    # The chance that a German text puts its narrow characters between wide ones: a three-letter district with an
    # I between two wide letters, an I beside a wide letter in the letters, a 1 between other digits (the plate
    # typeface's I between two wide letters gets a single position, which the readers leave out).
    narrow_between: float = 0.0
    # The chance that a German one-line plate is drawn in the German plate typeface (fonts.DE_PLATE_FACE, at its
    # own proportions) whatever face the sample drew, and the chance that one is a dealer's plate: a district,
    # "06" and 1 to 4 digits (a text given to the renderer is kept), printed in red on white.
    de_plate_face: float = 0.0
    de_dealer: float = 0.0
    # The chance that a plate in the German plate typeface prints its W as plates on the road do
    # (fonts.DE_PLATE_FACE_PRINTED_W): outer strokes almost upright, the inner apex at half the height.
    de_printed_w: float = 0.0
    # The chance that such a plate prints its I as plates on the road do too (fonts.DE_PLATE_FACE_PRINTED): with a
    # serif at the top and a wider one at the foot.
    de_printed_i: float = 0.0
    # The chance that a German one-line plate is only as long as its text (340 to 520 mm), as short texts are
    # pressed on shorter plates: the blank between the band and the text and after it narrowed to 3 to 9 mm.
    de_fitted: float = 0.0
    # The chance that a plate sits in a holder frame (scene.plate_holder): a dark, chrome or light rim and a strip
    # below the plate, now and then with a dealer's line on it.
    holders: float = 0.0
    # camera.camera_effects' ranges: motion blur kernel length (integers, the upper end excluded), the largest
    # sensor noise sigma, the chance of JPEG compression and its quality range (the upper end excluded).
    motion_blur: Tuple[int, int] = (3, 8)
    noise: float = 12
    jpeg: float = 0.4
    jpeg_quality: Tuple[int, int] = (15, 80)
    # Small plates' widths in pixels (data.ocr_sample's small).
    small_width: Range = (60, 130)
    # The plain corner network (a path to its ONNX file) whose corners data.ocr_sample's and type_sample's
    # corners and points_sample's keep use.
    corner_net: Optional[str] = None
    # points_sample's keep on plates at least corners.KEEP_WIDE_FROM pixels wide: that many times keep.
    keep_wide_factor: float = 1.0

    def but(self, **changes):
        """A copy with the given fields changed."""
        return dataclasses.replace(self, **changes)


DEFAULT = Settings()
