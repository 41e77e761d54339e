"""Checks of korax acquire's files against what the virtual device produces.

acquire_check.py samples FILE.npy|FILE.h5|FILE.hdf5|FILE.csv [--frames N] [--loop-back PERIOD AMPLITUDE]
acquire_check.py plot FILE.png|FILE.svg

The format follows the extension in any case. The samples: the sidecar is consistent (check_sidecar), the shape and columns agree with it
(and in HDF5 the dataset's layout and attributes, check_hdf5), and every sample is the virtual
device's signal at its step: input c carries a triangle of 37 * (c + 1) phase units (of 65,536)
per step swinging +-4000 * (c + 1) codes, times 2^range, clipped to 16 bits; step s of the run is
column s % columns of frame s // columns. With --loop-back, column 0 samples the DAC that it
drives: the sine the tool writes.
"""
import json
import math
import os
import re
import struct
import sys
import xml.etree.ElementTree

import numpy


def triangle(channel, positions):
    phase = (positions * (37 * (channel + 1))) & 0xFFFF
    tri = numpy.where(phase < 0x8000, phase, 0xFFFF - phase) - 0x4000
    # C's division truncates toward zero.
    product = tri * 4000 * (channel + 1)
    return numpy.sign(product) * (numpy.abs(product) // 16384)


def expected_column(sidecar, column, frames, loop_back):
    columns = len(sidecar["columns"])
    entry = sidecar["columns"][column]
    positions = numpy.arange(frames, dtype=numpy.int64) * columns + column
    if loop_back is not None and "output" in entry:
        period, amplitude = loop_back
        phase = (numpy.arange(frames) % period) / period
        raw = numpy.array([int(round(amplitude * math.sin(2 * math.pi * p))) for p in phase])
    else:
        raw = triangle(entry["input"], positions)
    return numpy.clip(raw * (1 << entry["range"]), -32768, 32767)


def check_sidecar(sidecar):
    """What every sidecar holds whatever the run: the timing follows from the interval, the
    columns and the range table's unit (nulls without a table), each column's volts per code from
    its range's full scale, the sequence is the columns' instructions, the times are UTC in order,
    the run lasted at least its frames' time, and the versions read major.minor."""
    columns = sidecar["columns"]
    timing = sidecar["timing"]
    table = sidecar["range_table"]
    if table is None:
        assert all(value is None for value in timing.values()), timing
        assert all(c["volts_per_code"] is None for c in columns) and sidecar["units"] == "codes"
        assert "no range table" in sidecar["units_note"], sidecar
        return check_common(sidecar, 0)
    for c in columns:
        assert c["volts_per_code"] == table["full_scale_volts"][c["range"]] / 32768, c
    unit = table["interval_unit_seconds"]
    assert timing["interval_unit_seconds"] == unit, timing
    frame = unit * sidecar["interval"] * len(columns)
    assert math.isclose(timing["step_seconds"], unit * sidecar["interval"]), timing
    assert math.isclose(timing["frame_period_seconds"], frame), timing
    assert math.isclose(timing["sample_rate_hz"], 1 / frame), timing
    check_common(sidecar, frame)


def check_common(sidecar, frame):
    columns = sidecar["columns"]
    assert sidecar["sequence"] == [c["instruction"] for c in columns], sidecar["sequence"]
    assert sidecar["trigger"] in ("internal", "external")
    for key in ("start_time", "end_time"):
        assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", sidecar[key]), sidecar[key]
    assert sidecar["start_time"] <= sidecar["end_time"], (sidecar["start_time"], sidecar["end_time"])
    assert sidecar["duration_seconds"] >= 0.9 * sidecar["frames"] * frame, sidecar["duration_seconds"]
    versions = sidecar["versions"]
    for key in ("library", "tool"):
        assert re.fullmatch(r"\d+\.\d+(\.\d+)?", versions[key]), versions
    assert (versions["firmware"] is None) == (sidecar["device"]["type"] == "PCI card"), versions
    assert isinstance(sidecar["clipping"], bool) and sidecar["clipping_per_column"] is None
    assert sidecar["dtype_encoding"] == {
        "int16": "the device's int16 codes",
        "uint16": "the int16 code's bits, reinterpreted",
        "float32": "volts: the int16 code times its column's volts_per_code"}[sidecar["dtype"]]
    assert sidecar["units"] == ("volts" if sidecar["dtype"] == "float32" else "codes"), sidecar


def expected_attributes(value, name=""):
    """The HDF5 attributes that the sidecar's fields give, {name: value}: objects flattened with
    dotted names, an array of objects as one array per member (NaN or "" where an object lacks
    it), null and empty values left out."""
    prefix = name + "." if name else ""
    if value is None or value == [] or value == {}:
        return {}
    if isinstance(value, dict):
        return {k: v for key, member in value.items()
                for k, v in expected_attributes(member, prefix + key).items()}
    if isinstance(value, list) and all(isinstance(e, dict) for e in value):
        members = dict.fromkeys(key for element in value for key in element)
        return {k: v for member in members
                for k, v in expected_attributes([e.get(member) for e in value], prefix + member).items()}
    if isinstance(value, list) and None in value:
        missing = "" if any(isinstance(e, str) for e in value) else math.nan
        return {name: [missing if e is None else e for e in value]}
    return {name: value}


def same_attribute(actual, expected):
    """h5py gives an integer as numpy.int64, a number as numpy.float64, a bool as numpy.bool_, a
    string as str, and an array as a numpy array of those (of str objects, for strings)."""
    if isinstance(expected, list):
        if all(type(e) is int for e in expected) and getattr(actual, "dtype", None) != float:
            kind = "i"
        elif all(type(e) in (int, float) for e in expected):
            kind = "f"
        else:
            kind = {bool: "b", str: "O"}[type(expected[0])]
        return (isinstance(actual, numpy.ndarray) and actual.dtype.kind == kind
                and len(actual) == len(expected)
                and all(type(a) is str for a in actual if kind == "O")
                and all(a == e or (kind == "f" and math.isnan(a) and math.isnan(e))
                        for a, e in zip(actual, expected)))
    types = {bool: numpy.bool_, int: numpy.int64, float: numpy.float64, str: str}
    # The sidecar's text writes a whole number without a fraction (250000): JSON reads it as int.
    whole = type(expected) is int and type(actual) is numpy.float64
    return (type(actual) is types[type(expected)] or whole) and actual == expected


def check_hdf5(path, sidecar_path, columns):
    """The dataset samples: 16-bit little-endian of the sidecar's dtype, extendible in frames,
    chunked by about 64K samples of whole frames, shuffled and deflated. Its attributes: every
    sidecar field with its value, nothing else, and the sidecar's whole text."""
    import h5py
    with open(sidecar_path) as file:
        text = file.read()
    sidecar = json.loads(text)
    with h5py.File(path, "r") as file:
        assert list(file) == ["samples"], list(file)
        data = file["samples"]
        assert data.dtype == numpy.dtype("<" + {"int16": "i2", "uint16": "u2", "float32": "f4"}[sidecar["dtype"]]), data.dtype
        assert data.maxshape == (None, columns), data.maxshape
        assert data.chunks == (max(1, 65536 // columns), columns), data.chunks
        assert data.compression == "gzip" and data.shuffle, (data.compression, data.shuffle)
        attributes = dict(data.attrs)
    assert attributes.pop("sidecar_json") == text
    expected = expected_attributes(sidecar)
    assert set(attributes) == set(expected), set(attributes) ^ set(expected)
    for name, value in expected.items():
        assert same_attribute(attributes[name], value), (name, attributes[name], value)
    # Integers stay integers, whatever the text lets a whole number be.
    for name in ("frames", "interval", "device.fifo_size", "columns.input"):
        assert numpy.asarray(attributes[name]).dtype == numpy.int64, (name, attributes[name])


def load(path, sidecar):
    """The samples as codes (volts divided back by their column's volts per code), after checking
    a CSV file's time column against the frame period."""
    if path.lower().endswith(".csv"):
        with open(path) as file:
            header = file.readline().strip().split(",")
        data = numpy.loadtxt(path, delimiter=",", skiprows=1, dtype=numpy.float64, ndmin=2)
        if header[0] == "time_s":
            period = sidecar["timing"]["frame_period_seconds"]
            assert numpy.allclose(data[:, 0], numpy.arange(len(data)) * period, rtol=1e-11), data[:3]
            data = data[:, 1:]
        assert header[-data.shape[1]:] == ["input%d" % c["input"] for c in sidecar["columns"]]
    elif path.lower().endswith((".h5", ".hdf5")):
        import h5py
        with h5py.File(path, "r") as file:
            data = file["samples"][()]
    else:
        data = numpy.load(path)
    if sidecar["dtype"] != "float32":
        return data, data.astype(numpy.int64)
    scale = numpy.array([c["volts_per_code"] for c in sidecar["columns"]])
    codes = numpy.round(data / scale).astype(numpy.int64)
    # Volts are the codes times their scale, to float32's precision.
    assert numpy.array_equal(data.astype(numpy.float32), (codes * scale).astype(numpy.float32))
    return data, codes


def check_samples(path, frames, loop_back):
    sidecar_path = os.path.splitext(path)[0] + ".json"
    with open(sidecar_path) as file:
        sidecar = json.load(file)
    check_sidecar(sidecar)
    data, values = load(path, sidecar)
    columns = len(sidecar["columns"])
    if path.lower().endswith((".h5", ".hdf5")):
        check_hdf5(path, sidecar_path, columns)
    assert data.ndim == 2 and data.shape[1] == columns, data.shape
    assert data.shape[0] == sidecar["frames"], (data.shape, sidecar["frames"])
    if frames is not None:
        assert data.shape[0] == frames, (data.shape, frames)
    if not path.lower().endswith(".csv"):
        assert data.dtype == numpy.dtype(sidecar["dtype"]), data.dtype
    if sidecar["dtype"] == "uint16":
        values = numpy.where(values >= 0x8000, values - 0x10000, values)
    for column in range(columns):
        expected = expected_column(sidecar, column, data.shape[0], loop_back)
        wrong = numpy.nonzero(values[:, column] != expected)[0]
        assert wrong.size == 0, (column, wrong[:5], values[wrong[:5], column], expected[wrong[:5]])
    print(json.dumps({"frames": int(data.shape[0]), "end": sidecar["end"],
                      "overflow_sample": sidecar.get("overflow_sample")}))


def check_plot(path):
    with open(path, "rb") as file:
        content = file.read()
    if path.lower().endswith(".svg"):
        root = xml.etree.ElementTree.fromstring(content)
        assert root.tag.endswith("svg"), root.tag
        return
    assert content[:8] == b"\x89PNG\r\n\x1a\n", content[:8]
    width, height = struct.unpack(">II", content[16:24])
    assert content[12:16] == b"IHDR" and width == 1200 and height > 100, (width, height)
    assert content[-8:-4] == b"IEND"


def main(arguments):
    if arguments[0] == "plot":
        check_plot(arguments[1])
        return
    frames = None
    loop_back = None
    rest = arguments[2:]
    while rest:
        if rest[0] == "--frames":
            frames, rest = int(rest[1]), rest[2:]
        elif rest[0] == "--loop-back":
            loop_back, rest = (int(rest[1]), int(rest[2])), rest[3:]
        else:
            raise SystemExit("unknown argument " + rest[0])
    check_samples(arguments[1], frames, loop_back)


if __name__ == "__main__":
    main(sys.argv[1:])
