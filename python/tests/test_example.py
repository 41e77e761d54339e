"""The example runs end to end and draws its PNG."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import korax
from conftest import PYTHON_DIRECTORY


def run_example(tmp_path: Path, **variables: str) -> subprocess.CompletedProcess:
    environment = dict(os.environ, PYTHONPATH=str(PYTHON_DIRECTORY), MPLCONFIGDIR=str(tmp_path),
                       KORAX_LIBRARY=str(korax.lib.PATH),
                       KORAX_SIM_PLUGIN=str(korax._locate.locate("plugin")), **variables)
    return subprocess.run([sys.executable, str(PYTHON_DIRECTORY / "examples" / "acquire_plot.py"),
                           "run.png"], cwd=tmp_path, env=environment, capture_output=True,
                          text=True, timeout=120)


def test_acquire_plot(tmp_path: Path):
    done = run_example(tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "20000 frames x 4 inputs, plot run.png\n"
    png = (tmp_path / "run.png").read_bytes()
    assert png.startswith(b"\x89PNG\r\n\x1a\n") and len(png) > 10000


def test_a_device_that_does_not_sample_ends_the_loop(tmp_path: Path):
    done = run_example(tmp_path, KORAX_SIM_SEQUENCER="stalled")
    assert done.returncode != 0
    assert "no sample came for 5 s after 0 samples: the device is not sampling" in done.stderr


UNPLUGGED_RUN = """
import time, numpy, korax
with korax.Device.virtual("pci") as device:
    device.initialize()
    device.set_sequence([0x0800])
    device.set_interval(10)
    device.initialize_acquisition()
    device.start()
    samples = numpy.empty(65536, dtype=numpy.uint16)
    deadline = time.monotonic() + 30
    try:
        while time.monotonic() < deadline:
            available, _ = device.read_available()
            device.read_into(samples, min(available, samples.size))
            time.sleep(0.01)
    except korax.KoraxError as error:
        print(error.status, error.function)
"""


def test_a_device_that_goes_away_raises_its_status(tmp_path: Path):
    environment = dict(os.environ, PYTHONPATH=str(PYTHON_DIRECTORY),
                       KORAX_LIBRARY=str(korax.lib.PATH),
                       KORAX_SIM_PLUGIN=str(korax._locate.locate("plugin")),
                       KORAX_SIM_UNPLUG_AFTER="1500")
    done = subprocess.run([sys.executable, "-c", UNPLUGGED_RUN], cwd=tmp_path, env=environment,
                          capture_output=True, text=True, timeout=60)
    status, function = done.stdout.split()
    assert int(status) != 0 and function.startswith("KORAX_"), done.stdout + done.stderr
