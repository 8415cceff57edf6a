"""A plain numpy interpreter of the TensorFlow Lite operators the YAMNet model uses, written to
check the converted graph against the model's own results. Layouts follow TensorFlow Lite
(NHWC activations, OHWI filters). Operators with int8 weights and float inputs run the way the
TensorFlow Lite kernels run them ("hybrid"): each batch row of the input is quantized to int8
with a symmetric scale of its own, multiplied in integers and scaled back.

Float convolutions and means add up in float32 in the order of TensorFlow Lite's reference
kernels (filter row, filter column, input channel; bias last). The order matters: the int8
quantization that follows turns a one-ulp difference at a rounding boundary into a whole step,
which can move a score by more than 0.01.
"""
import numpy as np

from tflite_model import ModelError

ACTIVATIONS = {0: lambda x: x, 1: lambda x: np.maximum(x, 0.0), 3: lambda x: np.clip(x, 0.0, 6.0)}


def activation(x, code):
    if code not in ACTIVATIONS:
        raise ModelError(f"fused activation {code} is not supported")
    return ACTIVATIONS[code](x).astype(np.float32)


def quantize_rows(x):
    """Symmetric int8 quantization per row of a 2-D float array, in float32 as the kernels do it:
    (integers as float64, scale per row). An all-zero row quantizes to zeros."""
    x = x.astype(np.float32)
    peak = np.max(np.abs(x), axis=1, keepdims=True)
    inverse = np.float32(127.0) / np.maximum(peak, np.float32(1e-30))
    v = x * inverse
    q = np.clip(np.sign(v) * np.floor(np.abs(v) + np.float32(0.5)), -127, 127)  # halves away from zero
    return q.astype(np.float64), peak / np.float32(127.0)


def matmul_weights(x, weights, hybrid):
    """x (rows, k) times the transposed weights tensor (out, k)."""
    if hybrid and weights.quantized:
        q, row_scale = quantize_rows(x)
        acc = q @ weights.data.astype(np.float64).T
        return (acc.astype(np.float32) * (row_scale * np.float32(weights.scale[0]))).astype(np.float32)
    return (x.astype(np.float64) @ weights.values().astype(np.float64).T).astype(np.float32)


