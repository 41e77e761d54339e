#!/usr/bin/python3
"""Python's cost in the acquisition loop: Device.read_into and Device.read_available against the
same calls made from C, in the same process, on the same library and the same open device.

The device is opened on the copy driver (korax-copy-plugin.so: every read copies from a prepared
block and nothing else happens), so the figures are the library's and the binding's own cost:

- read_into of 64K-sample blocks: time per call from Python and from C, and their ratio
  (goal: at most 1.2);
- read_available (the availability query with the overflow flag): time per call from Python
  beside C's.

Times are the fastest of several rounds, the two sides taking turns: the machine's other work
only ever adds time. Usage: read_into_bench.py [BUILD_DIRECTORY] [--seconds S]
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
GOAL = 1.2


def arguments() -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default=str(SOURCE / "build" / "release"),
                        help="the release build directory (default build/release)")
    parser.add_argument("--seconds", type=float, default=2.0,
                        help="about how long to measure, in total")
    return parser.parse_args()


def fastest(measure, rounds: int) -> float:
    return min(measure() for _ in range(rounds))


def main() -> int:
    options = arguments()
    build = Path(options.build).resolve()
    os.environ["KORAX_DRIVER_PLUGIN"] = str(build / "bench/python/korax-copy-plugin.so")
    os.environ.setdefault("KORAX_LIBRARY", str(build / "libkorax.so"))
    sys.path.insert(0, str(SOURCE / "python"))
    import korax

    reference = ctypes.CDLL(str(build / "bench/python/korax-python-reference.so"))
    reference.korax_bench_set_fifo_size.argtypes = [ctypes.c_void_p, ctypes.c_int32]
    reference.korax_bench_read.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p,
                                           ctypes.c_int32]
    reference.korax_bench_read.restype = ctypes.c_double
    reference.korax_bench_available.argtypes = [ctypes.c_void_p, ctypes.c_int32]
    reference.korax_bench_available.restype = ctypes.c_double

    print(f"library {korax.lib.PATH}\ndriver  {os.environ['KORAX_DRIVER_PLUGIN']} (copies only)")
    rounds = 40
    budget = options.seconds / 10 / rounds  # two kinds, five measurements each
    for kind, selector in (("PCI card", korax.pci(0)), ("Dravik 6.0", korax.dravik(0))):
        with korax.Device(selector) as device:
            reference.korax_bench_set_fifo_size(device.record, 1 << 20)
            block = np.zeros(BLOCK, dtype=np.uint16)
            address = block.ctypes.data
            read_into, read_available = device.read_into, device.read_available

            def python_read(calls: int) -> float:
                start = time.perf_counter()
                for _ in range(calls):
                    read_into(block, BLOCK)
                return (time.perf_counter() - start) / calls

            def c_read(calls: int) -> float:
                seconds = reference.korax_bench_read(device.record, BLOCK, address, calls)
                if seconds < 0:
                    raise RuntimeError("KORAX_ReadFIFO failed")
                return seconds / calls

            def c_read_each(calls: int) -> float:  # one C call per turn of a Python loop
                read = reference.korax_bench_read
                start = time.perf_counter()
                for _ in range(calls):
                    read(device.record, BLOCK, address, 1)
                return (time.perf_counter() - start) / calls

            def python_available(calls: int) -> float:
                start = time.perf_counter()
                for _ in range(calls):
                    read_available()
                return (time.perf_counter() - start) / calls

            def c_available(calls: int) -> float:
                seconds = reference.korax_bench_available(device.record, calls)
                if seconds < 0:
                    raise RuntimeError("KORAX_GetFIFOReadAvailableOverflow failed")
                return seconds / calls

            read_calls = max(10, int(budget / max(c_read(20), 1e-7)))
            query_calls = max(100, int(budget / max(python_available(200), 1e-8)))
            c_block = py_block = c_each = c_query = py_query = float("inf")
            for _ in range(rounds):  # the two sides take turns
                c_block = min(c_block, c_read(read_calls))
                py_block = min(py_block, python_read(read_calls))
                c_each = min(c_each, c_read_each(read_calls))
                c_query = min(c_query, c_available(query_calls))
                py_query = min(py_query, python_available(query_calls))
            ratio = py_block / c_block
            verdict = "within the goal" if ratio <= GOAL else "ABOVE THE GOAL"
            print(f"{kind}: read_into of {BLOCK} samples: Python {py_block * 1e6:.2f} us, "
                  f"C {c_block * 1e6:.2f} us per call: ratio {ratio:.3f} (goal at most {GOAL}: "
                  f"{verdict})")
            print(f"{kind}: the C loop's read called once per turn of a Python loop: "
                  f"{c_each * 1e6:.2f} us per call (ratio {c_each / c_block:.3f}: the cost of "
                  "leaving the library between reads, with no binding in the way)")
            print(f"{kind}: read_available: Python {py_query * 1e9:.0f} ns, "
                  f"C {c_query * 1e9:.0f} ns per call (Python adds "
                  f"{(py_query - c_query) * 1e9:.0f} ns)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
