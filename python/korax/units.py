"""Codes to volts.

The meaning of a range code belongs to the device: an input on a range of full scale F spans -F to
+F volts over the codes -32768 to 32767, so a code is worth F / 32768 volts. ``korax acquire``
writes each column's volts per code into its sidecar when it knows the device's range table (the
virtual device's is built in); :func:`to_volts` takes them from there, or from range codes and a
table of full scales.
"""

from __future__ import annotations

import json
import os
from typing import Any, Mapping, Sequence

import numpy as np

#: The virtual device's full scale of range codes 0 to 3, in volts: code r halves the range r times.
VIRTUAL_FULL_SCALE_VOLTS = (10.0, 5.0, 2.5, 1.25)


def _sidecar_scales(sidecar: Mapping[str, Any] | str | os.PathLike) -> np.ndarray:
    if isinstance(sidecar, (str, os.PathLike)):
        with open(sidecar, encoding="utf-8") as file:
            sidecar = json.load(file)
    if sidecar.get("dtype") == "float32":
        raise ValueError("sidecar: its samples are already volts")
    scales = [column.get("volts_per_code") for column in sidecar["columns"]]
    if any(scale is None for scale in scales):
        raise ValueError("sidecar: the device had no range table, so its samples are codes of "
                         "unknown volts; give ranges= and full_scale_volts= instead")
    return np.array(scales, dtype=np.float64)


def _range_scales(ranges: int | Sequence[int], full_scale_volts: Sequence[float],
                  columns: int) -> np.ndarray:
    if len(full_scale_volts) != 4 or not all(
            isinstance(v, (int, float, np.number)) and np.isfinite(v) and v > 0
            for v in full_scale_volts):
        raise ValueError("full_scale_volts: four positive numbers, one per range code 0 to 3")
    codes = np.atleast_1d(np.asarray(ranges))
    if codes.ndim != 1 or codes.dtype.kind not in "iu" or codes.size not in (1, columns):
        raise ValueError(f"ranges: one range code, or one per column ({columns})")
    if ((codes < 0) | (codes > 3)).any():
        raise ValueError("ranges: range codes are 0 to 3")
    table = np.asarray(full_scale_volts, dtype=np.float64) / 32768
    return np.broadcast_to(table[codes], (columns,))


def to_volts(samples: np.ndarray, sidecar: Mapping[str, Any] | str | os.PathLike | None = None, *,
             ranges: int | Sequence[int] | None = None,
             full_scale_volts: Sequence[float] = VIRTUAL_FULL_SCALE_VOLTS) -> np.ndarray:
    """``samples`` (codes: int16, or uint16 holding the int16 code's bits, as the FIFO gives
    them; one column per input for a 2-D array) as float32 volts.

    Give either ``sidecar`` (the JSON sidecar of ``korax acquire``, as a dict or its path), whose
    columns carry their volts per code, or ``ranges``: one range code for every column, or one per
    column, read with ``full_scale_volts`` (the virtual device's table by default). Raises
    ``ValueError`` for samples that are not codes, a sidecar without a range table, or ranges
    that do not fit the columns.
    """
    if (sidecar is None) == (ranges is None):
        raise ValueError("give either sidecar or ranges")
    array = np.asarray(samples)
    if array.dtype == np.uint16:
        array = array.view(np.int16)
    elif array.dtype != np.int16:
        raise ValueError(f"samples: int16 or uint16 codes, not {array.dtype}")
    if array.ndim not in (1, 2):
        raise ValueError("samples: one column, or frames x columns")
    columns = 1 if array.ndim == 1 else array.shape[1]
    scales = (_sidecar_scales(sidecar) if sidecar is not None
              else _range_scales(ranges, full_scale_volts, columns))
    if scales.size != columns:
        raise ValueError(f"samples: {columns} columns, the sidecar {scales.size}")
    return (array * (scales if array.ndim == 2 else scales[0])).astype(np.float32)
