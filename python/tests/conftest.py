"""Shared fixtures: the package from this source tree, the virtual devices, a Python subprocess."""

from __future__ import annotations

import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

PYTHON_DIRECTORY = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(PYTHON_DIRECTORY))

import korax  # noqa: E402


_open: dict[str, korax.Device] = {}  # the process's virtual devices, kept open between tests


def virtual(kind: str) -> korax.Device:
    """The virtual device of that kind, initialized; opened again when a test closed it. (The
    process's virtual device has the default configuration: a PCI card and a Dravik at firmware
    7.0, 1M FIFO.)"""
    device = _open.get(kind)
    if device is None or device.closed:
        device = _open[kind] = korax.Device.virtual(kind)
        device.initialize()
    return device


@pytest.fixture
def pci() -> korax.Device:
    """The virtual PCI card, initialized."""
    return virtual("pci")


@pytest.fixture
def dravik() -> korax.Device:
    """The virtual Dravik, initialized."""
    return virtual("dravik")


@pytest.fixture(params=["pci", "dravik"])
def device(request: pytest.FixtureRequest) -> korax.Device:
    """Each virtual device in turn, stopped again after the test."""
    chosen = request.getfixturevalue(request.param)
    yield chosen
    chosen.stop()


def run_python(code: str, cwd: Path | None = None, timeout: float = 120,
               environment: dict[str, str] | None = None) -> str:
    """Run `code` in a fresh interpreter (a process of its own: the virtual device's configuration
    is fixed per process) with this package and this process's library, or with `environment` in
    place of those three variables; return its standard output, failing the test with its
    standard error when it fails."""
    if environment is None:
        environment = {"PYTHONPATH": str(PYTHON_DIRECTORY), "KORAX_LIBRARY": str(korax.lib.PATH),
                       "KORAX_SIM_PLUGIN": str(korax._locate.locate("plugin"))}
    chosen = {name: value for name, value in os.environ.items()
              if name not in ("PYTHONPATH", "KORAX_LIBRARY", "KORAX_SIM_PLUGIN")}
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], cwd=cwd,
                          env=dict(chosen, **environment), capture_output=True, text=True,
                          timeout=timeout)
    assert done.returncode == 0, done.stderr
    return done.stdout
