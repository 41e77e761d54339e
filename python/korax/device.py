"""korax.Device: one KORAX interface, PCI card or Dravik, real or virtual."""

from __future__ import annotations

import ctypes
import importlib.util
import operator
import weakref
from types import ModuleType
from typing import Callable, NamedTuple, Sequence

import numpy as np

from . import _platform, lib
from ._locate import locate_compiled
from ._texts import KoraxError, check, status_text

_U16 = np.dtype(np.uint16)
_I16 = np.dtype(np.int16)
_I32 = np.dtype(np.int32)
_INT32_MAX = 0x7FFFFFFF  # the largest count one call takes: counts are 32-bit signed
_LONGEST_SEQUENCE = 4096
_CLOSED = "device is closed"
_FIFO_SIZES = {"1M": "1M", "256K": "256K", 1 << 20: "1M", 1 << 18: "256K"}

# The acquisition loop's two calls through ctypes (read_into's when its compiled call is not
# built), declared without argument types: ctypes then passes the prepared pointer objects and
# plain ints as they are, which saves most of its per-call work.
_raw = ctypes.CDLL(str(lib.PATH))
_read_fifo = _raw.KORAX_ReadFIFO
_read_available = _raw.KORAX_GetFIFOReadAvailableOverflow
_read_fifo.restype = _read_available.restype = ctypes.c_int32
_new_tuple = tuple.__new__

# The selectors open in this process. A second record on an open device would keep FIFO counts
# of its own, and closing either would shut the device down under the other.
_open_selectors: set[int] = set()


def _compiled_read() -> Callable | None:
    """read_into's call in C (korax/_fifo.c), bound to this library's KORAX_ReadFIFO; None when
    the module was not built (read_into then goes through ctypes)."""
    try:
        from . import _fifo as module  # installed in the package
    except ImportError:
        path = locate_compiled("_fifo", lib.PATH)
        if path is None:
            return None
        found = importlib.util.spec_from_file_location("korax._fifo", path)
        module: ModuleType = importlib.util.module_from_spec(found)
        found.loader.exec_module(module)
    module.bind(_address_of(lib.KORAX_ReadFIFO), _address_of(lib.KORAX_GetFIFOReadAvailable),
                KoraxError)
    return module.read_into


def _address_of(function: ctypes._CFuncPtr) -> int:
    return ctypes.cast(function, ctypes.c_void_p).value


_read_compiled = _compiled_read()


def pci(number: int = 0) -> int:
    """The selector of PCI card `number`."""
    return number


def dravik(number: int = 0) -> int:
    """The selector of Dravik `number`."""
    return 0x10000 | number


class Available(NamedTuple):
    """What ``read_available`` reports: unread samples, and whether the FIFO overflowed."""

    count: int
    overflow: bool


class Version(NamedTuple):
    """A version record: numbers and texts."""

    major: int
    minor: int
    description: str
    date: str


class DeviceInfo(NamedTuple):
    """What :meth:`Device.info` reports.

    ``usb_firmware`` (major * 0x10000 + minor) and ``usb_block_count`` (64-byte packets per bulk
    block) are None on a PCI card; ``fifo_size`` is 0 before :meth:`Device.initialize`.
    """

    kind: str
    number: int
    fifo_size: int
    serial_number: int
    usb_firmware: int | None
    usb_block_count: int | None
    library: Version
    driver: Version


def _version(record: lib.VersionRecord) -> Version:
    return Version(record.major, record.minor, record.description.decode("latin-1"),
                   record.date.decode("latin-1"))


