"""U2F firmware containers: the file header, the chunks that selectors match, and their data.

A container holds chunks, each described by nine key words (function, version, device, chip,
speed, memory, size, algorithm, checksum). A :class:`Selector` is a pattern over those words: a
field holding -1 matches any value, every other value must be equal (``checksum`` is never
compared). Failures raise :class:`korax.U2FError` with the library's diagnostic code, the file
and, when the system cannot open or read it, the system's reason. A path with an embedded NUL
raises ValueError: the library would open the name up to the NUL.

Examples
--------
>>> from korax import u2f
>>> u2f.header("KORAX.U2F").chunk_count                           # doctest: +SKIP
3
>>> firmware = u2f.decode("KORAX.U2F", u2f.Selector(function=0x10000))  # doctest: +SKIP
"""

from __future__ import annotations

import ctypes
import dataclasses
import os
from typing import NamedTuple, Sequence

import numpy as np

from . import _platform, lib
from ._texts import U2FError

_FIELDS = ("function", "version", "device", "chip", "speed", "memory", "size", "algorithm",
           "checksum")


class FileHeader(NamedTuple):
    """A container's file header."""

    file_stamp: int
    product: int
    chunk_count: int
    checksum: int


@dataclasses.dataclass
class Selector:
    """A chunk pattern; every field holding -1 matches any value.

    After a search the fields that held -1 hold the matched chunk's values.
    """

    function: int = -1
    version: int = -1
    device: int = -1
    chip: int = -1
    speed: int = -1
    memory: int = -1
    size: int = -1
    algorithm: int = -1
    checksum: int = -1

    def _to_c(self) -> lib.U2FSelector:
        # 0 in version or size matches any value too, but is not filled: the library's size pass
        # must pin both, so the data pass cannot meet a larger chunk than its buffer.
        values = [getattr(self, name) for name in _FIELDS]
        for index in (_FIELDS.index("version"), _FIELDS.index("size")):
            values[index] = -1 if values[index] == 0 else values[index]
        return lib.U2FSelector(*values)

    def _fill_from(self, selector: lib.U2FSelector) -> None:
        for name in _FIELDS:
            if getattr(self, name) == -1:
                setattr(self, name, getattr(selector, name))


class Match(NamedTuple):
    """What one selector matched: the chunk's version and size, or -1 and 0 when nothing."""

    version: int
    size: int

    @property
    def found(self) -> bool:
        return self.version != -1


def _path(file: str | os.PathLike) -> bytes:
    path = os.fsencode(file)
    if b"\0" in path:  # the library would open the name up to the NUL: another file
        raise ValueError(f"file {os.fsdecode(path)!r} has an embedded NUL")
    return path


def _check(code: int, file: str | os.PathLike) -> None:
    """Raise U2FError for a non-zero error code of a call on `file`, with the system's reason
    when the file cannot be opened or read at all."""
    if code == 0:
        return
    reason = None
    try:
        with open(file, "rb") as opened:
            opened.read(1)
    except OSError as error:
        reason = error.strerror
    raise U2FError(code, file=os.fsdecode(file), reason=reason)


def header(file: str | os.PathLike) -> FileHeader:
    """Read and check a container's file header (``GetHeaderU2F``).

    Raises
    ------
    U2FError
        0x89100000 when the file cannot be opened, 0x89b00000 when it is too short, 0x89b20000
        when the header's checksum is wrong.
    """
    path = _path(file)
    record = lib.U2FFileHeader()
    _platform.started()
    _check(lib.GetHeaderU2F(path, ctypes.byref(record)), file)
    return FileHeader(record.fileStamp, record.product, record.chunkCount, record.checksum)


def sizes(file: str | os.PathLike, selectors: Sequence[Selector],
          product: int = -1) -> tuple[int, list[Match]]:
    """Find the chunk each selector matches (``GetSizeU2F``).

    Parameters
    ----------
    file : path
        The container.
    selectors : sequence of Selector
        The patterns; a chunk goes to the first selector that matches it. Each selector that
        matched gets the chunk's values in its -1 fields.
    product : int, optional
        The product the file must be for (0 KORAX, 1 Oskel, 2 Tavrin, 3 Lumis); -1 accepts any.

    Returns
    -------
    file_stamp : int
        The header's file stamp.
    matches : list of Match
        One per selector, in order.

    Raises
    ------
    U2FError
        On a file that cannot be read or checked, or of another product (0x89010000).
    """
    path = _path(file)
    c_selectors = (lib.U2FSelector * max(len(selectors), 1))(*[s._to_c() for s in selectors])
    versions = (ctypes.c_int32 * max(len(selectors), 1))()
    found_sizes = (ctypes.c_int32 * max(len(selectors), 1))()
    stamp = ctypes.c_int32()
    _platform.started()
    _check(lib.GetSizeU2F(path, product, len(selectors), c_selectors, ctypes.byref(stamp),
                          versions, found_sizes), file)
    for selector, filled, version in zip(selectors, c_selectors, versions):
        if version != -1:
            selector._fill_from(filled)
    return stamp.value, [Match(versions[i], found_sizes[i]) for i in range(len(selectors))]


def decode(file: str | os.PathLike, selector: Selector, product: int = -1,
           as_array: bool = False) -> bytes | np.ndarray:
    """Return the data of the chunk that `selector` matches (``GetSizeU2F``, then ``DecodeU2F``,
    which checks the chunk's data checksum).

    Parameters
    ----------
    file : path
        The container.
    selector : Selector
        The pattern; filled with the chunk's values as in :func:`sizes`.
    product : int, optional
        The product the file must be for; -1 accepts any.
    as_array : bool, optional
        Return a NumPy ``uint8`` array instead of bytes.

    Raises
    ------
    LookupError
        When no chunk matches.
    U2FError
        On a file that cannot be read, a checksum that does not match (0x89b20000), or a file of
        another product.
    """
    _, (match,) = sizes(file, [selector], product)
    if not match.found:
        raise LookupError(f"no chunk of {os.fspath(file)} matches {selector}")
    data = np.empty(max(match.size, 1), dtype=np.uint8)
    pinned = selector._to_c()  # every field now names that chunk, its size included
    destination = (ctypes.c_void_p * 1)(data.ctypes.data)
    _check(lib.DecodeU2F(_path(file), product, 1, ctypes.byref(pinned), None, None,
                         destination), file)
    data = data[:match.size]
    return data if as_array else data.tobytes()


__all__ = ["FileHeader", "Match", "Selector", "U2FError", "decode", "header", "sizes"]
