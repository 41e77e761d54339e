"""The package as pip installs it, beside a library installed under the same prefix."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys

import korax
from conftest import PYTHON_DIRECTORY, run_python


def test_pip_installs_a_package_that_finds_the_installed_library(tmp_path):
    # A copy of python/, so that the build leaves nothing in the source tree.
    source = tmp_path / "source"
    shutil.copytree(PYTHON_DIRECTORY, source,
                    ignore=shutil.ignore_patterns("tests", "examples", "__pycache__", "build",
                                                  "*.egg-info"))
    prefix = tmp_path / "prefix"
    subprocess.run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-deps",
                    "--no-index", "--no-cache-dir", "--prefix", str(prefix), str(source)],
                   check=True, capture_output=True, text=True, timeout=300)
    site = next(prefix.rglob("korax/__init__.py")).parent.parent
    # The library and the plug-in where cmake --install --prefix puts them.
    (prefix / "lib" / "korax").mkdir(parents=True)
    library = shutil.copy(korax.lib.PATH, prefix / "lib" / "libkorax.so")
    plugin = shutil.copy(korax._locate.locate("plugin"), prefix / "lib" / "korax")
    output = run_python("""
        import importlib.metadata, korax
        print(korax.lib.PATH)
        print(korax._locate.locate("plugin"))
        print(korax.__file__)
        print(importlib.metadata.version("korax"))
        print(korax.device._read_compiled is not None)
        with korax.Device.virtual("pci") as device:
            print(device.info().serial_number)
    """, cwd=tmp_path, environment={"PYTHONPATH": str(site)})
    found_library, found_plugin, package, version, compiled, serial = output.splitlines()
    assert (found_library, found_plugin) == (str(library), str(plugin))
    assert package.startswith(str(site))
    project = (PYTHON_DIRECTORY.parent / "CMakeLists.txt").read_text()
    assert version == re.search(r"project\(korax VERSION ([\d.]+)", project).group(1)
    if os.environ.get("KORAX_EXPECT_COMPILED_READ"):
        assert compiled == "True"
    assert serial == "10000"
