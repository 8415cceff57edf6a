"""Reads the parts of a TensorFlow Lite model file that the YAMNet converter needs: tensors with
their shapes, types, constant data and quantization, and the operators of the first subgraph
with their options. The file is a FlatBuffer; only the tables and fields used here are decoded.
"""
import struct

import numpy as np


class ModelError(Exception):
    """The file is not a model this converter understands."""


class Table:
    """One FlatBuffer table: fields are looked up through its vtable by index."""

    def __init__(self, data, position):
        self.data, self.position = data, position
        self.vtable = position - self._i32(position)
        self.vtable_size = self._u16(self.vtable)

    def _u16(self, at):
        return struct.unpack_from("<H", self.data, at)[0]

    def _u32(self, at):
        return struct.unpack_from("<I", self.data, at)[0]

    def _i32(self, at):
        return struct.unpack_from("<i", self.data, at)[0]

    def _field(self, index):
        entry = 4 + 2 * index
        return self._u16(self.vtable + entry) if entry < self.vtable_size else 0

    def scalar(self, index, fmt, default=0):
        offset = self._field(index)
        return struct.unpack_from("<" + fmt, self.data, self.position + offset)[0] if offset else default

    def _target(self, index):
        offset = self._field(index)
        if not offset:
            return None
        at = self.position + offset
        return at + self._u32(at)

    def table(self, index):
        at = self._target(index)
        return Table(self.data, at) if at is not None else None

    def _vector(self, index):
        at = self._target(index)
        return (0, 0) if at is None else (self._u32(at), at + 4)

    def tables(self, index):
        count, start = self._vector(index)
        return [Table(self.data, start + 4 * i + self._u32(start + 4 * i)) for i in range(count)]

    def array(self, index, dtype):
        count, start = self._vector(index)
        return np.frombuffer(self.data, dtype, count, start) if count else np.zeros(0, dtype)

    def string(self, index):
        count, start = self._vector(index)
        return bytes(self.data[start:start + count]).decode("utf-8", "replace")


# Tensor element types of the schema that can appear here.
TENSOR_TYPES = {0: np.float32, 2: np.int32, 3: np.uint8, 4: np.int64, 9: np.int8, 10: np.float64}

# Builtin operator codes of the schema, by name.
OPS = {0: "ADD", 3: "CONV_2D", 4: "DEPTHWISE_CONV_2D", 6: "DEQUANTIZE", 9: "FULLY_CONNECTED", 14: "LOGISTIC",
       18: "MUL", 22: "RESHAPE", 34: "PAD", 36: "GATHER", 40: "MEAN", 45: "STRIDED_SLICE", 65: "SLICE",
       73: "LOG", 75: "SQRT"}

# Field layouts of the option tables of those operators: (name, struct format) per field index.
OPTIONS = {
    "ADD": [("activation", "b")],
    "MUL": [("activation", "b")],
    "CONV_2D": [("padding", "b"), ("stride_w", "i"), ("stride_h", "i"), ("activation", "b"),
                ("dilation_w", "i"), ("dilation_h", "i")],
    "DEPTHWISE_CONV_2D": [("padding", "b"), ("stride_w", "i"), ("stride_h", "i"), ("depth_multiplier", "i"),
                          ("activation", "b"), ("dilation_w", "i"), ("dilation_h", "i")],
    "FULLY_CONNECTED": [("activation", "b"), ("weights_format", "b"), ("keep_num_dims", "?"),
                        ("asymmetric_quantize_inputs", "?")],
    "GATHER": [("axis", "i"), ("batch_dims", "i")],
    "MEAN": [("keep_dims", "?")],
    "STRIDED_SLICE": [("begin_mask", "i"), ("end_mask", "i"), ("ellipsis_mask", "i"), ("new_axis_mask", "i"),
                      ("shrink_axis_mask", "i"), ("offset", "?")],
}
OPTION_DEFAULTS = {"stride_w": 1, "stride_h": 1, "dilation_w": 1, "dilation_h": 1, "depth_multiplier": 1}


