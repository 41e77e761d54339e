#!/usr/bin/python3
"""A short acquisition on the virtual device, plotted to a PNG.

Samples analog inputs 0 to 3 of the virtual PCI card (inputs 2 and 3 in range 1) for 20,000
frames, one sequencer step every 10 microseconds, reading the FIFO in blocks straight into one
NumPy array, and plots the first 2,000 frames of the four traces with matplotlib.

    PYTHONPATH=python python3 python/examples/acquire_plot.py [acquisition.png]
"""

from __future__ import annotations

import sys
import time

import matplotlib

matplotlib.use("Agg")  # files only, no display needed
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import korax  # noqa: E402

INPUTS = [0, 1, 2, 3]
RANGES = [0, 0, 1, 1, 0, 0, 0, 0]
FRAMES = 20000
SHOWN = 2000  # frames plotted: a few periods of each input's triangle
INTERVAL = 10  # microseconds per step on the virtual device
BLOCK = 65536
STALL_SECONDS = 5  # no sample for this long: the device is not sampling


def acquire(device: korax.Device) -> np.ndarray:
    """Run the sequence until FRAMES frames are read; return them as (FRAMES, inputs) int16."""
    device.set_ranges(RANGES)
    device.set_sequence([0x0800 + i for i in INPUTS])  # one step per input: sample it
    device.set_interval(INTERVAL)
    device.initialize_acquisition()
    device.start()
    samples = np.empty(FRAMES * len(INPUTS), dtype=np.uint16)
    read = 0
    last_sample = time.monotonic()
    try:
        while read < samples.size:
            available, overflow = device.read_available()
            if overflow:
                raise korax.KoraxError(korax.lib.KORAX_GetStatusOverflow())
            count = min(available, samples.size - read, BLOCK)
            if count == 0:
                if time.monotonic() - last_sample > STALL_SECONDS:
                    raise RuntimeError(f"no sample came for {STALL_SECONDS} s after {read} "
                                       "samples: the device is not sampling")
                time.sleep(0.005)
                continue
            read += device.read_into(samples, count, start=read)
            last_sample = time.monotonic()
    finally:
        device.stop()
    return samples.view(np.int16).reshape(FRAMES, len(INPUTS))


def plot(frames: np.ndarray, file: str) -> None:
    shown = frames[:SHOWN]
    milliseconds = np.arange(len(shown)) * INTERVAL * len(INPUTS) * 1e-3
    figure, axes = plt.subplots(figsize=(10, 5))
    for column, number in enumerate(INPUTS):
        axes.plot(milliseconds, shown[:, column], linewidth=0.8,
                  label=f"input {number} (range {RANGES[number]})")
    axes.set_xlabel("time (ms)")
    axes.set_ylabel("code")
    axes.set_title(f"KORAX virtual PCI card: the first {len(shown)} of {len(frames)} frames")
    axes.legend(loc="upper right")
    figure.tight_layout()
    figure.savefig(file, dpi=100)


def main() -> int:
    file = sys.argv[1] if len(sys.argv) > 1 else "acquisition.png"
    with korax.Device.virtual("pci") as device:
        device.initialize()
        frames = acquire(device)
    plot(frames, file)
    print(f"{frames.shape[0]} frames x {frames.shape[1]} inputs, plot {file}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
