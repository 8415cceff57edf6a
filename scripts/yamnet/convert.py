"""Converts YAMNet's published TensorFlow Lite classification model into the ONNX graph the
classifier reads: input "waveform" {N} (mono, 16 kHz, any length), output "scores"
{patches, classes}, one row per 0.96 s patch every 0.48 s.

The TensorFlow Lite model scores exactly one patch. The graph written here pads and frames a
signal of any length the way YAMNet itself does (zeros up to a whole number of patch hops after
the first patch), computes the log-mel front end for all frames at once and runs the network
on every patch as one batch. Operators whose weights are int8 with a float input are written
the way TensorFlow Lite runs them: the input is quantized to int8 per row (per patch for
convolutions) with a symmetric scale, multiplied with the integer weights and scaled back, so
the scores follow the model's own rather than those of a float network. Float convolutions
and means are written as explicit sums in the order of TensorFlow Lite's reference kernels:
a one-ulp difference before a quantization can become a whole int8 step, and move a score by
more than 0.01.
"""
import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

from tflite_model import ModelError

OPSET = 13


class Frontend:
    """The framing, window, DFT and mel constants read from the model's front end."""

    def __init__(self, model):
        ops = model.operators
        by_kind = {}
        for op in ops:
            by_kind.setdefault(op.kind, []).append(op)
        try:
            frame_gather = by_kind["GATHER"][0]
            window_mul = by_kind["MUL"][0]
            pad = by_kind["PAD"][0]
            dft_real, dft_imag, mel = by_kind["FULLY_CONNECTED"][:3]
            log = by_kind["LOG"][0]
            patch_gather = by_kind["GATHER"][1]
        except (KeyError, ValueError, IndexError):
            raise ModelError("the model's front end is not YAMNet's log-mel framing") from None
        t = model.tensors
        chunks = t[frame_gather.inputs[0]].shape  # the signal as rows of `chunk` samples
        indices = t[frame_gather.inputs[1]].data  # (frames, chunks per frame)
        self.chunk = chunks[1]
        self.patch_samples = int(np.prod(t[model.inputs[0]].shape))
        self.frame_length = indices.shape[1] * self.chunk
        self.hop = int(indices[1, 0] - indices[0, 0]) * self.chunk
        self.patch_frames = indices.shape[0]
        self.window = t[window_mul.inputs[1]].values().reshape(-1)
        self.left_pad = int(t[pad.inputs[1]].data[-1][0])
        self.dft_real, self.dft_imag, self.mel = t[dft_real.inputs[1]], t[dft_imag.inputs[1]], t[mel.inputs[1]]
        self.mel_offset = t[mel.inputs[2]].values()
        halves = t[patch_gather.inputs[0]].shape  # (patches per hop, patch hop frames, mel bands)
        self.patch_hop_frames = halves[1]
        self.output = model.tensors[log.outputs[0]].index
        # The network starts where the gathered halves are reshaped into its input image.
        self.network_input = next(op.outputs[0] for op in ops if op.kind == "RESHAPE" and patch_gather.outputs[0] in
                                  op.inputs)
        if (self.frame_length != len(self.window) or self.patch_frames % self.patch_hop_frames
                or self.patch_samples != (self.patch_frames - 1) * self.hop + self.frame_length
                or self.patch_samples % self.chunk or (self.patch_hop_frames * self.hop) % self.chunk
                or self.patch_frames // self.patch_hop_frames != 2):
            raise ModelError("the model's front end is not YAMNet's log-mel framing")
        self.patch_hop = self.patch_hop_frames * self.hop


class Builder:
    def __init__(self):
        self.nodes, self.inits, self.count = [], [], 0

    def name(self, stem):
        self.count += 1
        return f"{stem}_{self.count}"

    def const(self, value, dtype=np.float32, stem="c"):
        name = self.name(stem)
        self.inits.append(numpy_helper.from_array(np.ascontiguousarray(np.asarray(value, dtype=dtype)), name))
        return name

    def op(self, kind, inputs, output=None, **attrs):
        output = output or self.name(kind.lower())
        self.nodes.append(helper.make_node(kind, inputs, [output], **attrs))
        return output

    def i64(self, values):
        return self.const(values, np.int64)

    def quantize(self, x, axes):
        """TensorFlow Lite's dynamic input quantization: (integers held as floats, scale) with one
        symmetric int8 scale per slice over `axes`; an all-zero slice gives zeros."""
        peak = self.op("ReduceMax", [self.op("Abs", [x])], axes=axes, keepdims=1)
        inverse = self.op("Div", [self.const(127.0), self.op("Max", [peak, self.const(1e-30)])])
        scale = self.op("Div", [peak, self.const(127.0)])
        v = self.op("Mul", [x, inverse])
        rounded = self.op("Mul", [self.op("Sign", [v]),
                                  self.op("Floor", [self.op("Add", [self.op("Abs", [v]), self.const(0.5)])])])
        return self.op("Clip", [rounded, self.const(-127.0), self.const(127.0)]), scale

    def hybrid_matmul(self, x, weights, columns=None):
        """x (rows, k) times the transposed int8 weights (out, k), per-row input quantization."""
        w = weights.data.astype(np.float32)
        if columns is not None:
            w = w[:, columns]
        q, scale = self.quantize(x, [1])
        product = self.op("MatMul", [q, self.const(w.T)])
        return self.op("Mul", [product, self.op("Mul", [scale, self.const(float(weights.scale[0]))])])

    def taps(self, x, kh, kw, strides, pads, out_h, out_w):
        """The shifted views of NHWC x that each filter tap reads: {(row, column): view}."""
        top, left, bottom, right = pads
        if any(pads):
            x = self.op("Pad", [x, self.i64([0, top, left, 0, 0, bottom, right, 0]), self.const(0.0)])
        views = {}
        for i in range(kh):
            for j in range(kw):
                ends = [i + strides[0] * (out_h - 1) + 1, j + strides[1] * (out_w - 1) + 1]
                views[i, j] = self.op("Slice", [x, self.i64([i, j]), self.i64(ends), self.i64([1, 2]),
                                                self.i64(strides)])
        return views

    def sequential_sum(self, terms):
        total = terms[0]
        for term in terms[1:]:
            total = self.op("Add", [total, term])
        return total

    def activate(self, x, code):
        if code == 0:
            return x
        if code == 1:
            return self.op("Relu", [x])
        if code == 3:
            return self.op("Clip", [x, self.const(0.0), self.const(6.0)])
        raise ModelError(f"fused activation {code} is not supported")


def write_frontend(b, fe):
    """waveform {N} -> log-mel patches {P, patch frames, bands, 1} (NHWC, as the model)."""
    n = b.op("Shape", ["waveform"])
    beyond_first = b.op("Max", [b.op("Sub", [n, b.i64([fe.patch_samples])]), b.i64([0])])
    extra_patches = b.op("Div", [b.op("Add", [beyond_first, b.i64([fe.patch_hop - 1])]), b.i64([fe.patch_hop])])
    padded_length = b.op("Add", [b.i64([fe.patch_samples]), b.op("Mul", [extra_patches, b.i64([fe.patch_hop])])])
    pads = b.op("Concat", [b.i64([0]), b.op("Sub", [padded_length, n])], axis=0)
    padded = b.op("Pad", ["waveform", pads, b.const(0.0)])

    # Frames overlap: gather whole chunks, as the model does.
    chunks = b.op("Reshape", [padded, b.i64([-1, fe.chunk])])
    patches = b.op("Add", [b.i64(1), extra_patches])
    frames = b.op("Mul", [b.op("Add", [patches, b.i64([1])]), b.i64([fe.patch_hop_frames])])
    frame_count = b.op("Squeeze", [frames, b.i64([0])])
    starts = b.op("Mul", [b.op("Range", [b.i64(0), frame_count, b.i64(1)]), b.i64(fe.hop // fe.chunk)])
    per_frame = fe.frame_length // fe.chunk
    index = b.op("Add", [b.op("Unsqueeze", [starts, b.i64([1])]), b.i64(np.arange(per_frame)[None, :])])
    framed = b.op("Reshape", [b.op("Gather", [chunks, index], axis=0), b.i64([-1, fe.frame_length])])
    windowed = b.op("Mul", [framed, b.const(fe.window[None, :])])

    # The model pads each frame into the DFT length; only the columns that meet samples count.
    columns = slice(fe.left_pad, fe.left_pad + fe.frame_length)
    real = b.hybrid_matmul(windowed, fe.dft_real, columns)
    imag = b.hybrid_matmul(windowed, fe.dft_imag, columns)
    power = b.op("Add", [b.op("Mul", [real, real]), b.op("Mul", [imag, imag])])
    magnitude = b.op("Sqrt", [power])
    mel = b.op("Add", [b.hybrid_matmul(magnitude, fe.mel), b.const(fe.mel_offset[None, :])])
    log_mel = b.op("Log", [mel])

    # Patches of two consecutive halves: frames [i, i + 2) * patch hop.
    bands = len(fe.mel_offset)
    halves = b.op("Reshape", [log_mel, b.i64([-1, fe.patch_hop_frames, bands])])
    first = b.op("Slice", [halves, b.i64([0]), b.i64([-1]), b.i64([0])])
    second = b.op("Slice", [halves, b.i64([1]), b.i64([2**62]), b.i64([0])])
    patch = b.op("Concat", [first, second], axis=1)
    return b.op("Reshape", [patch, b.i64([-1, fe.patch_frames, bands, 1])])


def same_pads(in_h, in_w, kh, kw, sh, sw, padding):
    """[top, left, bottom, right]: TensorFlow's SAME puts the odd row or column at the end."""
    if padding != 0:  # VALID
        return [0, 0, 0, 0]

    def one(size, kernel, stride):
        out = -(-size // stride)
        total = max((out - 1) * stride + kernel - size, 0)
        return total // 2, total - total // 2
    top, bottom = one(in_h, kh, sh)
    left, right = one(in_w, kw, sw)
    return [top, left, bottom, right]


def write_network(b, model, fe, image):
    """Every operator after the front end, in the model's own NHWC layout (a patch per batch
    entry); returns the name of the scores."""
    t = model.tensors
    names = {fe.network_input: image}
    constants = {}
    started = False
    result = None

    def add_bias(y, op):
        if len(op.inputs) < 3 or op.inputs[2] < 0:
            return y
        return b.op("Add", [y, b.const(t[op.inputs[2]].values())])

    def float_weights(index):
        return constants[index] if index in constants else t[index].values()

    def geometry(op):
        o = op.options
        if o.get("dilation_h", 1) != 1 or o.get("dilation_w", 1) != 1:
            raise ModelError("dilated convolutions are not supported")
        _, in_h, in_w, _ = t[op.inputs[0]].shape
        _, out_h, out_w, _ = t[op.outputs[0]].shape
        return in_h, in_w, out_h, out_w, [o["stride_h"], o["stride_w"]]

    for op in model.operators:
        if not started:
            started = op.outputs[0] == fe.network_input
            continue
        out = op.outputs[0]
        if op.kind == "DEQUANTIZE":
            constants[out] = t[op.inputs[0]].values()
            continue
        x = names[op.inputs[0]]
        o = op.options
        if op.kind == "CONV_2D":
            weights = t[op.inputs[1]]
            out_c, kh, kw, in_c = weights.shape
            in_h, in_w, out_h, out_w, strides = geometry(op)
            if weights.quantized:
                if (kh, kw) != (1, 1) or strides != [1, 1]:
                    raise ModelError("int8 convolutions other than 1x1 are not supported")
                q, scale = b.quantize(x, [1, 2, 3])
                product = b.op("MatMul", [q, b.const(weights.data.reshape(out_c, in_c).astype(np.float32).T)])
                y = b.op("Mul", [product, b.op("Mul", [scale, b.const(float(weights.scale[0]))])])
            else:
                # total += input * filter over (row, column, input channel), as the reference kernel.
                w = float_weights(op.inputs[1])
                views = b.taps(x, kh, kw, strides, same_pads(in_h, in_w, kh, kw, *strides, o["padding"]),
                               out_h, out_w)
                terms = []
                for i in range(kh):
                    for j in range(kw):
                        for c in range(in_c):
                            view = views[i, j] if in_c == 1 else b.op(
                                "Slice", [views[i, j], b.i64([c]), b.i64([c + 1]), b.i64([3])])
                            terms.append(b.op("Mul", [view, b.const(w[:, i, j, c])]))
                y = b.sequential_sum(terms)
            names[out] = b.activate(add_bias(y, op), o["activation"])
        elif op.kind == "DEPTHWISE_CONV_2D":
            if o["depth_multiplier"] != 1:
                raise ModelError("depthwise convolutions with a multiplier are not supported")
            w = float_weights(op.inputs[1])  # (1, kh, kw, channels)
            _, kh, kw, _ = w.shape
            in_h, in_w, out_h, out_w, strides = geometry(op)
            views = b.taps(x, kh, kw, strides, same_pads(in_h, in_w, kh, kw, *strides, o["padding"]), out_h, out_w)
            y = b.sequential_sum([b.op("Mul", [views[i, j], b.const(w[0, i, j])])
                                  for i in range(kh) for j in range(kw)])
            names[out] = b.activate(add_bias(y, op), o["activation"])
        elif op.kind == "MEAN":
            axes = sorted(int(a) for a in np.atleast_1d(t[op.inputs[1]].data))
            if axes != [1, 2]:
                raise ModelError("only means over the image's rows and columns are supported")
            _, in_h, in_w, _ = t[op.inputs[0]].shape
            # value += input over rows, then columns; divided once at the end.
            terms = [b.op("Slice", [x, b.i64([h, w]), b.i64([h + 1, w + 1]), b.i64([1, 2])])
                     for h in range(in_h) for w in range(in_w)]
            mean = b.op("Div", [b.sequential_sum(terms), b.const(float(in_h * in_w))])
            names[out] = mean if o["keep_dims"] else b.op("Squeeze", [mean, b.i64([1, 2])])
        elif op.kind == "FULLY_CONNECTED":
            weights = t[op.inputs[1]]
            if weights.quantized:
                y = b.hybrid_matmul(x, weights)
            else:
                y = b.op("MatMul", [x, b.const(float_weights(op.inputs[1]).T)])
            names[out] = b.activate(add_bias(y, op), o["activation"])
        elif op.kind == "LOGISTIC":
            names[out] = b.op("Sigmoid", [x])
        else:
            raise ModelError(f"operator {op.kind} after the front end is not supported")
        if out == model.outputs[0]:
            result = names[out]
    if result is None:
        raise ModelError("the model's score output is not reached after the front end")
    return result


def convert(model):
    """The ONNX model for a parsed TensorFlow Lite YAMNet model."""
    fe = Frontend(model)
    b = Builder()
    image = write_frontend(b, fe)
    scores = write_network(b, model, fe, image)
    b.op("Identity", [scores], "scores")
    classes = model.tensors[model.outputs[0]].shape[-1]
    graph = helper.make_graph(b.nodes, "yamnet", [helper.make_tensor_value_info("waveform", TensorProto.FLOAT, ["N"])],
                              [helper.make_tensor_value_info("scores", TensorProto.FLOAT, ["patches", classes])],
                              b.inits)
    onnx_model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                                   producer_name="dorez-yamnet-converter")
    onnx_model.ir_version = 7
    onnx.checker.check_model(onnx_model)
    return onnx_model, fe
