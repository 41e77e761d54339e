"""Checks a long korax acquire recording on the virtual device, a slice of frames at a time (the
file is memory-mapped: a two-hour run at 1 M samples/s is 14 GB): the sidecar is consistent and
every sample is the virtual device's signal at its step, as acquire_check.py checks a short run.

soak_check.py FILE.npy
"""
import json
import os
import sys

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import acquire_check  # noqa: E402

SLICE_FRAMES = 1 << 22


def check(path):
    with open(os.path.splitext(path)[0] + ".json") as file:
        sidecar = json.load(file)
    acquire_check.check_sidecar(sidecar)
    data = numpy.load(path, mmap_mode="r")
    columns = len(sidecar["columns"])
    assert data.ndim == 2 and data.shape == (sidecar["frames"], columns), (data.shape, sidecar["frames"])
    assert data.dtype == numpy.int16, data.dtype
    for first in range(0, data.shape[0], SLICE_FRAMES):
        values = numpy.asarray(data[first:first + SLICE_FRAMES], dtype=numpy.int64)
        frames = numpy.arange(first, first + len(values), dtype=numpy.int64)
        for column, entry in enumerate(sidecar["columns"]):
            raw = acquire_check.triangle(entry["input"], frames * columns + column)
            expected = numpy.clip(raw * (1 << entry["range"]), -32768, 32767)
            wrong = numpy.nonzero(values[:, column] != expected)[0]
            assert wrong.size == 0, (column, first + wrong[:5], values[wrong[:5], column], expected[wrong[:5]])
    print(json.dumps({"frames": int(data.shape[0]), "samples": int(data.size), "end": sidecar["end"],
                      "duration_seconds": sidecar["duration_seconds"]}))


if __name__ == "__main__":
    check(sys.argv[1])