class Device:
    """An open KORAX device: a PCI card or a Dravik, through its driver or the virtual device.

    Use it as a context manager; it is closed (``KORAX_Close``) at the end of the block, by
    :meth:`close`, or when it is garbage-collected. Every method raises :class:`korax.KoraxError`
    with the library's status when a call fails.

    A run, in the usual order::

        with korax.Device.virtual() as device:          # or korax.Device(korax.pci(0))
            device.initialize()
            device.set_ranges([0] * 8)
            device.set_sequence([0x0800])               # sample analog input 0 at every step
            device.set_interval(100)                    # one step per 100 device units
            device.initialize_acquisition()
            device.start()
            block = np.empty(65536, np.uint16)
            while ...:
                count, overflow = device.read_available()
                n = device.read_into(block, min(count, block.size))
                ...                                     # block[:n] holds the new samples
            device.stop()

    Parameters
    ----------
    selector : int, optional
        The device: :func:`korax.pci` (n) or :func:`korax.dravik` (n); 0 is the first PCI card.
    """

    def __init__(self, selector: int = 0):
        selector = _integer("selector", selector, 0, _INT32_MAX)
        if selector in _open_selectors:
            raise RuntimeError(f"device 0x{selector:x} is already open in this process; close "
                               "it first (two records on one device would disagree about its "
                               "FIFO, and closing one would shut the device down)")
        self._closed = True  # until the open succeeds
        self._storage = ctypes.create_string_buffer(lib.KORAX_GetStructureSize())
        self._address = ctypes.addressof(self._storage)
        self._available = ctypes.c_int32()
        self._overflow = ctypes.c_int32()
        self._available_ref = ctypes.byref(self._available)
        self._overflow_ref = ctypes.byref(self._overflow)
        self._record_pointer = ctypes.c_void_p(self._address)
        # read_into's last array (kept, so its memory and size cannot change), its address and
        # size.
        self._last_array: np.ndarray | None = None
        self._last_address = 0
        self._last_pointer = ctypes.c_void_p()
        self._start_pointer = ctypes.c_void_p()
        self._last_size = 0
        if _platform.without_driver():
            raise KoraxError(3, f"{status_text(3)} {_platform.WITHOUT_DRIVER}", "KORAX_Open")
        _platform.started()
        status = lib.KORAX_Open(self._address, selector)
        if status != 0:
            lib.KORAX_Close(self._address)  # a failed open may still hold a driver handle
            raise KoraxError(status, function="KORAX_Open")
        # The finalizer holds the record's storage, so the record outlives the device object.
        _open_selectors.add(selector)
        self._closer = weakref.finalize(self, _close, self._storage, selector)
        self._closer.atexit = True
        self._closed = False
        kind, number = ctypes.c_int32(), ctypes.c_int32()
        lib.KORAX_GetDeviceInfo(self._address, ctypes.byref(kind), ctypes.byref(number))
        self.selector = selector
        self.kind = "dravik" if kind.value == 1 else "pci"
        self.number = number.value

    @classmethod
    def virtual(cls, kind: str = "pci", number: int = 0, *, firmware: int | None = None,
                fifo: int | str | None = None) -> "Device":
        """Open a device of the virtual device built beside the library (no set-up needed).

        The library reads its environment at its first device or container call, and the
        virtual device's configuration is read once when the library loads it: call this before
        any other call of the library in the process. Later calls may open more virtual devices
        of the same configuration (a PCI card and a Dravik of each number 0 exist side by side),
        each once at a time; another configuration needs another process.

        Parameters
        ----------
        kind : {"pci", "dravik"}
            A PCI card or a Dravik.
        number : int, optional
            The device number, 0 to 9.
        firmware : int, optional
            The Dravik's USB firmware at power-up, major * 0x10000 + minor (0x50002 is 5.2);
            default 0x70000.
        fifo : {"1M", "256K", 1048576, 262144}, optional
            The FIFO fitted; default 1M samples.

        Raises
        ------
        RuntimeError
            When the library already runs with another configuration in this process, or this
            device is already open in it.
        FileNotFoundError
            When the plug-in ``korax-sim-plugin.so`` is not found (``KORAX_SIM_PLUGIN``).
        """
        if kind not in ("pci", "dravik"):
            raise ValueError(f"kind must be 'pci' or 'dravik', not {kind!r}")
        number = _integer("number", number, 0, 9)
        settings = {}
        if number != 0:
            settings["KORAX_SIM_DEVICES"] = f"pci:{number},dravik:{number}"
        if firmware is not None:
            firmware = _integer("firmware", firmware, 0, 0xFFFFFF)
            if firmware & 0xFFFF > 0xFF:
                raise ValueError(f"firmware 0x{firmware:x}: major and minor take a byte each")
            settings["KORAX_SIM_USB_FIRMWARE"] = f"0x{firmware:x}"
        if fifo is not None:
            if fifo not in _FIFO_SIZES:
                raise ValueError(f"fifo must be '1M' or '256K' (or their sizes), not {fifo!r}")
            settings["KORAX_SIM_FIFO"] = _FIFO_SIZES[fifo]
        plugin = _platform.use_virtual(settings)
        selector = dravik(number) if kind == "dravik" else pci(number)
        try:
            return cls(selector)
        except KoraxError as error:
            if error.status != 3:  # 3: no driver answered the device's name
                raise
            raise KoraxError(3, f"{error.text} The virtual device's plug-in {plugin} offered no "
                             f"{kind} {number} (korax doctor 0x{selector:x} says why).",
                             "KORAX_Open") from None

    # ---- opening and closing ----

    def close(self) -> int:
        """Stop the device (when its driver allows) and close it; return the driver's reserve
        count (1 when the shut-down was allowed). Closing twice does nothing more; every other
        method of a closed device raises ValueError."""
        self._closed = True
        return self._closer() if self._closer.alive else 1

    def __enter__(self) -> "Device":
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self._closed else "open"
        return f"<korax.Device {self.kind} {self.number} ({state})>"

    @property
    def closed(self) -> bool:
        """Whether :meth:`close` was called."""
        return self._closed

    @property
    def record(self) -> int:
        """The address of the device's record, for the functions of :mod:`korax.lib`."""
        return self._record

    @property
    def _record(self) -> int:
        # Every library call but the acquisition loop's two takes the record from here.
        if self._closed:
            raise ValueError(_CLOSED)
        return self._address

    # ---- bring-up and information ----

    def initialize(self, type: int = 0) -> None:
        """Bring the device up (``KORAX_Initialize``): on a Dravik update its USB firmware from
        "KORAX.U2F" when that file holds a newer one, load both FPGAs, check their signatures,
        reset the acquisition and run the self-test.

        Parameters
        ----------
        type : int, optional
            The isolated logic: 1 phase shift, 2 dynamic clamp, otherwise standard.
        """
        type = _integer("type", type, -0x80000000, _INT32_MAX)
        check(lib.KORAX_Initialize(self._record, type), "KORAX_Initialize")

    def info(self) -> DeviceInfo:
        """Describe the device: kind, number, FIFO size, serial number, USB firmware and block
        count (Dravik), library and driver versions."""
        serial = ctypes.c_uint32()
        check(lib.KORAX_GetPCISerialNumber(self._record, ctypes.byref(serial)),
              "KORAX_GetPCISerialNumber")
        firmware = blocks = None
        if self.kind == "dravik":
            block_count, version = ctypes.c_int32(), ctypes.c_int32()
            check(lib.KORAX_GetUSBInfo(self._record, None, ctypes.byref(block_count),
                                       ctypes.byref(version), None), "KORAX_GetUSBInfo")
            firmware, blocks = version.value, block_count.value
        library, driver = lib.VersionRecord(), lib.VersionRecord()
        check(lib.KORAX_GetVersion(self._record, ctypes.byref(library), ctypes.byref(driver)),
              "KORAX_GetVersion")
        return DeviceInfo(self.kind, self.number, self.fifo_size, serial.value, firmware, blocks,
                          _version(library), _version(driver))

    @property
    def fifo_size(self) -> int:
        """The FIFO's size in samples; 0 before :meth:`initialize`."""
        return lib.KORAX_GetFIFOSize(self._record)

    # ---- acquisition set-up ----

    def set_sequence(self, entries: Sequence[int] | np.ndarray) -> None:
        """Load the sequencer's 16-bit instruction words, 0 to 4096 of them
        (``KORAX_SetSequence``);
        an unchanged sequence is not sent again.

        The words are the device's: 0x0800 + input samples that analog input, 0x1000 + 0x100 *
        dac takes the step's FIFO sample to that DAC, 0x2000 lets the input see the step's DAC.
        The words reach the device through the same latch as the sampling interval: set the
        interval after the sequence (the library then sends it again).
        """
        words = _integers("entries", entries, 0, 0xFFFF, _LONGEST_SEQUENCE).astype(_I32)
        check(lib.KORAX_SetSequence(self._record, words.size, words.ctypes.data),
              "KORAX_SetSequence")

    def set_interval(self, interval: int, sampling_mode: bool = False) -> None:
        """Set the sampling interval register (16 bits, the device's unit) and the sampling
        mode flag (``KORAX_SetSamplingInterval``)."""
        interval = _integer("interval", interval, 0, 0xFFFF)  # the register's 16 bits
        check(lib.KORAX_SetSamplingInterval(self._record, interval, int(bool(sampling_mode))),
              "KORAX_SetSamplingInterval")

    def set_ranges(self, ranges: Sequence[int]) -> None:
        """Set the range codes (0 to 3) of the eight analog inputs (``KORAX_SetRange``)."""
        codes = _integers("ranges", ranges, 0, 3, 8).astype(_I32)
        if codes.size != 8:
            raise ValueError(f"ranges must be eight codes, not {codes.size}")
        check(lib.KORAX_SetRange(self._record, codes.ctypes.data), "KORAX_SetRange")

    def initialize_acquisition(self) -> None:
        """Reset the FIFO logic and the FIFO counts before a run
        (``KORAX_InitializeAcquisition``); nothing is sent when they are already reset."""
        check(lib.KORAX_InitializeAcquisition(self._record), "KORAX_InitializeAcquisition")

    # ---- run control ----

    def start(self, start_flags: int = 0, external_trigger: bool = False,
              output_enable: bool = False) -> None:
        """Start the run (``KORAX_Start``).

        Parameters
        ----------
        start_flags : int, optional
            Bit 0 chooses run code 2; bit 1 the Dravik's alternative start request (0 to 3).
        external_trigger : bool, optional
            Wait for the external trigger instead of starting at once.
        output_enable : bool, optional
            Drive the DACs with the FIFO's output samples.
        """
        start_flags = _integer("start_flags", start_flags, 0, 3)
        check(lib.KORAX_Start(self._record, start_flags, int(external_trigger),
                              int(output_enable), 0), "KORAX_Start")

    def stop(self) -> None:
        """Stop the run (``KORAX_Stop``); the FIFO counts stay until the next reset."""
        check(lib.KORAX_Stop(self._record), "KORAX_Stop")

    # ---- FIFO ----

    def read_available(self) -> Available:
        """Return the unread samples in the FIFO and whether it overflowed
        (``KORAX_GetFIFOReadAvailableOverflow``). An overflow means the device overwrote samples
        that were not read; it stays reported until the next acquisition reset."""
        if self._closed:
            raise ValueError(_CLOSED)
        status = _read_available(self._record_pointer, self._available_ref, self._overflow_ref)
        if status != 0:
            raise KoraxError(status, function="KORAX_GetFIFOReadAvailableOverflow")
        return _new_tuple(Available, (self._available.value, self._overflow.value != 0))

    def read(self, count: int) -> np.ndarray:
        """Read `count` acquired samples into a new ``uint16`` array (``KORAX_ReadFIFO``).

        The library does not compare the count with what is available: ask
        :meth:`read_available` first.
        """
        samples = np.empty(_integer("count", count, 0, _INT32_MAX), dtype=_U16)
        self.read_into(samples, samples.size)
        return samples

    def read_into(self, samples: np.ndarray, count: int | None = None, start: int = 0) -> int:
        """Read acquired samples straight into `samples`, without a copy (``KORAX_ReadFIFO``).

        Parameters
        ----------
        samples : numpy.ndarray
            A writable, C-contiguous ``uint16`` array; the samples go into `count` elements from
            `start` on, and the rest stays as it was.
        count : int, optional
            How many to read. The library does not compare it with what is available: ask
            :meth:`read_available` first. By default, what is available, at most the rest of
            the array from `start`.
        start : int, optional
            The index of the first element filled.

        Returns
        -------
        int
            The number of samples read: `count`, or by default what was available.

        Notes
        -----
        The call is cheapest when it gets the same array each time, with `count` and `start`,
        rather than a new slice. A recording loop reads into one large array with ``start``
        advancing. Built, the package makes this call in C (``korax/_fifo.c``); otherwise through
        ctypes, which then keeps the array's address (and a reference to the array) until
        another array comes.
        """
        if self._closed:
            raise ValueError(_CLOSED)
        if _read_compiled is not None:
            return _read_compiled(self._address, samples, count, start)
        return self._read_into_ctypes(samples, count, start)

    def _read_into_ctypes(self, samples: np.ndarray, count: int | None, start: int) -> int:
        # The acquisition loop's call (the same array, a count, no start) takes the shortest way.
        if (samples is self._last_array and start == 0 and type(count) is int
                and 0 < count <= self._last_size and samples.flags.carray):
            status = _read_fifo(self._record_pointer, count, self._last_pointer)
            if status != 0:
                raise KoraxError(status, function="KORAX_ReadFIFO")
            return count
        if samples is not self._last_array or not samples.flags.carray:
            self._last_address = _writable_address(samples)
            self._last_pointer = ctypes.c_void_p(self._last_address)
            self._last_size = samples.size
            self._last_array = samples
        start = _integer("start", start, 0, self._last_size)
        room = self._last_size - start
        if count is None:
            count = min(self._int_result(lib.KORAX_GetFIFOReadAvailable,
                                         "KORAX_GetFIFOReadAvailable"), room)
        else:
            count = _integer("count", count, 0, min(room, _INT32_MAX))
        if count == 0:
            return 0
        pointer = self._start_pointer
        pointer.value = self._last_address + 2 * start
        status = _read_fifo(self._record_pointer, count, pointer)
        if status != 0:
            raise KoraxError(status, function="KORAX_ReadFIFO")
        return count

    def write(self, samples: np.ndarray | Sequence[int]) -> int:
        """Write output samples into the FIFO (``KORAX_WriteFIFO``); return their count.

        Values are 16-bit codes: a ``uint16`` or ``int16`` array goes as it is (an ``int16``
        keeps its bit patterns); other integers must lie in -32768 to 65535. Ask
        :meth:`write_available` first: the library does not compare.
        """
        codes = np.asarray(samples)
        if codes.dtype not in (_U16, _I16):
            codes = _integers("samples", codes, -0x8000, 0xFFFF, _INT32_MAX)
        codes = np.ascontiguousarray(codes.astype(_U16, copy=False))
        if codes.size == 0:
            return 0
        check(lib.KORAX_WriteFIFO(self._record, codes.size, codes.ctypes.data),
              "KORAX_WriteFIFO")
        return codes.size

    def write_available(self) -> int:
        """Return how many output samples the FIFO can take (``KORAX_GetFIFOWriteAvailable``)."""
        available = ctypes.c_int32()
        check(lib.KORAX_GetFIFOWriteAvailable(self._record, ctypes.byref(available)),
              "KORAX_GetFIFOWriteAvailable")
        return available.value

    def is_clipping(self) -> bool:
        """Whether an input clipped since the flag was last read (``KORAX_IsClipping``)."""
        return bool(self._int_result(lib.KORAX_IsClipping, "KORAX_IsClipping"))

    # ---- digital lines ----

    def write_auxiliary_output(self, value: int) -> None:
        """Set the 16 auxiliary digital output lines (``KORAX_WriteAuxiliaryDigitalOutput``)."""
        value = _integer("value", value, 0, 0xFFFF)
        check(lib.KORAX_WriteAuxiliaryDigitalOutput(self._record, value),
              "KORAX_WriteAuxiliaryDigitalOutput")

    def set_ready_light(self, on: bool) -> None:
        """Turn the ready light on or off (``KORAX_SetReadyLight``)."""
        check(lib.KORAX_SetReadyLight(self._record, int(bool(on))), "KORAX_SetReadyLight")

    def set_digital_output(self, value: int) -> None:
        """Set the Dravik's 16 digital output lines (``KORAX_SetUSBDigitalOutput``)."""
        value = _integer("value", value, 0, 0xFFFF)
        check(lib.KORAX_SetUSBDigitalOutput(self._record, value),
              "KORAX_SetUSBDigitalOutput")

    def digital_input(self) -> int:
        """Read the Dravik's 16 digital input lines (``KORAX_GetUSBDigitalInput``)."""
        return self._int_result(lib.KORAX_GetUSBDigitalInput, "KORAX_GetUSBDigitalInput")

    def set_user_bit(self, value: int) -> None:
        """Set the Dravik's user bit (``KORAX_SetUSBUserBit``)."""
        value = _integer("value", value, 0, 0xFFFF)
        check(lib.KORAX_SetUSBUserBit(self._record, value), "KORAX_SetUSBUserBit")

    # ---- the Dravik's timers ----

    def timer(self) -> int:
        """The Dravik's timer (``KORAX_GetTimer``; USB firmware 2.0 or later)."""
        value = ctypes.c_uint64()
        check(lib.KORAX_GetTimer(self._record, ctypes.byref(value)), "KORAX_GetTimer")
        return value.value

    def acquisition_timers(self) -> tuple[int, int]:
        """The Dravik's two acquisition timer values (``KORAX_GetAcqTimer``)."""
        first, second = ctypes.c_uint64(), ctypes.c_uint64()
        check(lib.KORAX_GetAcqTimer(self._record, ctypes.byref(first), ctypes.byref(second)),
              "KORAX_GetAcqTimer")
        return first.value, second.value

    def control_timers(self, first: int = 0, second: int = 0) -> tuple[int, int]:
        """Send the two timer control words and return the two reply words
        (``KORAX_ControlTimers``)."""
        first = _integer("first", first, -0x80000000, _INT32_MAX)
        second = _integer("second", second, -0x80000000, _INT32_MAX)
        first_reply, second_reply = ctypes.c_int32(), ctypes.c_int32()
        check(lib.KORAX_ControlTimers(self._record, first, ctypes.byref(first_reply), second,
                                      ctypes.byref(second_reply)), "KORAX_ControlTimers")
        return first_reply.value, second_reply.value

    def start_by_timer(self, time: int, start_flags: int = 0, external_trigger: bool = False,
                       output_enable: bool = False) -> None:
        """Start the run when the Dravik's timer reaches `time` (``KORAX_StartByTimer``)."""
        time = _integer("time", time, -1 << 63, (1 << 63) - 1)
        start_flags = _integer("start_flags", start_flags, 0, 3)
        check(lib.KORAX_StartByTimer(self._record, start_flags, int(external_trigger),
                                     int(output_enable), 0, time), "KORAX_StartByTimer")

    def _int_result(self, function, name: str) -> int:
        value = ctypes.c_int32()
        check(function(self._record, ctypes.byref(value)), name)
        return value.value


