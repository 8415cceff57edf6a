#!/usr/bin/python3
"""Writes tiny stand-in graphs with the tensor names and shapes of the real denoiser and
classifier models, for the tests and benchmarks. Every output is `input * 0 + constant` (or a
slice of it), so the frame count follows the input while the values are chosen by the test.

Usage: make_standin_models.py <output folder>
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 13
FRAMES = 521  # YAMNet classes


class Graph:
    def __init__(self):
        self.nodes, self.inits, self.count = [], [], 0

    def const(self, value, dtype=np.float32):
        self.count += 1
        name = f"const{self.count}"
        self.inits.append(numpy_helper.from_array(np.asarray(value, dtype=dtype), name))
        return name

    def op(self, kind, inputs, output=None, **attrs):
        self.count += 1
        output = output or f"t{self.count}"
        self.nodes.append(helper.make_node(kind, inputs, [output], **attrs))
        return output

    def zeros_like(self, x):
        return self.op("Mul", [x, self.const(0.0)])

    def save(self, path, inputs, outputs):
        graph = helper.make_graph(self.nodes, os.path.basename(path), inputs, outputs, self.inits)
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
        model.ir_version = 7
        onnx.checker.check_model(model)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        onnx.save(model, path)


def tensor(name, shape, dtype=TensorProto.FLOAT):
    return helper.make_tensor_value_info(name, dtype, shape)


def result(name, rank, dtype=TensorProto.FLOAT):
    """An output of the given rank whose dimensions the graph decides."""
    return helper.make_tensor_value_info(name, dtype, [f"{name}_{i}" for i in range(rank)])


def encoder(path, lsnr, short_lsnr=False, fixed_frames=None, max_frames=None):
    g = Graph()
    frames = fixed_frames or "T"
    erb, spec = "feat_erb", "feat_spec"
    for name in ("e0", "e1", "e2", "e3", "emb"):
        g.op("Identity", [g.zeros_like(erb)], name)
    g.op("Identity", [g.zeros_like(spec)], "c0")
    per_frame = g.op("ReduceSum", [g.zeros_like(erb), g.const([3], np.int64)], keepdims=0)  # {1, 1, T}
    if short_lsnr:
        per_frame = g.op("Slice", [per_frame, g.const([1], np.int64), g.const([2**31], np.int64),
                                   g.const([2], np.int64)])
    if max_frames:  # a graph that only has room for so many frames
        per_frame = g.op("Slice", [per_frame, g.const([0], np.int64), g.const([max_frames], np.int64),
                                   g.const([2], np.int64)])
    g.op("Add", [per_frame, g.const(lsnr)], "lsnr")
    g.save(path, [tensor(erb, [1, 1, frames, 32]), tensor(spec, [1, 2, frames, 96])],
           [result(n, 4) for n in ("e0", "e1", "e2", "e3", "emb", "c0")] + [result("lsnr", 3)])


def lookahead_encoder(path, gate_snr):
    """Like the real encoder, step t describes frame t - 2: every output is feat_erb two frames
    late. A step is "speech" when any band of its frame rises well above the running level:
    gate_snr gives it an SNR of 40 dB (untouched) against -20 dB (silenced); otherwise every
    step gets 0 dB and the gains decide (see lookahead_gain_decoder)."""
    g = Graph()
    erb, spec = "feat_erb", "feat_spec"
    padded = g.op("Pad", [erb, g.const([0, 0, 2, 0, 0, 0, 0, 0], np.int64), g.const(0.0)])
    frames = g.op("Gather", [g.op("Shape", [erb]), g.const([2], np.int64)], axis=0)
    late = g.op("Slice", [padded, g.const([0], np.int64), frames, g.const([2], np.int64)])
    for name in ("e0", "e1", "e2", "e3", "emb"):
        g.op("Identity", [late], name)
    g.op("Identity", [g.zeros_like(spec)], "c0")
    speech = g.op("Cast", [g.op("Greater", [g.op("ReduceMax", [late], axes=[3], keepdims=0), g.const(0.5)])],
                  to=TensorProto.FLOAT)  # {1, 1, T}
    if gate_snr:
        g.op("Add", [g.op("Mul", [speech, g.const(60.0)]), g.const(-20.0)], "lsnr")
    else:
        g.op("Identity", [g.zeros_like(speech)], "lsnr")
    g.save(path, [tensor(erb, [1, 1, "T", 32]), tensor(spec, [1, 2, "T", 96])],
           [result(n, 4) for n in ("e0", "e1", "e2", "e3", "emb", "c0")] + [result("lsnr", 3)])


def lookahead_gain_decoder(path):
    """Gain 1 in every band of a "speech" step, 0 elsewhere."""
    g = Graph()
    names = ("emb", "e3", "e2", "e1", "e0")
    total = names[0]
    for name in names[1:]:
        total = g.op("Add", [total, g.zeros_like(name)])
    speech = g.op("Cast", [g.op("Greater", [g.op("ReduceMax", [total], axes=[3], keepdims=1), g.const(0.5)])],
                  to=TensorProto.FLOAT)  # {1, 1, T, 1}
    g.op("Add", [g.zeros_like(total), speech], "m")
    g.save(path, [tensor(n, [1, 1, "T", 32]) for n in names], [result("m", 4)])


def erb_decoder(path, gain):
    g = Graph()
    names = ("emb", "e3", "e2", "e1", "e0")
    total = names[0]
    for name in names[1:]:
        total = g.op("Add", [total, name])
    g.op("Add", [g.zeros_like(total), g.const(gain)], "m")
    g.save(path, [tensor(n, [1, 1, "T", 32]) for n in names], [result("m", 4)])


def df_decoder(path, identity):
    g = Graph()
    per_bin = g.op("ReduceSum", [g.zeros_like("c0"), g.const([1], np.int64)], keepdims=0)  # {1, T, 96}
    per_bin = g.op("Add", [per_bin, g.op("ReduceSum", [g.zeros_like("emb")], keepdims=0)])
    per_bin = g.op("Reshape", [per_bin, g.const([1, -1, 96, 1, 1], np.int64)])
    taps = np.zeros((5, 2), np.float32)
    if identity:
        taps[2, 0] = 1.0  # the tap that reads the output frame itself
    g.op("Add", [per_bin, g.const(taps)], "coefs")
    g.save(path, [tensor("emb", [1, 1, "T", 32]), tensor("c0", [1, 2, "T", 96])], [result("coefs", 5)])


def denoiser(folder, lsnr, gain, identity=True, short_lsnr=False, fixed_frames=None, max_frames=None):
    encoder(os.path.join(folder, "enc.onnx"), lsnr, short_lsnr, fixed_frames, max_frames)
    erb_decoder(os.path.join(folder, "erb_dec.onnx"), gain)
    df_decoder(os.path.join(folder, "df_dec.onnx"), identity)


def classifier_echo(path, samples="N", three_d=False):
    """Row 0 holds the number of samples the graph saw, row 1 their sum, the rest zeros."""
    g = Graph()
    count = g.op("ReduceSum", [g.op("Add", [g.zeros_like("waveform"), g.const(1.0)])], keepdims=1)
    total = g.op("ReduceSum", ["waveform"], keepdims=1)
    row = g.op("Concat", [count, total, g.const(np.zeros(FRAMES - 2))], axis=0)
    shape = [1, 1, FRAMES] if three_d else [1, FRAMES]
    g.op("Reshape", [row, g.const(shape, np.int64)], "scores")
    g.save(path, [tensor("waveform", [samples])], [result("scores", len(shape))])


def classifier_table(path, rows):
    """Fixed score rows, whatever the input: rows is a list of {class index: score}."""
    table = np.zeros((len(rows), FRAMES), np.float32)
    for i, scores in enumerate(rows):
        for index, score in scores.items():
            table[i, index] = score
    g = Graph()
    g.op("Add", [g.const(table), g.op("ReduceSum", [g.zeros_like("waveform")], keepdims=0)], "scores")
    g.save(path, [tensor("waveform", ["N"])], [result("scores", 2)])


def classifier_patches(path, classes=8):
    """The real graph's framing: the signal padded with zeros to one 15600-sample patch plus whole
    7680-sample hops, then one row per patch, each class but the last a fixed random weighting of
    the patch's samples, so a row moved by a single sample changes."""
    patch, hop = 15600, 7680
    g = Graph()
    n = g.op("Shape", ["waveform"])
    beyond = g.op("Max", [g.op("Sub", [n, g.const([patch], np.int64)]), g.const([0], np.int64)])
    hops = g.op("Div", [g.op("Add", [beyond, g.const([hop - 1], np.int64)]), g.const([hop], np.int64)])
    length = g.op("Add", [g.const([patch], np.int64), g.op("Mul", [hops, g.const([hop], np.int64)])])
    pads = g.op("Concat", [g.const([0], np.int64), g.op("Sub", [length, n])], axis=0)
    padded = g.op("Reshape", [g.op("Pad", ["waveform", pads]), g.const([1, 1, -1], np.int64)])
    weights = np.random.default_rng(5).uniform(-1.0, 1.0, (classes, 1, patch))
    rows = g.op("Conv", [padded, g.const(weights)], strides=[hop])  # {1, classes, patches}
    rows = g.op("Transpose", [g.op("Squeeze", [rows, g.const([0], np.int64)])], perm=[1, 0])
    # A last class holds the number of samples of the run the row came from.
    seen = g.op("Cast", [g.op("Reshape", [n, g.const([1, 1], np.int64)])], to=TensorProto.FLOAT)
    seen = g.op("Add", [g.op("ReduceSum", [g.zeros_like(rows), g.const([1], np.int64)], keepdims=1), seen])
    g.op("Concat", [rows, seen], "scores", axis=1)
    g.save(path, [tensor("waveform", ["N"])], [result("scores", 2)])


