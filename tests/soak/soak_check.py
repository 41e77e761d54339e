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

# The signal's phase is a step position modulo 65,536, so the expected samples repeat every 65,536
# frames: a slice of a whole number of such periods is compared with one expected slice.
SLICE_FRAMES = 1 << 22


def expected_slice(sidecar, frames):
    columns = len(sidecar["columns"])
    block = numpy.empty((frames, columns), dtype=numpy.int16)
    for column in range(columns):
        block[:, column] = acquire_check.expected_column(sidecar, column, frames, None)
    return block


def check(path):
    with open(os.path.splitext(path)[0] + ".json") as file:
        sidecar = json.load(file)
    acquire_check.check_sidecar(sidecar)
    data = numpy.load(path, mmap_mode="r")
    columns = len(sidecar["columns"])
    assert data.ndim == 2 and data.shape == (sidecar["frames"], columns), (data.shape, sidecar["frames"])
    assert data.dtype == numpy.int16, data.dtype
    expected = expected_slice(sidecar, SLICE_FRAMES)
    for first in range(0, data.shape[0], SLICE_FRAMES):
        values = data[first:first + SLICE_FRAMES]
        wrong = numpy.nonzero(values != expected[:len(values)])
        if wrong[0].size:
            at = (wrong[0][:5], wrong[1][:5])
            raise AssertionError({"frames": first + at[0], "columns": at[1], "read": values[at],
                                  "expected": expected[at]})
    print(json.dumps({"frames": int(data.shape[0]), "samples": int(data.size), "end": sidecar["end"],
                      "duration_seconds": sidecar["duration_seconds"]}))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: soak_check.py FILE.npy (the sidecar FILE.json beside it)")
    check(sys.argv[1])
