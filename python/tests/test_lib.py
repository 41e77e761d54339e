"""korax.lib against what the shared library exports and what the header declares."""

from __future__ import annotations

import ctypes
import fnmatch
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from korax import lib

SOURCE = Path(__file__).resolve().parents[2]


def declarations() -> dict[str, int]:
    """Every function korax.h declares, with its number of parameters."""
    header = (SOURCE / "include" / "korax.h").read_text()
    found = {}
    for match in re.finditer(r"\nKORAX_API[^;(]*?[ *](\w+)\(([^)]*)\)", header):
        parameters = " ".join(match.group(2).split())
        found[match.group(1)] = 0 if parameters in ("", "void") else parameters.count(",") + 1
    return found


def exported() -> set[str]:
    nm = shutil.which("nm")
    if nm is None:
        pytest.fail("nm (binutils) is needed to list the library's exports")
    listing = subprocess.run([nm, "-D", "--defined-only", str(lib.PATH)], capture_output=True,
                             text=True, check=True).stdout
    names = {line.split()[-1] for line in listing.splitlines() if len(line.split()) == 3}
    return names - {"_init", "_fini", "_edata", "_end", "__bss_start"}


def export_patterns() -> list[str]:
    """The global patterns of cmake/exports.map."""
    text = (SOURCE / "cmake" / "exports.map").read_text()
    global_part = text.split("global:")[1].split("local:")[0]
    return [entry.strip() for entry in global_part.split(";") if entry.strip()]


def test_functions_are_the_exports_and_the_declarations():
    assert sorted(lib.FUNCTIONS) == sorted(exported())
    assert sorted(lib.FUNCTIONS) == sorted(declarations())


def test_every_function_falls_under_the_export_map():
    patterns = export_patterns()
    outside = [name for name in lib.FUNCTIONS
               if not any(fnmatch.fnmatchcase(name, pattern) for pattern in patterns)]
    assert outside == []


def test_argument_counts_follow_the_header():
    counts = {name: len(getattr(lib, name).argtypes) for name in lib.FUNCTIONS}
    assert counts == declarations()


@pytest.mark.parametrize("structure, size", [(lib.VersionRecord, 168), (lib.U2FFileHeader, 16),
                                             (lib.U2FChunkHeader, 36), (lib.U2FSelector, 36)])
def test_structures_have_the_library_sizes(structure, size):
    assert ctypes.sizeof(structure) == size


def test_raw_calls_return_what_the_c_functions_return():
    assert lib.KORAX_GetStructureSize() == 16500
    assert lib.KORAX_GetStatusOverflow() == 4
    assert lib.GetInfoU2F(0, 0, 0, 10, None) == 0x89400000  # a buffer that cannot be written
    text = ctypes.create_string_buffer(8)
    assert lib.KORAX_GetStatusText(None, 0, text, 5) == 0 and text.value == b"Succ"