def same_padding(size, kernel, stride):
    out = -(-size // stride)
    total = max((out - 1) * stride + kernel - size, 0)
    return out, total // 2


def patches(x, kh, kw, stride_h, stride_w, padding):
    """im2col of NHWC x: (n, out_h, out_w, kh, kw, c)."""
    n, h, w, c = x.shape
    if padding == 0:  # SAME
        out_h, top = same_padding(h, kh, stride_h)
        out_w, left = same_padding(w, kw, stride_w)
    else:
        out_h, top, out_w, left = (h - kh) // stride_h + 1, 0, (w - kw) // stride_w + 1, 0
    padded = np.zeros((n, max(h, (out_h - 1) * stride_h + kh) + top, max(w, (out_w - 1) * stride_w + kw) + left, c),
                      np.float32)
    padded[:, top:top + h, left:left + w, :] = x
    cols = np.empty((n, out_h, out_w, kh, kw, c), np.float32)
    for i in range(kh):
        for j in range(kw):
            cols[:, :, :, i, j, :] = padded[:, i:i + stride_h * out_h:stride_h, j:j + stride_w * out_w:stride_w, :]
    return cols


class Interpreter:
    def __init__(self, model, hybrid=True):
        self.model, self.hybrid = model, hybrid

    def run(self, inputs):
        """inputs: one array per model input; returns {tensor index: array} of every tensor."""
        values = {}
        for tensor in self.model.tensors:
            if tensor.data is not None:
                values[tensor.index] = tensor.data
        for index, array in zip(self.model.inputs, inputs):
            values[index] = np.asarray(array, np.float32).reshape(self.model.tensors[index].shape)
        for op in self.model.operators:
            args = [values.get(i) if i >= 0 else None for i in op.inputs]
            values[op.outputs[0]] = getattr(self, op.kind.lower())(op, args)
        return values

    def outputs(self, inputs):
        values = self.run(inputs)
        return [values[i] for i in self.model.outputs]

    def tensor(self, op, position):
        return self.model.tensors[op.inputs[position]]

    def float_input(self, op, args, position):
        tensor = self.tensor(op, position)
        return tensor.values() if tensor.data is not None else args[position]

    # Shapes and data movement.
    def reshape(self, op, args):
        return args[0].reshape(self.model.tensors[op.outputs[0]].shape)

    def slice(self, op, args):
        begin, size = args[1], args[2]
        index = tuple(slice(b, None if s < 0 else b + s) for b, s in zip(begin, size))
        return args[0][index]

    def strided_slice(self, op, args):
        begin, end, strides = args[1], args[2], args[3]
        o = op.options
        if o["ellipsis_mask"] or o["new_axis_mask"]:
            raise ModelError("strided slices with ellipsis or new axes are not supported")
        index = []
        for axis in range(args[0].ndim):
            b = None if o["begin_mask"] >> axis & 1 else int(begin[axis])
            e = None if o["end_mask"] >> axis & 1 else int(end[axis])
            if o["shrink_axis_mask"] >> axis & 1:
                index.append(int(begin[axis]))
            else:
                index.append(slice(b, e, int(strides[axis])))
        return args[0][tuple(index)]

    def gather(self, op, args):
        return np.take(args[0], args[1], axis=op.options["axis"])

    def pad(self, op, args):
        return np.pad(args[0], [(int(a), int(b)) for a, b in args[1]])

    def dequantize(self, op, args):
        return self.tensor(op, 0).values()

    # Arithmetic.
    def mul(self, op, args):
        return activation(self.float_input(op, args, 0) * self.float_input(op, args, 1), op.options["activation"])

    def add(self, op, args):
        return activation(self.float_input(op, args, 0) + self.float_input(op, args, 1), op.options["activation"])

    def sqrt(self, op, args):
        return np.sqrt(args[0]).astype(np.float32)

    def log(self, op, args):
        return np.log(args[0]).astype(np.float32)

    def logistic(self, op, args):
        return (1.0 / (1.0 + np.exp(-args[0].astype(np.float64)))).astype(np.float32)

    def mean(self, op, args):
        axes = tuple(int(a) for a in np.atleast_1d(args[1]))
        x = np.moveaxis(args[0].astype(np.float32), axes, range(-len(axes), 0))
        kept = x.shape[:x.ndim - len(axes)]
        flat = x.reshape(kept + (-1,))
        total = np.zeros(kept, np.float32)
        for i in range(flat.shape[-1]):
            total = total + flat[..., i]
        result = total / np.float32(flat.shape[-1])
        if op.options["keep_dims"]:
            result = np.expand_dims(result, axes)
        return result.astype(np.float32)

    def fully_connected(self, op, args):
        weights = self.tensor(op, 1)
        x = args[0].reshape(-1, weights.shape[1])
        y = matmul_weights(x, weights, self.hybrid)
        if len(op.inputs) > 2 and op.inputs[2] >= 0:
            y = y + self.float_input(op, args, 2)
        return activation(y, op.options["activation"]).reshape(self.model.tensors[op.outputs[0]].shape)

    def conv_2d(self, op, args):
        o = op.options
        if o["dilation_w"] != 1 or o["dilation_h"] != 1:
            raise ModelError("dilated convolutions are not supported")
        weights = self.tensor(op, 1)
        out_c, kh, kw, in_c = weights.shape
        cols = patches(args[0], kh, kw, o["stride_h"], o["stride_w"], o["padding"])
        n, oh, ow = cols.shape[:3]
        flat = cols.reshape(n, -1)  # one row per batch image: the hybrid kernel's quantization unit
        if self.hybrid and weights.quantized:
            q, scale = quantize_rows(flat)
            q = q.reshape(n * oh * ow, kh * kw * in_c)
            acc = q @ weights.data.reshape(out_c, -1).astype(np.float64).T
            y = acc.reshape(n, -1).astype(np.float32) * (scale * np.float32(weights.scale[0]))
        else:
            w = self.float_input(op, args, 1).astype(np.float32)  # (out, kh, kw, in)
            y = np.zeros((n, oh, ow, out_c), np.float32)
            for i in range(kh):
                for j in range(kw):
                    for c in range(in_c):
                        y = y + cols[:, :, :, i, j, c, None] * w[:, i, j, c]
        y = y.reshape(n, oh, ow, out_c) + self.float_input(op, args, 2)
        return activation(y, o["activation"])

    def depthwise_conv_2d(self, op, args):
        o = op.options
        if o["depth_multiplier"] != 1 or o["dilation_w"] != 1 or o["dilation_h"] != 1:
            raise ModelError("depthwise convolutions with a multiplier or dilation are not supported")
        w = self.float_input(op, args, 1)  # (1, kh, kw, c)
        _, kh, kw, c = w.shape
        cols = patches(args[0], kh, kw, o["stride_h"], o["stride_w"], o["padding"])
        y = np.zeros(cols.shape[:3] + (c,), np.float32)
        for i in range(kh):
            for j in range(kw):
                y = y + cols[:, :, :, i, j, :] * w[0, i, j].astype(np.float32)
        return activation(y + self.float_input(op, args, 2), o["activation"])
