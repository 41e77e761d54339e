"""Status texts, diagnostic error texts, catalogue texts, and the exceptions that carry them."""

from __future__ import annotations

import ctypes

from . import lib

# Catalogue ID types by name (GetInfoU2F's first argument).
ID_TYPES = {"product": 0, "function": 1, "device": 2, "chip": 3, "speed": 4, "memory": 5,
            "algorithm": 6, "error": 7}
U2F_PARAMETER_ERROR = 0x89700000


def status_text(status: int) -> str:
    """Return the message of a device function's status code (``KORAX_GetStatusText``).

    A code without a message of its own gets the message of code 25.
    """
    text = ctypes.create_string_buffer(256)
    lib.KORAX_GetStatusText(None, status, text, len(text))
    return text.value.decode("latin-1")


def error_text(code: int) -> str:
    """Describe a 32-bit diagnostic error code in one line (``GetErrorType``).

    Examples
    --------
    >>> error_text(0x89100000)
    'Device - Oskel; Type - Open; GN - 0; LN - 0; Loc - User layer; Rel - U2F'
    """
    text = ctypes.create_string_buffer(256)
    lib.GetErrorType(code & 0xFFFFFFFF, len(text), text)
    return text.value.decode("latin-1")


def _catalogue_entry(id_type: int, code: int, product: int) -> tuple[int, str]:
    # The catalogue's texts are at most 127 characters: 128 bytes and one for the terminator.
    text = ctypes.create_string_buffer(129)
    result = lib.GetInfoU2F(id_type & 0xFFFFFFFF, product & 0xFFFFFFFF, _signed32(code), 128,
                            text)
    return result, text.value.decode("latin-1")


def _signed32(value: int) -> int:
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


def catalogue(id_type: int | str, code: int, product: int = 0) -> str:
    """Return the catalogue text of a container key value or error code (``GetInfoU2F``).

    Parameters
    ----------
    id_type : int or str
        ``"product"``, ``"function"``, ``"device"``, ``"chip"``, ``"speed"``, ``"memory"``,
        ``"algorithm"`` or ``"error"`` (or their numbers 0 to 7).
    code : int
        The value to look up.
    product : int, optional
        The product whose functions or devices are meant (ID types ``"function"`` and
        ``"device"`` only).

    Raises
    ------
    U2FError
        With code 0x89700000 when the value is not in the catalogue; its ``text`` is the
        catalogue's "not defined" text.

    Examples
    --------
    >>> catalogue("function", 0x10000)
    'Dravik Standard code'
    """
    number = ID_TYPES[id_type] if isinstance(id_type, str) else id_type
    result, text = _catalogue_entry(number, code, product)
    if result != 0:
        raise U2FError(result, text)
    return text


class KoraxError(Exception):
    """A device function returned a non-zero status.

    Attributes
    ----------
    status : int
        The status code (``KORAX_ERROR_*`` in ``korax.h``).
    text : str
        Its message, from ``KORAX_GetStatusText``.
    function : str or None
        The C function that returned it.
    """

    def __init__(self, status: int, text: str | None = None, function: str | None = None):
        self.status = status
        self.text = status_text(status) if text is None else text
        self.function = function
        where = f"{function}: " if function else ""
        super().__init__(f"{where}status {status}: {self.text}")


class U2FError(Exception):
    """A container or catalogue function returned a diagnostic error code.

    Attributes
    ----------
    code : int
        The 32-bit error code (0x89100000 "Open file error", 0x89b00000 "Read file error", ...).
    text : str
        Its catalogue text (or the catalogue's "not defined" text).
    description : str
        The code described field by field (``GetErrorType``).
    file : str or None
        The container file the failing call was given.
    reason : str or None
        Why the system could not open or read that file ("No such file or directory", ...);
        None when it can, and the fault is in the file's content.
    """

    def __init__(self, code: int, text: str | None = None, file: str | None = None,
                 reason: str | None = None):
        self.code = code & 0xFFFFFFFF
        self.text = _catalogue_entry(7, self.code, 0)[1] if text is None else text
        self.description = error_text(self.code)
        self.file = file
        self.reason = reason
        where = f"{file}: " if file is not None else ""
        why = f" ({reason})" if reason is not None else ""
        super().__init__(f"{where}0x{self.code:08x}: {self.text}{why}")


def check(status: int, function: str) -> None:
    """Raise KoraxError for a non-zero status of `function`."""
    if status != 0:
        raise KoraxError(status, function=function)
