"""The package's one compiled module, korax/_fifo.c (read_into's call; the rest is in
pyproject.toml). Optional: without a compiler or the Python headers the package installs without
it, and read_into goes through ctypes."""

from setuptools import Extension, setup

setup(ext_modules=[Extension("korax._fifo", ["korax/_fifo.c"], optional=True)])
