#!/usr/bin/python3
"""scripts/fetch_models.sh: its help, what it says when a download fails, that a failed model
leaves the installed one alone, and the YAMNet conversion from the published TensorFlow Lite
model (skipped when that file is not beside the clone or in $DOREZ_MODEL_DIR)."""
import os
import subprocess
import tempfile
import unittest

import onnx

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "../.."))
SCRIPT = os.path.join(REPO, "scripts/fetch_models.sh")
# Port 9 (discard) on the loopback: nothing listens, so the download fails at once, as offline.
UNREACHABLE = "http://127.0.0.1:9/DeepFilterNet3_onnx.tar.gz"


def published_tflite():
    folders = [os.environ.get("DOREZ_MODEL_DIR", ""), os.path.join(REPO, "../shared/models")]
    for folder in folders:
        path = os.path.join(folder, "yamnet-tflite/yamnet.tflite")
        if folder and os.path.isfile(path):
            return path
    return None


def fetch(*args):
    return subprocess.run([SCRIPT, *args], capture_output=True, text=True, timeout=300)


class FetchModels(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="fetch-models-")
        self.into = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def test_help_explains_sources_local_files_and_the_conversion(self):
        run = fetch("--help")
        self.assertEqual(run.returncode, 0)
        for text in ("--deepfilternet SOURCE", "--yamnet SOURCE", "--only", "--into", "a local file, a local folder",
                     "Without a network connection", ".tflite", "DOREZ_MODEL_DIR", "QEL_YAMNET_DIR"):
            self.assertIn(text, run.stdout)

    def test_a_failed_download_says_what_failed_and_how_to_use_a_local_source(self):
        run = fetch("--only", "deepfilternet", "--deepfilternet", UNREACHABLE, "--into", self.into)
        self.assertEqual(run.returncode, 1)
        self.assertIn(f"could not download DeepFilterNet3 from {UNREACHABLE}", run.stderr)
        self.assertIn("scripts/fetch_models.sh --deepfilternet /path/to/file-or-folder", run.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.into, "DeepFilterNet3")))

    def test_a_source_that_is_not_a_model_leaves_the_installed_one_alone(self):
        installed = os.path.join(self.into, "yamnet", "yamnet.onnx")
        os.makedirs(os.path.dirname(installed))
        with open(installed, "w") as f:
            f.write("the model installed before")
        bad = os.path.join(self.into, "yamnet.tflite")
        with open(bad, "w") as f:
            f.write("not a model")
        for source in (bad, os.path.join(self.into, "missing.tflite")):
            run = fetch("--only", "yamnet", "--yamnet", source, "--into", self.into)
            self.assertEqual(run.returncode, 1, source)
            self.assertIn(source, run.stderr)
            with open(installed) as f:
                self.assertEqual(f.read(), "the model installed before")

    @unittest.skipIf(published_tflite() is None, "YAMNet's TensorFlow Lite model is not here")
    def test_the_published_tflite_model_from_a_file_or_folder_becomes_the_classifier_graph(self):
        tflite = published_tflite()
        for source in (tflite, os.path.dirname(tflite)):
            run = fetch("--only", "yamnet", "--yamnet", source, "--into", self.into)
            self.assertEqual(run.returncode, 0, run.stderr)
            model = onnx.load(os.path.join(self.into, "yamnet", "yamnet.onnx"))
            onnx.checker.check_model(model)
            self.assertEqual([i.name for i in model.graph.input], ["waveform"])
            self.assertEqual([o.name for o in model.graph.output], ["scores"])
            dims = [[d.dim_value or d.dim_param for d in v.type.tensor_type.shape.dim]
                    for v in (model.graph.input[0], model.graph.output[0])]
            self.assertEqual(dims, [["N"], ["patches", 521]])
            self.assertEqual(sorted(os.listdir(self.into)), ["yamnet"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
