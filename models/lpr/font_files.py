"""The font files the renderer draws with (no rendering here, so that the recipes need neither OpenCV nor numpy):
the training faces in the groups the history added them, their stroke weights, the faces the car detector's
figures take, and the Debian package of each font folder."""

FONT_DIR = "/usr/share/fonts/truetype"
# Fonts used for training renders; HELD_OUT_FONTS only ever appear in the held-out evaluation.
TRAIN_FONTS = [
    "opendin/OSP-DIN.ttf",
    "dejavu/DejaVuSans-Bold.ttf",
    "dejavu/DejaVuSansCondensed-Bold.ttf",
    "dejavu/DejaVuSansCondensed.ttf",
    "dejavu/DejaVuSansMono-Bold.ttf",
    "dejavu/DejaVuSans.ttf",
    "dejavu/DejaVuSerifCondensed-Bold.ttf",
    "liberation2/LiberationSans-Bold.ttf",
    "liberation2/LiberationSans-Regular.ttf",
    "liberation2/LiberationMono-Bold.ttf",
]
# More faces for the later training stages (none of the held-out families).
EXTRA_TRAIN_FONTS = [
    "dejavu/DejaVuSerif-Bold.ttf",
    "dejavu/DejaVuSansMono.ttf",
    "dejavu/DejaVuSerifCondensed.ttf",
    "liberation2/LiberationMono-Regular.ttf",
]
# Carlito and Noto Sans, bold (round 8; other families than the held-out ones, lpr/heldout.py).
CARLITO_NOTO_FONTS = [
    "crosextra/Carlito-Bold.ttf",
    "noto/NotoSans-Bold.ttf",
    "noto/NotoSansDisplay-Bold.ttf",
]
# PT Sans (a narrow cut among them) and Lato (round 9; again none of the held-out families).
PARATYPE_LATO_FONTS = [
    "paratype/PTN77F.ttf",
    "paratype/PTS75F.ttf",
    "paratype/PTC75F.ttf",
    "lato/Lato-Black.ttf",
    "lato/Lato-Bold.ttf",
]
# Noto Sans in condensed and extra condensed widths, a family already trained on (Debian's fonts-noto-extra), for
# the narrow letters of condensed faces (round 11, German readers).
NOTO_CONDENSED_WIDTH_FONTS = [
    "noto/NotoSans-CondensedBold.ttf",
    "noto/NotoSans-ExtraCondensedBold.ttf",
    "noto/NotoSans-SemiCondensedBold.ttf",
    "noto/NotoSansDisplay-CondensedExtraBold.ttf",
    "noto/NotoSansMono-CondensedBold.ttf",
]
# Families of other shapes of J, M, Q and W (fonts-adf-gillius, fonts-inter, fonts-cabin, fonts-go, fonts-karla,
# fonts-cantarell), condensed ones among them (the second stage of round 11).
LETTER_SHAPE_FONTS = [
    "adf/GilliusADF-BoldCond.otf",
    "adf/GilliusADFNo2-BoldCond.otf",
    "../opentype/inter/Inter-Bold.otf",
    "../opentype/cabin/Cabin-Bold.otf",
    "../fonts-go/Go-Bold.ttf",
    "karla/Karla-Bold.otf",
    "../opentype/cantarell/Cantarell-Bold.otf",
]
# Condensed Noto Sans in several weights, a family trained since round 8 (round 11, Russian readers; none of the
# held-out families).
NOTO_CONDENSED_WEIGHT_FONTS = [
    "noto/NotoSans-CondensedBold.ttf",
    "noto/NotoSans-CondensedExtraBold.ttf",
    "noto/NotoSans-SemiCondensedBold.ttf",
    "noto/NotoSans-CondensedMedium.ttf",
]
# Narrow technical lettering (fonts-routed-gothic), a geometric sans and other cuts of families already trained on
# (round 14, Russian one-line reader; none of the held-out families).
NARROW_TECHNICAL_FONTS = [
    "routed-gothic/routed-gothic-narrow.ttf",
    "routed-gothic/routed-gothic.ttf",
    "../opentype/urw-base35/URWGothic-Demi.otf",
    "paratype/PTN57F.ttf",
    "adf/GilliusADF-Cond.otf",
    "noto/NotoSansDisplay-CondensedBold.ttf",
    "noto/NotoSans-ExtraCondensedSemiBold.ttf",
    "lato/Lato-Heavy.ttf",
]
# Condensed and DIN-like faces of other families (fonts-adf-switzera, fonts-adf-universalis, fonts-clear-sans,
# fonts-play, fonts-noto-extra; none of the held-out families; round 14, German readers), and light or
# single-stroke ones drawn only heavier (LIGHT_FONT_WEIGHTS; fonts-routed-gothic).
CONDENSED_DIN_FONTS = [
    "adf/SwitzeraADF-BoldCond.otf",
    "adf/SwitzeraADF-DmBdCond.otf",
    "adf/UniversalisADFStd-BoldCond.otf",
    "clear-sans/ClearSans-Bold.ttf",
    "play/Play-Bold.ttf",
    "noto/NotoSans-ExtraCondensedSemiBold.ttf",
    "noto/NotoSans-CondensedBlack.ttf",
]
LIGHT_FONTS = [
    "adf/UniversalisADFStd-Cond.otf",
    "adf/GilliusADF-Cond.otf",
    "paratype/PTN57F.ttf",
    "routed-gothic/routed-gothic-narrow.ttf",
    "routed-gothic/routed-gothic.ttf",
]
LIGHT_FONT_WEIGHTS = [2, 4]
# Stroke weights of the later training stages (see Glyphs.get).
TRAIN_WEIGHTS = [-3, 0, 2, 4]


def weighted(fonts, weights=TRAIN_WEIGHTS):
    """Every font at every stroke weight, as font entries that Glyphs.get takes."""
    return [(f, w) if w else f for f in fonts for w in weights]


# The Debian package of each font folder, named when a font file is missing.
FONT_PACKAGES = {
    "opendin": "fonts-opendin",
    "dejavu": "fonts-dejavu-core or fonts-dejavu-extra",
    "liberation2": "fonts-liberation2",
    "freefont": "fonts-freefont-ttf",
    "crosextra": "fonts-crosextra-carlito",
    "noto": "fonts-noto-core or fonts-noto-extra",
    "paratype": "fonts-paratype",
    "lato": "fonts-lato",
    "adf": "fonts-adf-gillius, fonts-adf-switzera or fonts-adf-universalis",
    "clear-sans": "fonts-clear-sans",
    "play": "fonts-play",
    "routed-gothic": "fonts-routed-gothic",
    "karla": "fonts-karla",
}

# Faces never trained on that the car detector's figures take (car.evaluate); the held-out look has its own.
HELD_OUT_FONTS = [
    "freefont/FreeSansBold.ttf",
    "freefont/FreeMonoBold.ttf",
    "liberation2/LiberationSerif-Bold.ttf",
]
