"""korax.to_volts: codes into volts from a sidecar or from range codes."""

from __future__ import annotations

import json
import time

import numpy as np
import pytest

import korax


def acquire(device: korax.Device, ranges: list[int], frames: int) -> np.ndarray:
    """`frames` frames of inputs 0 and 3 from the reset, with these range codes."""
    device.set_sequence([0x0800, 0x0803])
    device.set_interval(10)
    device.set_ranges(ranges)
    device.initialize_acquisition()
    device.start()
    samples = np.zeros(2 * frames, dtype=np.uint16)
    got = 0
    deadline = time.monotonic() + 10
    while got < samples.size and time.monotonic() < deadline:
        got += device.read_into(samples, start=got)
    device.stop()
    assert got == samples.size
    return samples.reshape(frames, 2)


def test_a_signal_reads_the_same_volts_on_every_range(pci):
    """The virtual device's inputs scale by their range: in volts, one signal on ranges 0 and 1
    is one signal (input 3 swings 16000 codes on range 0, the most that range 1 holds)."""
    wide = acquire(pci, [0] * 8, 2000)
    narrow = acquire(pci, [1, 0, 0, 1, 0, 0, 0, 0], 2000)
    assert np.array_equal(narrow.view(np.int16), 2 * wide.view(np.int16))
    volts = korax.to_volts(wide, ranges=0)
    assert volts.dtype == np.float32 and np.abs(volts).max() > 0.5
    assert np.array_equal(korax.to_volts(narrow, ranges=1), volts)


def test_a_sidecar_gives_each_column_its_volts_per_code(tmp_path):
    sidecar = {"dtype": "int16", "columns": [{"volts_per_code": 10 / 32768},
                                             {"volts_per_code": 1.25 / 32768}]}
    path = tmp_path / "run.json"
    path.write_text(json.dumps(sidecar))
    codes = np.array([[-32768, 16384], [32767, -1]], dtype=np.int16)
    expected = np.array([[-10, 0.625], [10 * 32767 / 32768, -1.25 / 32768]], dtype=np.float32)
    for given in (sidecar, str(path), path):
        assert np.array_equal(korax.to_volts(codes, given), expected)
    assert np.array_equal(korax.to_volts(codes.view(np.uint16), sidecar), expected)


@pytest.mark.parametrize("samples, arguments, message", [
    (np.zeros(3, np.int16), {}, "give either sidecar or ranges"),
    (np.zeros(3, np.float32), {"ranges": 0}, "samples: int16 or uint16 codes, not float32"),
    (np.zeros(3, np.int32), {"ranges": 0}, "samples: int16 or uint16 codes, not int32"),
    (np.zeros((2, 3), np.int16), {"ranges": [0, 1]}, r"ranges: one range code, or one per column \(3\)"),
    (np.zeros(3, np.int16), {"ranges": 4}, "ranges: range codes are 0 to 3"),
    (np.zeros(3, np.int16), {"ranges": 0.5}, "ranges: one range code"),
    (np.zeros(3, np.int16), {"ranges": 0, "full_scale_volts": (10, 5, 2.5)}, "full_scale_volts"),
    (np.zeros((2, 2), np.int16), {"sidecar": {"columns": [{"volts_per_code": None}] * 2}},
     "the device had no range table"),
    (np.zeros((2, 2), np.int16), {"sidecar": {"dtype": "float32", "columns": []}}, "already volts"),
    (np.zeros((2, 3), np.int16), {"sidecar": {"columns": [{"volts_per_code": 1.0}] * 2}},
     "samples: 3 columns, the sidecar 2"),
])
def test_what_is_not_codes_of_known_volts_is_refused(samples, arguments, message):
    with pytest.raises(ValueError, match=message):
        korax.to_volts(samples, **arguments)
