"""Where the package finds libkorax.so, the virtual device's plug-in and its compiled module."""

from __future__ import annotations

import importlib.machinery
import os
from pathlib import Path

# The package directory: python/korax in the source tree, <site-packages>/korax once installed.
_PACKAGE = Path(__file__).resolve().parent
_IN_SOURCE_TREE = (_PACKAGE.parent.name == "python"
                   and (_PACKAGE.parent.parent / "CMakeLists.txt").is_file())

# What each file is called, the environment variable that overrides the search, where it sits in a
# build tree (relative to the build directory), and where an install puts it (relative to the
# prefix). The build tree's optimized builds are used, the release build before the main job's:
# the dev build carries the sanitizers, whose runtime a Python interpreter does not load.
_FILES = {
    "library": ("KORAX_LIBRARY", "libkorax.so", ".", ("lib", "lib64", "lib/x86_64-linux-gnu")),
    "plugin": ("KORAX_SIM_PLUGIN", "korax-sim-plugin.so", "sim",
               ("lib/korax", "lib64/korax", "lib/x86_64-linux-gnu/korax")),
}
_BUILD_DIRECTORIES = ("build/release", "build/main")
_PREFIXES = ("/usr/local", "/usr")


def locate(what: str) -> Path:
    """Return the path of the shared library (``"library"``) or of the virtual device's plug-in
    (``"plugin"``).

    The search, first match wins:

    1. the environment variable ``KORAX_LIBRARY`` or ``KORAX_SIM_PLUGIN``, which must name the
       file itself;
    2. the build tree, when the package is used from the source tree: ``build/release``, then
       ``build/main`` beside ``python/`` (the plug-in in its ``sim/`` directory);
    3. the installed locations: the prefix the package is installed under (by the Debian
       package, ``cmake --install`` or pip), then ``/usr/local`` and ``/usr``, in ``lib`` (the
       plug-in in ``lib/korax``).

    Raises
    ------
    FileNotFoundError
        When no candidate exists; the message lists every place looked at.
    """
    variable, name, in_build, in_prefix = _FILES[what]
    given = os.environ.get(variable)
    if given:
        path = Path(given)
        if not path.is_file():
            raise FileNotFoundError(f"{variable}={given}: no such file")
        return path.resolve()
    candidates = []
    if _IN_SOURCE_TREE:
        source_root = _PACKAGE.parent.parent
        candidates += [source_root / build / in_build / name for build in _BUILD_DIRECTORIES]
    prefixes = _installed_prefixes() + [Path(p) for p in _PREFIXES]
    candidates += [prefix / directory / name for prefix in prefixes for directory in in_prefix]
    for candidate in candidates:
        if candidate.is_file():
            return candidate.resolve()
    looked = "\n  ".join(str(c) for c in candidates)
    raise FileNotFoundError(
        f"{name} not found; set {variable} to its path, or build it "
        f"(cmake --workflow --preset release). Looked in:\n  {looked}")


def _installed_prefixes() -> list[Path]:
    """The prefix the package is installed under, when it is: <prefix>/lib/python3/dist-packages
    (the Debian package), <prefix>/lib/python3.X/site-packages (pip, a virtual environment).
    Debian's pip puts a package for <prefix> under <prefix>/local, the library stays in
    <prefix>/lib: both are returned. Nothing for a package elsewhere (pip --target)."""
    site = _PACKAGE.parent
    if site.name not in ("site-packages", "dist-packages") or len(site.parents) < 3:
        return []
    prefix = site.parents[2]
    return [prefix, prefix.parent] if prefix.name == "local" else [prefix]


def locate_compiled(name: str, library: Path) -> Path | None:
    """Return the package's compiled module `name` (``_fifo``) as built beside `library` in a
    build tree (``build/<preset>/python/``), or None. Installed, the module sits in the package
    directory and is imported as usual."""
    suffix = importlib.machinery.EXTENSION_SUFFIXES[0]  # .cpython-311-x86_64-linux-gnu.so
    path = library.parent / "python" / f"{name}{suffix}"
    return path if path.is_file() else None
