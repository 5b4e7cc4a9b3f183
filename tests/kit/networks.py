"""The test networks. Each entry makes one ONNX model with the input and output names and sizes that
the library expects of the network of that name, plus how to convert it for Synet.

To add a network, write a function that returns a Network and decorate it with @network("name").
"""
from dataclasses import dataclass, field

from graph_builder import GraphBuilder

REGISTRY = {}


@dataclass
class Network:
    model: object                                  # onnx.ModelProto
    synet_shapes: dict = field(default_factory=dict)  # input name -> N,C,H,W for dynamic inputs
    synet_format: str = "nchw"


def network(name):
    def register(make):
        REGISTRY[name] = make
        return make
    return register


def _classifier(name, seed, input_name, output_name, channels, width, height, classes, softmax=True):
    """A small convolutional classifier: conv stages, global pooling, one fully connected layer."""
    g = GraphBuilder(name, seed)
    x = g.relu(g.batch_norm(g.conv(input_name, channels, 8, stride=2), 8))
    x = g.max_pool(x)
    x = g.leaky_relu(g.conv(x, 8, 16, stride=1), 0.1)
    x = g.relu(g.conv(x, 16, 16, k=1, pad=0))
    x = g.flatten(g.global_avg_pool(x))
    logits_out = None if softmax else output_name
    x = g.gemm(x, 16, classes, out=logits_out)
    if softmax:
        x = g.softmax(x, axis=-1, out=output_name)
    return g.model([(input_name, ["batch", channels, height, width])], [(output_name, ["batch", classes])])


def _ocr(name, seed, width, height, positions):
    """Presence logits for every position, then 37 class logits per position."""
    return _classifier(name, seed, "input", "output", 1, width, height, positions * 38, softmax=False)


@network("plate_detector")
def plate_detector():
    """Fully convolutional single-shot detector with four levels (strides 8, 16, 32, 64) and
    3, 2, 2, 3 priors per cell; outputs "scores" (N, priors, 2) and "boxes" (N, priors, 4)."""
    g = GraphBuilder("plate_detector", 1)
    x = g.relu(g.batch_norm(g.conv("input", 1, 8, stride=2), 8))
    x = g.relu(g.conv(x, 8, 8, stride=2))
    x = g.relu(g.conv(x, 8, 16, stride=2))
    scores, boxes = [], []
    for level, priors in enumerate((3, 2, 2, 3)):
        if level:
            x = g.relu(g.conv(x, 16, 16, stride=2))
        s = g.transpose(g.conv(x, 16, priors * 2), (0, 2, 3, 1))
        scores.append(g.reshape(s, [0, -1, 2]))
        b = g.transpose(g.conv(x, 16, priors * 4), (0, 2, 3, 1))
        boxes.append(g.reshape(b, [0, -1, 4]))
    g.softmax(g.concat(scores, 1), axis=-1, out="scores")
    g.concat(boxes, 1, out="boxes")
    model = g.model([("input", ["batch", 1, "height", "width"])],
                    [("scores", ["batch", "priors", 2]), ("boxes", ["batch", "priors", 4])])
    return Network(model, synet_shapes={"input": [1, 1, 480, 640]})


@network("four_points")
def four_points():
    g = GraphBuilder("four_points", 2)
    x = g.relu(g.conv("input.1", 1, 8, stride=2))
    x = g.max_pool(x)
    x = g.relu(g.conv(x, 8, 16))
    x = g.flatten(g.global_avg_pool(x))
    g.sigmoid(g.gemm(x, 16, 8), out="56")
    return Network(g.model([("input.1", ["batch", 1, 64, 192])], [("56", ["batch", 8])]))


@network("type")
def plate_type():
    return Network(_classifier("type", 3, "input.1", "18", 1, 128, 32, 88))


@network("ru_1line")
def ru_1line():
    return Network(_ocr("ru_1line", 4, 128, 32, 50))


@network("ru_2line")
def ru_2line():
    return Network(_ocr("ru_2line", 5, 120, 60, 80))


@network("car_detector")
def car_detector():
    """Single-shot detector at 512 x 512 laid out like the library's prior table: 32 x 32 cells with 4
    priors each, then 16 x 16 cells with 5 (5376 priors); "574" holds four box offsets and "555" four
    class scores (car, person, motorcycle, background) per prior."""
    g = GraphBuilder("car_detector", 6)
    x = g.relu(g.conv("image", 3, 8, stride=2))
    x = g.relu(g.conv(x, 8, 8, stride=2))
    x = g.relu(g.conv(x, 8, 16, stride=2))
    x = g.relu(g.conv(x, 16, 16, stride=2))
    offsets, scores = [], []
    for level, priors in enumerate((4, 5)):
        if level:
            x = g.relu(g.conv(x, 16, 16, stride=2))
        offsets.append(g.reshape(g.transpose(g.conv(x, 16, priors * 4), (0, 2, 3, 1)), [0, -1, 4]))
        scores.append(g.reshape(g.transpose(g.conv(x, 16, priors * 4), (0, 2, 3, 1)), [0, -1, 4]))
    g.concat(offsets, 1, out="574")
    g.softmax(g.concat(scores, 1), axis=-1, out="555")
    return Network(g.model([("image", [1, 3, 512, 512])], [("574", [1, 5376, 4]), ("555", [1, 5376, 4])]))


@network("brand_model_points")
def brand_model_points():
    return Network(_classifier("brand_model_points", 7, "input.1", "model", 1, 192, 192, 1189))


@network("brand_model_crop")
def brand_model_crop():
    return Network(_classifier("brand_model_crop", 8, "input.1", "model", 1, 192, 192, 1434))


@network("headlights")
def headlights():
    return Network(_classifier("headlights", 9, "input.1", "1166", 3, 224, 224, 2))


@network("color_points")
def color_points():
    return Network(_classifier("color_points", 10, "input.1", "1166", 3, 112, 112, 12))


@network("color_crop")
def color_crop():
    return Network(_classifier("color_crop", 11, "input.1", "1166", 3, 112, 112, 12))


def _kit_conv(name):
    """Four-dimensional output (N, 4, 8, 10) from a 3 x 16 x 20 input: for layout tests."""
    g = GraphBuilder(name, 12)
    x = g.relu(g.conv("data", 3, 6, stride=2))
    y = g.conv(x, 6, 6, k=3, group=3, dilation=2)
    x = g.add(x, y)
    x = g.avg_pool(g.max_pool(x, k=3, stride=1, pad=1), k=1, stride=1)
    g.conv(x, 6, 4, k=1, pad=0, out="features")
    return g.model([("data", ["batch", 3, 16, 20])], [("features", ["batch", 4, 8, 10])])


@network("kit_conv")
def kit_conv():
    return Network(_kit_conv("kit_conv"))


@network("kit_conv_nhwc")
def kit_conv_nhwc():
    return Network(_kit_conv("kit_conv_nhwc"), synet_format="nhwc")