class Tensor:
    def __init__(self, index, name, shape, dtype, data, scale, zero_point, quantized_dimension):
        self.index, self.name, self.shape, self.dtype = index, name, shape, dtype
        self.data = data  # the constant's values in its stored type, or None for an activation
        self.scale, self.zero_point, self.quantized_dimension = scale, zero_point, quantized_dimension

    @property
    def quantized(self):
        return self.scale is not None and self.dtype in (np.int8, np.uint8)

    def values(self):
        """The constant as float32, dequantized when it is stored as integers with a scale."""
        if self.data is None:
            raise ModelError(f"tensor '{self.name}' holds no constant")
        if not self.quantized:
            return self.data.astype(np.float32) if self.dtype != np.int32 else self.data
        shape = [1] * len(self.shape)
        if len(self.scale) > 1:
            shape[self.quantized_dimension] = len(self.scale)
        scale = np.asarray(self.scale, np.float32).reshape(shape)
        zero = np.asarray(self.zero_point, np.float32).reshape(shape) if len(self.zero_point) else 0.0
        return ((self.data.astype(np.float32) - zero) * scale).astype(np.float32)


class Operator:
    def __init__(self, kind, inputs, outputs, options):
        self.kind, self.inputs, self.outputs, self.options = kind, inputs, outputs, options


class Model:
    """The first subgraph of a model file: tensors, operators, inputs and outputs."""

    def __init__(self, data):
        if len(data) < 8 or data[4:8] != b"TFL3":
            raise ModelError("not a TensorFlow Lite model (no TFL3 identifier)")
        root = Table(data, struct.unpack_from("<I", data, 0)[0])
        codes = [max(c.scalar(0, "b"), c.scalar(3, "i")) for c in root.tables(1)]
        subgraphs = root.tables(2)
        if not subgraphs:
            raise ModelError("the model has no subgraph")
        buffers = root.tables(4)
        graph = subgraphs[0]
        self.tensors = [self._tensor(i, t, buffers) for i, t in enumerate(graph.tables(0))]
        self.inputs = [int(i) for i in graph.array(1, "<i4")]
        self.outputs = [int(i) for i in graph.array(2, "<i4")]
        self.operators = [self._operator(op, codes) for op in graph.tables(3)]

    @staticmethod
    def _tensor(index, table, buffers):
        type_code = table.scalar(1, "b")
        if type_code not in TENSOR_TYPES:
            raise ModelError(f"tensor type {type_code} is not supported")
        dtype = np.dtype(TENSOR_TYPES[type_code]).newbyteorder("<")
        shape = [int(d) for d in table.array(0, "<i4")]
        raw = buffers[table.scalar(2, "I")].array(0, np.uint8)
        data = None
        if len(raw):
            data = np.frombuffer(raw.tobytes(), dtype).reshape(shape)
        scale = zero_point = None
        quantized_dimension = 0
        quantization = table.table(4)
        if quantization is not None and len(quantization.array(2, "<f4")):
            scale = quantization.array(2, "<f4")
            zero_point = quantization.array(3, "<i8")
            quantized_dimension = quantization.scalar(6, "i")
        return Tensor(index, table.string(3), shape, dtype.type, data, scale, zero_point, quantized_dimension)

    @staticmethod
    def _operator(table, codes):
        code = codes[table.scalar(0, "I")]
        kind = OPS.get(code)
        if kind is None:
            raise ModelError(f"operator code {code} is not supported")
        options = {}
        fields = OPTIONS.get(kind)
        options_table = table.table(4)
        if fields:
            for index, (name, fmt) in enumerate(fields):
                default = OPTION_DEFAULTS.get(name, 0)
                options[name] = options_table.scalar(index, fmt, default) if options_table else default
        return Operator(kind, [int(i) for i in table.array(1, "<i4")], [int(i) for i in table.array(2, "<i4")],
                        options)

    def producer(self, tensor_index):
        for op in self.operators:
            if tensor_index in op.outputs:
                return op
        return None


def load(path):
    with open(path, "rb") as f:
        return Model(f.read())
