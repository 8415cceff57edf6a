#!/usr/bin/python3
"""The numpy interpreter that stands for the TensorFlow Lite model in the conversion checks
must itself compute YAMNet's front end: its magnitude spectrogram against numpy's FFT of the
same windowed frames, and its int8 input quantization against TensorFlow Lite's rule. Skipped
without the published model (beside the clone or in $DOREZ_MODEL_DIR)."""
import os
import sys
import unittest

import numpy as np

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "../.."))
sys.path.insert(0, os.path.join(REPO, "scripts/yamnet"))

import convert  # noqa: E402
import tflite_model  # noqa: E402
import tflite_reference  # noqa: E402


def published_tflite():
    for folder in (os.environ.get("DOREZ_MODEL_DIR", ""), os.path.join(REPO, "../shared/models")):
        path = os.path.join(folder, "yamnet-tflite/yamnet.tflite")
        if folder and os.path.isfile(path):
            return path
    return None


class QuantizeRows(unittest.TestCase):
    def test_symmetric_per_row_scales_round_halves_away_from_zero(self):
        x = np.array([[1.0, -0.5, 0.25, 0.0], [0.0, 0.0, 0.0, 0.0], [-2.0, 1.0, 0.0078740157, 0.5]], np.float32)
        q, scale = tflite_reference.quantize_rows(x)
        np.testing.assert_array_equal(q[0], [127, -64, 32, 0])  # -63.5 and 31.75 round away from zero
        np.testing.assert_array_equal(q[1], [0, 0, 0, 0])
        np.testing.assert_array_equal(q[2], [-127, 64, 1, 32])
        np.testing.assert_allclose(scale.reshape(-1), [1 / 127, 0, 2 / 127], rtol=1e-6)


@unittest.skipIf(published_tflite() is None, "YAMNet's TensorFlow Lite model is not here")
class PublishedModel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.model = tflite_model.load(published_tflite())
        cls.frontend = convert.Frontend(cls.model)

    def test_the_front_end_is_read_as_yamnet_frames_it(self):
        fe = self.frontend
        self.assertEqual((fe.patch_samples, fe.frame_length, fe.hop, fe.patch_frames, fe.patch_hop),
                         (15600, 400, 160, 96, 7680))
        self.assertEqual(self.model.tensors[self.model.outputs[0]].shape, [1, 521])

    def test_the_magnitude_spectrogram_is_that_of_numpys_fft(self):
        rng = np.random.default_rng(3)
        t = np.arange(15600) / 16000
        signal = (0.3 * np.sin(2 * np.pi * 440 * t) + 0.05 * rng.standard_normal(len(t))).astype(np.float32)
        values = tflite_reference.Interpreter(self.model, hybrid=False).run([signal[None, :]])
        magnitude_op = next(op for op in self.model.operators if op.kind == "SQRT")
        magnitude = values[magnitude_op.outputs[0]]
        fe = self.frontend
        frames = np.stack([signal[i * fe.hop:i * fe.hop + fe.frame_length] for i in range(fe.patch_frames)])
        expected = np.abs(np.fft.rfft(frames * fe.window, 512))
        self.assertEqual(magnitude.shape, expected.shape)
        # The model's DFT matrices are int8: about 1 % of the largest bin.
        self.assertLess(np.abs(magnitude - expected).max(), 0.01 * expected.max())


if __name__ == "__main__":
    unittest.main(verbosity=2)