def _close(storage: ctypes.Array, selector: int) -> int:
    _open_selectors.discard(selector)
    return lib.KORAX_Close(ctypes.addressof(storage))


def _integer(name: str, value: object, low: int, high: int) -> int:
    """`value`, a Python or NumPy integer, as an int from `low` to `high`; ValueError naming the
    argument otherwise (ctypes would turn a float away only at the call, and wrap a large int)."""
    try:
        number = operator.index(value)
    except TypeError:
        raise ValueError(f"{name} must be an integer, not {type(value).__name__}") from None
    if not low <= number <= high:
        raise ValueError(f"{name} must be {low} to {high}, not {number}")
    return number


def _integers(name: str, values: Sequence[int] | np.ndarray, low: int, high: int,
              longest: int) -> np.ndarray:
    """`values` as a one-dimensional integer array of at most `longest` entries from `low` to
    `high`; ValueError naming the argument otherwise (a conversion to the C type would truncate
    floats and wrap what does not fit)."""
    try:
        count = len(values)
    except TypeError:
        raise ValueError(f"{name} must be a sequence of integers, not "
                         f"{type(values).__name__}") from None
    if count > longest:
        raise ValueError(f"{name} takes at most {longest} entries, not {count}")
    array = np.asarray(values)
    if array.ndim != 1:
        raise ValueError(f"{name} must be one-dimensional, not of shape {array.shape}")
    if array.size == 0:
        return array.astype(_I32)  # [] has no integer type of its own
    if array.dtype.kind not in "iu":
        raise ValueError(f"{name} must be integers, not {array.dtype}")
    if array.min() < low or array.max() > high:
        raise ValueError(f"{name} must lie in {low} to {high}: found {array.min()} to "
                         f"{array.max()}")
    return array


def _writable_address(samples: np.ndarray) -> int:
    if not isinstance(samples, np.ndarray) or samples.dtype != _U16:
        raise TypeError("read_into needs a numpy.ndarray of dtype uint16")
    if not samples.flags.carray:
        raise ValueError("read_into needs a writable, C-contiguous array")
    return samples.ctypes.data
