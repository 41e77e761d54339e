"""KORAX acquisition interface from Python: the shared library ``libkorax.so`` through ctypes.

:class:`Device` opens a PCI card or a Dravik (``Device.virtual()`` opens the virtual device built
beside the library, with no set-up), programs and runs acquisitions, and moves samples between the
FIFO and NumPy ``uint16`` arrays. A failing device call raises :class:`KoraxError` with its status
and text; the container functions (:mod:`korax.u2f`) raise :class:`U2FError` with their 32-bit
diagnostic code. :func:`status_text`, :func:`error_text` and :func:`catalogue` turn numbers into
texts, and :func:`to_volts` codes into volts. :mod:`korax.lib` is the C library itself, one ctypes function per exported function.

Why ctypes: the package is Python over the one shared library that C programs use, so
``korax.lib`` follows the header one to one and nothing is compiled for it; importing it costs
loading ``libkorax.so`` and declaring 61 prototypes (a few milliseconds, most of the import is
NumPy's). One call is in C: ``read_into``, the acquisition loop's read, through a small CPython
extension (``korax/_fifo.c``), because ctypes (and a pybind11 trial) add about 0.4 us to each
read against 0.12 us for the extension, next to a 64K-sample read of 1.2 to 2.5 us on a driver
that only copies (``bench/python/read_into_bench.py``). Without the extension ``read_into`` goes
through ctypes.

The library is found by :func:`korax._locate.locate`: ``KORAX_LIBRARY`` if set, then the release
build beside the source tree (``build/release/libkorax.so``), then the installed locations
(``<prefix>/lib`` of the prefix the package is installed under, by the Debian package or pip,
``/usr/local/lib``, ``/usr/lib``). The virtual device's plug-in likewise:
``KORAX_SIM_PLUGIN``, ``build/release/sim/korax-sim-plugin.so``, ``<prefix>/lib/korax``; the
extension in the package, then in ``build/release/python``.
"""

from . import lib, u2f
from ._texts import KoraxError, U2FError, catalogue, error_text, status_text
from .device import Available, Device, DeviceInfo, Version, dravik, pci
from .units import VIRTUAL_FULL_SCALE_VOLTS, to_volts

__all__ = ["Available", "Device", "DeviceInfo", "KoraxError", "U2FError", "VIRTUAL_FULL_SCALE_VOLTS",
           "Version", "catalogue", "dravik", "error_text", "lib", "pci", "status_text", "to_volts",
           "u2f"]
