#!/usr/bin/python3
"""Python's cost in the acquisition loop: Device.read_into and Device.read_available against the
same calls made from C, in the same process, on the same library and the same open device.

The device is opened on the copy driver (korax-copy-plugin.so: every read copies from a prepared
block and nothing else happens), so the figures are the library's and the binding's own cost:

- read_into of 64K-sample blocks, time per call from Python and from C and their ratio (goal: at
  most 1.2), in two patterns: the same block every time (the copy stays in the cache, so the
  binding's fixed cost weighs most), and a recording (block after block of a 32 MB array, as a
  program keeping a run in memory reads); and read_into's way through ctypes, taken when its
  compiled call (korax/_fifo.c) is not built;
- read_available (the availability query with the overflow flag): time per call from Python
  beside C's.

Times are the fastest of many short measurements, the two sides taking turns: the machine's
other work only ever adds time. Usage: read_into_bench.py [BUILD_DIRECTORY] [--seconds S]
"""

from __future__ import annotations

import argparse
import ctypes
import os
import sys
import time
from pathlib import Path

import numpy as np

SOURCE = Path(__file__).resolve().parents[2]
BLOCK = 65536
RECORDING_BLOCKS = 256  # 32 MB of samples
GOAL = 1.2


def arguments() -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default=str(SOURCE / "build" / "release"),
                        help="the release build directory (default build/release)")
    parser.add_argument("--seconds", type=float, default=4.0,
                        help="about how long to measure, in total")
    return parser.parse_args()


def load_reference(build: Path) -> ctypes.CDLL:
    reference = ctypes.CDLL(str(build / "bench/python/korax-python-reference.so"))
    reference.korax_bench_set_fifo_size.argtypes = [ctypes.c_void_p, ctypes.c_int32]
    reference.korax_bench_read.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p] + [
        ctypes.c_int32] * 3
    reference.korax_bench_read.restype = ctypes.c_double
    reference.korax_bench_available.argtypes = [ctypes.c_void_p, ctypes.c_int32]
    reference.korax_bench_available.restype = ctypes.c_double
    return reference


class Sides:
    """The measurements of one device: each returns seconds per call."""

    def __init__(self, device, reference: ctypes.CDLL):
        self.device, self.reference = device, reference
        self.block = np.zeros(BLOCK, dtype=np.uint16)
        self.recording = np.zeros(BLOCK * RECORDING_BLOCKS, dtype=np.uint16)
        self.next_block = 0  # where the recording goes on

    def c_read(self, calls: int, buffer: np.ndarray, blocks: int) -> float:
        first = self.next_block if blocks > 1 else 0
        seconds = self.reference.korax_bench_read(self.device.record, BLOCK, buffer.ctypes.data,
                                                  blocks, first, calls)
        if seconds < 0:
            raise RuntimeError("KORAX_ReadFIFO failed")
        self.next_block = (first + calls) % blocks
        return seconds / calls

    def ctypes_block(self, calls: int) -> float:
        """read_into's way through ctypes, which it takes when korax/_fifo.c is not built."""
        read_into, block = self.device._read_into_ctypes, self.block
        start = time.perf_counter()
        for _ in range(calls):
            read_into(block, BLOCK, 0)
        return (time.perf_counter() - start) / calls

    def python_block(self, calls: int) -> float:
        read_into, block = self.device.read_into, self.block
        start = time.perf_counter()
        for _ in range(calls):
            read_into(block, BLOCK)
        return (time.perf_counter() - start) / calls

    def python_recording(self, calls: int) -> float:
        read_into, recording, index = self.device.read_into, self.recording, self.next_block
        start = time.perf_counter()
        for _ in range(calls):
            read_into(recording, BLOCK, index * BLOCK)
            index = (index + 1) % RECORDING_BLOCKS
        elapsed = time.perf_counter() - start
        self.next_block = index
        return elapsed / calls

    def c_available(self, calls: int) -> float:
        seconds = self.reference.korax_bench_available(self.device.record, calls)
        if seconds < 0:
            raise RuntimeError("KORAX_GetFIFOReadAvailableOverflow failed")
        return seconds / calls

    def python_available(self, calls: int) -> float:
        read_available = self.device.read_available
        start = time.perf_counter()
        for _ in range(calls):
            read_available()
        return (time.perf_counter() - start) / calls


def measure(sides: Sides, seconds: float) -> dict[str, float]:
    """The fastest time per call of each measurement, the measurements taking turns until the
    time is up. Each measurement is short (tens of microseconds), so that many of them run
    without the scheduler taking the processor away in the middle."""
    calls, queries = 16, 128
    measurements = {
        "c_block": lambda: sides.c_read(calls, sides.block, 1),
        "python_block": lambda: sides.python_block(calls),
        "ctypes_block": lambda: sides.ctypes_block(calls),
        "c_recording": lambda: sides.c_read(calls, sides.recording, RECORDING_BLOCKS),
        "python_recording": lambda: sides.python_recording(calls),
        "c_available": lambda: sides.c_available(queries),
        "python_available": lambda: sides.python_available(queries),
    }
    best = dict.fromkeys(measurements, float("inf"))
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for name, run in measurements.items():
            best[name] = min(best[name], run())
    return best


def report(kind: str, best: dict[str, float]) -> None:
    for pattern, text in (("block", "the same block"), ("recording", "a recording")):
        python, c = best[f"python_{pattern}"], best[f"c_{pattern}"]
        ratio = python / c
        verdict = "within the goal" if ratio <= GOAL else "above the goal"
        print(f"{kind}: read_into of {BLOCK} samples into {text}: Python {python * 1e6:.2f} us, "
              f"C {c * 1e6:.2f} us per call, ratio {ratio:.3f} ({verdict} of at most {GOAL})")
    print(f"{kind}: read_into through ctypes (without korax/_fifo.c), the same block: "
          f"{best['ctypes_block'] * 1e6:.2f} us per call, ratio "
          f"{best['ctypes_block'] / best['c_block']:.3f}")
    python, c = best["python_available"], best["c_available"]
    print(f"{kind}: read_available: Python {python * 1e9:.0f} ns, C {c * 1e9:.0f} ns per call "
          f"(Python adds {(python - c) * 1e9:.0f} ns)")


def main() -> int:
    options = arguments()
    build = Path(options.build).resolve()
    os.environ["KORAX_DRIVER_PLUGIN"] = str(build / "bench/python/korax-copy-plugin.so")
    os.environ.setdefault("KORAX_LIBRARY", str(build / "libkorax.so"))
    sys.path.insert(0, str(SOURCE / "python"))
    import korax

    reference = load_reference(build)
    print(f"library {korax.lib.PATH}\ndriver  {os.environ['KORAX_DRIVER_PLUGIN']} (copies only)")
    compiled = korax.device._read_compiled is not None
    print("read_into: " + ("compiled (korax/_fifo.c)" if compiled else
                           "through ctypes (korax/_fifo.c is not built)"))
    for kind, selector in (("PCI card", korax.pci(0)), ("Dravik 6.0", korax.dravik(0))):
        with korax.Device(selector) as device:
            reference.korax_bench_set_fifo_size(device.record, 1 << 20)
            report(kind, measure(Sides(device, reference), options.seconds / 2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
