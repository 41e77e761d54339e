"""KORAX acquisition interface from Python: the shared library ``libkorax.so`` through ctypes.

:class:`Device` opens a PCI card or a Dravik (``Device.virtual()`` opens the virtual device built
beside the library, with no set-up), programs and runs acquisitions, and moves samples between the
FIFO and NumPy ``uint16`` arrays. A failing device call raises :class:`KoraxError` with its status
and text; the container functions (:mod:`korax.u2f`) raise :class:`U2FError` with their 32-bit
diagnostic code. :func:`status_text`, :func:`error_text` and :func:`catalogue` turn numbers into
texts. :mod:`korax.lib` is the C library itself, one ctypes function per exported function.

Why ctypes and not a compiled module: the package is pure Python over the one shared library that
C programs use, so nothing is compiled for each Python version and the package works wherever the
library does. Importing it costs loading ``libkorax.so`` and declaring 61 prototypes (a few
milliseconds, most of it NumPy's import). In the acquisition loop the cost that matters is per
call: ``read_into`` with the count passed and the same array each time, and ``read_available``,
add about a microsecond of Python and ctypes to the library's call (see
``bench/python/read_into_bench.py``); against a 64K-sample read that is within a few percent.

The library is found by :func:`korax._locate.locate`: ``KORAX_LIBRARY`` if set, then the release
build beside the source tree (``build/release/libkorax.so``), then the installed locations
(``<prefix>/lib``, ``/usr/local/lib``, ``/usr/lib``). The virtual device's plug-in likewise:
``KORAX_SIM_PLUGIN``, ``build/release/sim/korax-sim-plugin.so``, ``<prefix>/lib/korax``.
"""

from . import lib, u2f
from ._texts import KoraxError, U2FError, catalogue, error_text, status_text
from .device import Available, Device, DeviceInfo, Version, dravik, pci

__all__ = ["Available", "Device", "DeviceInfo", "KoraxError", "U2FError", "Version", "catalogue",
           "dravik", "error_text", "lib", "pci", "status_text", "u2f"]
