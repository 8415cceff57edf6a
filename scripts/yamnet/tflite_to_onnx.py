#!/usr/bin/python3
"""Converts YAMNet's published TensorFlow Lite classification model into "yamnet.onnx", the graph
the content classification reads (input "waveform" {N} at 16 kHz, output "scores" {patches, 521}).
Needs only Debian's python3-numpy and python3-onnx.

Usage: tflite_to_onnx.py MODEL.tflite OUTPUT.onnx
The output file is replaced only once the new graph is complete.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import onnx  # noqa: E402

import convert  # noqa: E402
import tflite_model  # noqa: E402


def main(argv):
    if len(argv) != 3 or argv[1] in ("-h", "--help"):
        print(__doc__.strip(), file=sys.stderr if len(argv) != 2 else sys.stdout)
        return 0 if len(argv) == 2 else 2
    source, target = argv[1], argv[2]
    try:
        model = tflite_model.load(source)
        graph, frontend = convert.convert(model)
    except OSError as error:
        print(f"tflite_to_onnx: cannot read '{source}': {error.strerror}", file=sys.stderr)
        return 1
    except (tflite_model.ModelError, struct.error, ValueError, IndexError, KeyError) as error:
        print(f"tflite_to_onnx: '{source}' is not a YAMNet TensorFlow Lite model this converter knows: {error}",
              file=sys.stderr)
        return 1
    partial = target + ".partial"
    onnx.save(graph, partial)
    os.replace(partial, target)
    print(f"tflite_to_onnx: wrote {target} (patches of {frontend.patch_samples} samples every "
          f"{frontend.patch_hop}, {model.tensors[model.outputs[0]].shape[-1]} classes)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