def plain_models(folder):
    """y = x + 1 (float) and n = its element count (int64), for the runtime's own tests."""
    g = Graph()
    g.op("Add", ["x", g.const(1.0)], "y")
    g.op("Size", ["x"], "n")
    g.save(os.path.join(folder, "plus_one.onnx"), [tensor("x", ["N"])],
           [result("y", 1), result("n", 0, TensorProto.INT64)])

    # Outputs the graph declares in full (fixed sizes and the input's "S"), and others it leaves
    # open or names after no input.
    g = Graph()
    g.op("Add", ["x", g.const(1.0)], "declared")
    g.op("Mul", ["x", g.const(2.0)], "open")
    g.op("ReduceSum", ["x", g.const([2], np.int64)], "unknown_name", keepdims=1)
    g.save(os.path.join(folder, "declared_shapes.onnx"), [tensor("x", [1, "S", 3])],
           [tensor("declared", [1, "S", 3]), result("open", 3), tensor("unknown_name", [1, "U", 1])])


def main(out):
    plain_models(os.path.join(out, "runtime"))

    d = os.path.join(out, "denoiser")
    denoiser(os.path.join(d, "clean"), lsnr=40.0, gain=1.0)
    denoiser(os.path.join(d, "noise"), lsnr=-20.0, gain=1.0)
    denoiser(os.path.join(d, "unsure_open"), lsnr=float("nan"), gain=1.0)
    denoiser(os.path.join(d, "unsure_closed"), lsnr=float("nan"), gain=0.0)
    denoiser(os.path.join(d, "short_lsnr"), lsnr=0.0, gain=0.0, short_lsnr=True)
    denoiser(os.path.join(d, "three_frames_only"), lsnr=0.0, gain=0.0, fixed_frames=3)
    denoiser(os.path.join(d, "noise_at_most_2100_frames"), lsnr=-20.0, gain=1.0, max_frames=2100)
    for gate_snr, variant in ((True, "lookahead_snr"), (False, "lookahead_gains")):
        lookahead_encoder(os.path.join(d, variant, "enc.onnx"), gate_snr)
        if gate_snr:
            erb_decoder(os.path.join(d, variant, "erb_dec.onnx"), 1.0)
        else:
            lookahead_gain_decoder(os.path.join(d, variant, "erb_dec.onnx"))
        df_decoder(os.path.join(d, variant, "df_dec.onnx"), identity=True)

    c = os.path.join(out, "classifier")
    music, speech, other = {137: 0.9}, {0: 0.8}, {300: 0.9}
    classifier_echo(os.path.join(c, "echo", "yamnet.onnx"))
    classifier_echo(os.path.join(c, "fixed_input", "yamnet.onnx"), samples=15360)
    classifier_echo(os.path.join(c, "three_d", "yamnet.onnx"), three_d=True)
    classifier_patches(os.path.join(c, "patches", "yamnet.onnx"))
    classifier_table(os.path.join(c, "music_music_speech", "yamnet.onnx"), [music, music, speech])
    classifier_table(os.path.join(c, "speech", "yamnet.onnx"), [speech] * 30)
    classifier_table(os.path.join(c, "music", "yamnet.onnx"), [music] * 30)
    classifier_table(os.path.join(c, "speech_then_music", "yamnet.onnx"), [speech] * 10 + [music] * 42)
    classifier_table(os.path.join(c, "other", "yamnet.onnx"), [other] * 30)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
