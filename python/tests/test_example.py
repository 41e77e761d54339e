"""The example runs end to end and draws its PNG."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import korax
from conftest import PYTHON_DIRECTORY


def test_acquire_plot(tmp_path: Path):
    environment = dict(os.environ, PYTHONPATH=str(PYTHON_DIRECTORY), MPLCONFIGDIR=str(tmp_path),
                       KORAX_LIBRARY=str(korax.lib.PATH),
                       KORAX_SIM_PLUGIN=str(korax._locate.locate("plugin")))
    done = subprocess.run([sys.executable, str(PYTHON_DIRECTORY / "examples" / "acquire_plot.py"),
                           "run.png"], cwd=tmp_path, env=environment, capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "20000 frames x 4 inputs, plot run.png\n"
    png = (tmp_path / "run.png").read_bytes()
    assert png.startswith(b"\x89PNG\r\n\x1a\n") and len(png) > 10000
