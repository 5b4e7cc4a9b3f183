"""A small builder of ONNX graphs with random weights, for the test networks."""
import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

# OpenCV 4.6 reads this opset; every operator used here keeps its opset-11 meaning.
OPSET = 11


class GraphBuilder:
    def __init__(self, name, seed):
        self.name = name
        self.rng = np.random.default_rng(seed)
        self.nodes = []
        self.initializers = []
        self.count = 0

    def _fresh(self, prefix):
        self.count += 1
        return "%s_%d" % (prefix, self.count)

    def constant(self, array, prefix="const"):
        name = self._fresh(prefix)
        self.initializers.append(numpy_helper.from_array(np.asarray(array), name))
        return name

    def op(self, op_type, inputs, out=None, **attrs):
        out = out or self._fresh(op_type.lower())
        self.nodes.append(helper.make_node(op_type, inputs, [out], name=self._fresh(op_type), **attrs))
        return out

    # Layers with weights.
    def conv(self, x, cin, cout, k=3, stride=1, pad=None, group=1, dilation=1, bias=True, out=None):
        pad = (k // 2) * dilation if pad is None else pad
        fan_in = cin // group * k * k
        weight = self.rng.normal(0.0, np.sqrt(2.0 / fan_in), (cout, cin // group, k, k)).astype(np.float32)
        inputs = [x, self.constant(weight, "weight")]
        if bias:
            inputs.append(self.constant(self.rng.normal(0.0, 0.1, cout).astype(np.float32), "bias"))
        return self.op("Conv", inputs, out, kernel_shape=[k, k], strides=[stride, stride],
                       pads=[pad, pad, pad, pad], dilations=[dilation, dilation], group=group)

    def batch_norm(self, x, channels, out=None):
        scale = self.rng.uniform(0.5, 1.5, channels).astype(np.float32)
        bias = self.rng.normal(0.0, 0.1, channels).astype(np.float32)
        mean = self.rng.normal(0.0, 0.1, channels).astype(np.float32)
        var = self.rng.uniform(0.5, 1.5, channels).astype(np.float32)
        inputs = [x] + [self.constant(v, "bn") for v in (scale, bias, mean, var)]
        return self.op("BatchNormalization", inputs, out, epsilon=1e-5)

    def gemm(self, x, inputs, outputs, out=None):
        weight = self.rng.normal(0.0, np.sqrt(1.0 / inputs), (outputs, inputs)).astype(np.float32)
        bias = self.rng.normal(0.0, 0.1, outputs).astype(np.float32)
        return self.op("Gemm", [x, self.constant(weight, "fc"), self.constant(bias, "fc_bias")], out, transB=1)

    # Layers without weights.
    def relu(self, x, out=None):
        return self.op("Relu", [x], out)

    def leaky_relu(self, x, alpha=0.1, out=None):
        return self.op("LeakyRelu", [x], out, alpha=alpha)

    def sigmoid(self, x, out=None):
        return self.op("Sigmoid", [x], out)

    def max_pool(self, x, k=2, stride=2, pad=0, out=None):
        return self.op("MaxPool", [x], out, kernel_shape=[k, k], strides=[stride, stride], pads=[pad] * 4)

    def avg_pool(self, x, k=2, stride=2, out=None):
        return self.op("AveragePool", [x], out, kernel_shape=[k, k], strides=[stride, stride])

    def global_avg_pool(self, x, out=None):
        return self.op("GlobalAveragePool", [x], out)

    def flatten(self, x, out=None):
        return self.op("Flatten", [x], out, axis=1)

    def softmax(self, x, axis=-1, out=None):
        return self.op("Softmax", [x], out, axis=axis)

    def concat(self, xs, axis, out=None):
        return self.op("Concat", list(xs), out, axis=axis)

    def reshape(self, x, shape, out=None):
        return self.op("Reshape", [x, self.constant(np.array(shape, dtype=np.int64), "shape")], out)

    def transpose(self, x, perm, out=None):
        return self.op("Transpose", [x], out, perm=list(perm))

    def add(self, a, b, out=None):
        return self.op("Add", [a, b], out)

    def model(self, inputs, outputs):
        """inputs / outputs: lists of (name, dims); a dim may be a string (dynamic)."""
        graph = helper.make_graph(
            self.nodes, self.name,
            [helper.make_tensor_value_info(n, TensorProto.FLOAT, d) for n, d in inputs],
            [helper.make_tensor_value_info(n, TensorProto.FLOAT, d) for n, d in outputs],
            self.initializers)
        model = helper.make_model(graph, producer_name="zorvan-test-kit",
                                  opset_imports=[helper.make_opsetid("", OPSET)])
        model.ir_version = 6
        onnx.checker.check_model(model)
        return model
