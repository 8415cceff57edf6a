#!/usr/bin/python3
"""Writes what the converted-classifier test compares: the ONNX graph converted from the
TensorFlow Lite model, a music-like and a speech-like signal made here, and for each signal the
scores of the TensorFlow Lite model itself (its operators run by a plain numpy interpreter, one
patch at a time, on the signal padded the way YAMNet pads it).

Usage: yamnet_reference.py MODEL.tflite OUTPUT_FOLDER
Output: yamnet.onnx, music.f32, speech.f32, music.scores.f32, speech.scores.f32 (raw float32;
scores row-major {patches, classes}).
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../scripts/yamnet"))

import onnx  # noqa: E402

import convert  # noqa: E402
import tflite_model  # noqa: E402
import tflite_reference  # noqa: E402

RATE = 16000


def music(seconds):
    """A melody of harmonic tones with vibrato, each note plucked and decaying."""
    t = np.arange(int(RATE * seconds)) / RATE
    notes = [220.0, 277.18, 329.63, 440.0, 329.63, 277.18]
    x = np.zeros_like(t)
    step = RATE // 2
    for i in range(len(t) // step + 1):
        span = slice(i * step, (i + 1) * step)
        local = t[span] - i * 0.5
        vibrato = 1 + 0.006 * np.sin(2 * np.pi * 5.5 * local)
        phase = 2 * np.pi * notes[i % len(notes)] * np.cumsum(vibrato) / RATE
        envelope = np.minimum(1.0, local / 0.02) * np.exp(-1.5 * local)
        x[span] = envelope * sum(0.5**k * np.sin(k * phase) for k in range(1, 8))
    return (0.3 * x / np.abs(x).max()).astype(np.float32)


def resonator(x, frequency, bandwidth):
    r = np.exp(-np.pi * bandwidth / RATE)
    c = 2 * r * np.cos(2 * np.pi * frequency / RATE)
    y = np.zeros_like(x)
    y1 = y2 = 0.0
    for i, v in enumerate(x):
        y[i] = v + c * y1 - r * r * y2
        y2, y1 = y1, y[i]
    return y


def speech(seconds):
    """Syllables of a gliding pulse train through three vowel formants, with pauses."""
    n = int(RATE * seconds)
    rng = np.random.default_rng(7)
    vowels = [(730, 1090, 2440), (270, 2290, 3010), (300, 870, 2240), (530, 1840, 2480), (640, 1190, 2390)]
    out = np.zeros(n)
    position = count = 0
    while position < n:
        length = int(RATE * rng.uniform(0.12, 0.25))
        f1, f2, f3 = vowels[count % len(vowels)]
        count += 1
        t = np.arange(length) / RATE
        pitch = 120 * (1 + 0.15 * np.sin(2 * np.pi * rng.uniform(1, 3) * t + rng.uniform(0, 6)))
        pulses = (np.diff(np.floor(np.cumsum(pitch) / RATE), prepend=0) > 0).astype(float)
        pulses += 0.02 * rng.standard_normal(length)
        voiced = resonator(pulses, f1, 80) + 0.6 * resonator(pulses, f2, 100) + 0.3 * resonator(pulses, f3, 150)
        voiced *= np.maximum(np.sin(np.pi * t / t[-1]), 0.0) ** 0.5
        end = min(n, position + length)
        out[position:end] = voiced[:end - position]
        position = end
        if count % 4 == 0:
            position += int(RATE * rng.uniform(0.15, 0.3))
    return (0.3 * out / np.abs(out).max()).astype(np.float32)


def reference_scores(model, frontend, signal):
    patches = 1 + max(0, -(-(len(signal) - frontend.patch_samples) // frontend.patch_hop))
    padded = np.zeros(frontend.patch_samples + (patches - 1) * frontend.patch_hop, np.float32)
    padded[:len(signal)] = signal
    interpreter = tflite_reference.Interpreter(model)
    rows = []
    for p in range(patches):
        start = p * frontend.patch_hop
        rows.append(interpreter.outputs([padded[None, start:start + frontend.patch_samples]])[0].reshape(-1))
    return np.stack(rows).astype(np.float32)


def main(source, folder):
    model = tflite_model.load(source)
    graph, frontend = convert.convert(model)
    os.makedirs(folder, exist_ok=True)
    onnx.save(graph, os.path.join(folder, "yamnet.onnx"))
    # Lengths that end inside a patch hop, so the graph's own padding is covered too.
    for name, signal in (("music", music(6.3)), ("speech", speech(6.7))):
        signal.tofile(os.path.join(folder, name + ".f32"))
        reference_scores(model, frontend, signal).tofile(os.path.join(folder, name + ".scores.f32"))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
