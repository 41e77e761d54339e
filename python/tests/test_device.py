"""korax.Device on the virtual PCI card and Dravik."""

from __future__ import annotations

import os
import time

import numpy as np
import pytest

import korax
import korax.device
from conftest import run_python, virtual

LOOP_BACK = 0x3800  # the step's FIFO sample to DAC 0, input 0 sampling DAC 0
SENTINEL = 0xABCD


@pytest.fixture(params=["compiled", "ctypes"])
def read_path(request: pytest.FixtureRequest, monkeypatch: pytest.MonkeyPatch) -> str:
    """read_into's two ways: the compiled call (when built) and ctypes."""
    if request.param == "ctypes":
        monkeypatch.setattr(korax.device, "_read_compiled", None)
    elif korax.device._read_compiled is None:
        pytest.skip("korax/_fifo.c is not built")
    return request.param


@pytest.fixture
def library_calls(monkeypatch: pytest.MonkeyPatch) -> list[str]:
    """The names of the library functions called from here on; the calls do nothing and return
    0. (The compiled read_into is replaced too: it calls the library itself.)"""
    calls: list[str] = []

    def recorder(name: str):
        def record(*arguments):
            calls.append(name)
            return 0
        return record

    for name in korax.lib.FUNCTIONS:
        monkeypatch.setattr(korax.lib, name, recorder(name))
    monkeypatch.setattr(korax.device, "_read_fifo", recorder("KORAX_ReadFIFO"))
    monkeypatch.setattr(korax.device, "_read_available",
                        recorder("KORAX_GetFIFOReadAvailableOverflow"))
    if korax.device._read_compiled is not None:
        monkeypatch.setattr(korax.device, "_read_compiled", recorder("_fifo.read_into"))
    return calls


def test_the_compiled_read_is_used_where_it_was_built():
    if os.environ.get("KORAX_EXPECT_COMPILED_READ"):
        assert korax.device._read_compiled is not None


def wait_for(device: korax.Device, count: int, seconds: float = 10) -> korax.Available:
    deadline = time.monotonic() + seconds
    while True:
        available = device.read_available()
        if available.count >= count or time.monotonic() > deadline:
            return available
        time.sleep(0.002)


def start_loop_back(device: korax.Device, outputs: np.ndarray) -> None:
    device.set_ranges([0] * 8)
    device.set_sequence([LOOP_BACK])
    device.set_interval(5)
    device.initialize_acquisition()
    device.write(outputs)
    device.start(output_enable=True)


def test_info(device):
    info = device.info()
    assert (info.number, info.fifo_size, info.serial_number) == (0, 1 << 20, 10000)
    assert info.library.major == 6 and "virtual" in info.driver.description
    if device.kind == "dravik":
        assert (info.kind, info.usb_firmware, info.usb_block_count) == ("dravik", 0x70000, 8)
    else:
        assert (info.kind, info.usb_firmware, info.usb_block_count) == ("pci", None, None)


def test_a_run_reads_back_what_was_written(device, read_path):
    outputs = (np.arange(3000) * 37).astype(np.uint16)
    start_loop_back(device, outputs)
    assert device.write_available() == device.fifo_size - 1 - outputs.size
    available = wait_for(device, 2800)
    assert available.count >= 2800 and not available.overflow
    block = np.full(3000, SENTINEL, dtype=np.uint16)
    assert device.read_into(block, 1000) == 1000
    assert device.read_into(block, 500, start=1000) == 500
    assert np.array_equal(block[:1500], outputs[:1500])
    assert (block[1500:] == SENTINEL).all()  # exactly the count returned
    assert device.read_into(block[:500]) == 500  # the whole of a view
    assert np.array_equal(block[:500], outputs[1500:2000])
    assert device.read_into(block, start=2500) == 500  # the rest from start
    assert np.array_equal(block[2500:], outputs[2000:2500])
    assert np.array_equal(device.read(300), outputs[2500:2800])
    device.stop()
    assert device.read(0).shape == (0,) and device.read_into(block, 0) == 0


def test_read_into_without_a_count_reads_what_is_available(device, read_path):
    outputs = (np.arange(8000) * 37).astype(np.uint16)
    start_loop_back(device, outputs)
    wait_for(device, 1000)
    device.stop()
    available = device.read_available().count
    assert 1000 <= available < outputs.size
    small = np.full(100, SENTINEL, dtype=np.uint16)
    assert device.read_into(small) == 100  # no more than the array holds
    assert np.array_equal(small, outputs[:100])
    block = np.full(65536, SENTINEL, dtype=np.uint16)
    assert device.read_into(block, start=np.int64(10)) == available - 100
    assert np.array_equal(block[10:available - 90], outputs[100:available])
    assert (block[:10] == SENTINEL).all() and (block[available - 90:] == SENTINEL).all()
    assert device.read_into(block) == 0
    assert device.read_available() == (0, False)
    assert device.write_available() == device.fifo_size - 1 - (outputs.size - available)


def test_read_counts_may_be_numpy_integers(pci, read_path):
    outputs = np.arange(100, dtype=np.uint16)
    start_loop_back(pci, outputs)
    wait_for(pci, 50)
    pci.stop()
    block = np.zeros(40, dtype=np.uint16)
    assert pci.read_into(block, np.int32(30), np.uint8(10)) == 30
    assert np.array_equal(block[10:], outputs[:30])
    assert np.array_equal(pci.read(np.int64(20)), outputs[30:50])


@pytest.mark.parametrize("outputs", [np.array([-1, -32768, 5, 32767], dtype=np.int16),
                                     [-1, -32768, 5, 65535]])
def test_outputs_are_16_bit_codes(pci, outputs):
    start_loop_back(pci, outputs)
    wait_for(pci, 4)
    assert np.array_equal(pci.read(4), np.asarray(outputs).astype(np.uint16))
    pci.stop()


@pytest.mark.parametrize("samples, count, start, error, words", [
    (np.zeros(8, dtype=np.int16), None, 0, TypeError, "uint16"),
    ([0] * 8, None, 0, TypeError, ""),
    (np.zeros(16, dtype=np.uint16)[::2], None, 0, ValueError, "contiguous"),
    (np.zeros(8, dtype=np.uint16), 9, 0, ValueError, "count"),
    (np.zeros(8, dtype=np.uint16), -1, 0, ValueError, "count"),
    (np.zeros(8, dtype=np.uint16), 4, 5, ValueError, "count"),
    (np.zeros(8, dtype=np.uint16), 2.0, 0, ValueError, "count must be an integer"),
    (np.zeros(8, dtype=np.uint16), None, 9, ValueError, "start"),
    (np.zeros(8, dtype=np.uint16), 1, -1, ValueError, "start"),
    (np.zeros(8, dtype=np.uint16), 1, 0.5, ValueError, "start must be an integer"),
])
def test_read_into_refuses_what_it_cannot_fill(pci, read_path, samples, count, start, error,
                                               words):
    pci.initialize_acquisition()
    with pytest.raises(error, match=words):
        pci.read_into(samples, count, start)
    assert pci.read_available().count == 0 and pci.write_available() == pci.fifo_size - 1


def test_read_into_refuses_an_array_made_read_only_since(pci, read_path):
    block = np.zeros(8, dtype=np.uint16)
    pci.initialize_acquisition()
    pci.read_into(block, 0)
    block.flags.writeable = False
    with pytest.raises(ValueError):
        pci.read_into(block, 1)


def test_clipping(pci):
    # Input 7 swings +-32000 codes: range 1 doubles it past the 16-bit range.
    for ranges, clipping in (([0] * 8, False), ([0] * 7 + [1], True)):
        pci.set_ranges(ranges)
        pci.set_sequence([0x0807])
        pci.set_interval(5)  # after the sequence, whose words pass through the interval latch
        pci.is_clipping()  # reading the flag clears it
        pci.initialize_acquisition()
        pci.start()
        wait_for(pci, 2000)
        pci.stop()
        assert pci.is_clipping() is clipping


@pytest.mark.parametrize("method, arguments, status", [
    ("timer", (), 31),
    ("acquisition_timers", (), 31),
    ("control_timers", (0, 0), 31),
    ("start_by_timer", (0,), 37),
    ("digital_input", (), 31),
    ("set_digital_output", (1,), 31),
    ("set_user_bit", (1,), 31),
])
def test_failures_raise_the_status(pci, method, arguments, status):
    with pytest.raises(korax.KoraxError) as raised:
        getattr(pci, method)(*arguments)
    assert raised.value.status == status
    assert raised.value.text == korax.status_text(status)


@pytest.mark.parametrize("method, arguments, name", [
    ("write", ([0, 65536],), "samples"),
    ("write", (np.array([-32769]),), "samples"),
    ("write", ([1.5],), "samples"),
    ("write", (7,), "samples"),
    ("set_ranges", ([0] * 7,), "ranges"),
    ("set_ranges", ([4] * 8,), "ranges"),
    ("set_ranges", ([-1] + [0] * 7,), "ranges"),
    ("set_ranges", ([0.5] * 8,), "ranges"),
    ("set_sequence", ([0x0800] * 4097,), "entries"),
    ("set_sequence", ([0x0800, -1],), "entries"),
    ("set_sequence", (np.array([0x0800, 0x10800]),), "entries"),
    ("set_sequence", ([0x0800, 0.5],), "entries"),
    ("set_interval", (0x10000,), "interval"),
    ("set_interval", (5.0,), "interval"),
    ("initialize", (1.5,), "type"),
    ("start", (-1,), "start_flags"),
    ("write_auxiliary_output", (-1,), "value"),
    ("set_digital_output", (0x10000,), "value"),
    ("set_user_bit", (-1,), "value"),
    ("control_timers", (0.5, 0), "first"),
    ("start_by_timer", (1 << 63,), "time"),
    ("read", (1 << 40,), "count"),
    ("read", (-1,), "count"),
    ("read", (4.0,), "count"),
])
def test_bad_arguments_are_refused_before_any_call(pci, library_calls, method, arguments, name):
    with pytest.raises(ValueError, match=f"^{name} "):
        getattr(pci, method)(*arguments)
    assert library_calls == []


def test_numpy_integers_are_integers(pci):
    pci.set_sequence(np.array([0x0800], dtype=np.uint16))
    pci.set_interval(np.int64(5))
    pci.set_ranges(np.zeros(8, dtype=np.uint8))
    pci.write_auxiliary_output(np.uint16(0xFFFF))
    pci.start(np.int8(0))
    pci.stop()


def test_dravik_lines_and_timers(dravik):
    first = dravik.timer()
    time.sleep(0.01)
    assert dravik.timer() > first
    assert dravik.control_timers(4, 7) == (4, 7)
    assert all(isinstance(value, int) for value in dravik.acquisition_timers())
    dravik.set_digital_output(0x1234)
    assert dravik.digital_input() == 0
    dravik.set_user_bit(1)
    dravik.start_by_timer(dravik.timer() + 1000)


@pytest.mark.parametrize("method, arguments", [
    ("write_auxiliary_output", (0x5A5A,)),
    ("set_ready_light", (False,)),
    ("set_ready_light", (True,)),
])
def test_lines_of_both_kinds(device, method, arguments):
    assert getattr(device, method)(*arguments) is None


def test_open_failure():
    with pytest.raises(korax.KoraxError) as raised:
        korax.Device(korax.pci(5))
    assert raised.value.status == 3 and raised.value.function == "KORAX_Open"


@pytest.fixture(scope="module")
def closed() -> korax.Device:
    """The virtual Dravik, closed (the next test that wants it opens it again)."""
    device = virtual("dravik")
    assert repr(device) == "<korax.Device dravik 0 (open)>"
    device.close()
    return device


def test_closing(closed):
    assert repr(closed) == "<korax.Device dravik 0 (closed)>" and closed.closed
    assert closed.close() == 1


@pytest.mark.parametrize("method, arguments", [
    ("initialize", ()), ("info", ()), ("set_sequence", ([0x0800],)), ("set_interval", (5,)),
    ("set_ranges", ([0] * 8,)), ("initialize_acquisition", ()), ("start", ()), ("stop", ()),
    ("read_available", ()), ("read", (4,)), ("read_into", (np.zeros(4, dtype=np.uint16),)),
    ("read_into", (np.zeros(4, dtype=np.uint16), 4)), ("write", ([1],)),
    ("write_available", ()), ("is_clipping", ()), ("write_auxiliary_output", (1,)),
    ("set_ready_light", (True,)), ("set_digital_output", (1,)), ("digital_input", ()),
    ("set_user_bit", (1,)), ("timer", ()), ("acquisition_timers", ()),
    ("control_timers", ()), ("start_by_timer", (0,)),
])
def test_a_closed_device_refuses_every_call(closed, library_calls, method, arguments):
    with pytest.raises(ValueError, match="^device is closed$"):
        getattr(closed, method)(*arguments)
    for attribute in ("record", "fifo_size"):
        with pytest.raises(ValueError, match="^device is closed$"):
            getattr(closed, attribute)
    assert library_calls == []


def test_a_device_opens_once_per_process(pci):
    for opening in (lambda: korax.Device.virtual("pci"), lambda: korax.Device(korax.pci(0))):
        with pytest.raises(RuntimeError, match="already open"):
            opening()
    assert pci.fifo_size == 1 << 20  # the open device is untouched
    pci.close()
    with korax.Device.virtual("pci") as again:
        assert not again.closed


def test_a_failed_open_without_a_driver_leaves_the_virtual_device_to_choose(tmp_path):
    output = run_python("""
        import os
        os.environ.pop("KORAX_DRIVER_PLUGIN", None)
        import korax
        try:
            korax.Device(0)
        except korax.KoraxError as error:
            print(error.status, error.function)
        with korax.Device.virtual("dravik") as device:
            print(device)
    """, cwd=tmp_path)
    assert output.splitlines() == ["3 KORAX_Open", "<korax.Device dravik 0 (open)>"]


def test_another_configuration_needs_another_process(pci):
    with pytest.raises(RuntimeError, match="KORAX_SIM_USB_FIRMWARE=0x50002"):
        korax.Device.virtual("dravik", firmware=0x50002)


def test_virtual_configuration_and_a_long_read_that_wraps_the_fifo(tmp_path):
    # A 256K FIFO, interval 4: about 2.3 s of samples, more than twice round the FIFO and its
    # position counters, read in 64K blocks. Input 0 is a triangle that moves at most 10 codes
    # per sample: a lost or repeated block would show as a jump.
    output = run_python("""
        import time, numpy as np, korax
        with korax.Device.virtual("dravik", firmware=0x50002, fifo="256K") as device:
            device.initialize()
            info = device.info()
            print(info.usb_firmware == 0x50002, info.fifo_size)
            device.set_ranges([0] * 8)
            device.set_sequence([0x0800])
            device.set_interval(4)
            device.initialize_acquisition()
            device.start()
            total = int(2.2 * device.fifo_size)
            samples = np.empty(total, dtype=np.uint16)
            read = 0
            while read < total:
                count, overflow = device.read_available()
                assert not overflow
                read += device.read_into(samples, min(count, total - read, 65536), read)
                time.sleep(0.005)
            device.stop()
            steps = np.abs(np.diff(samples.view(np.int16).astype(np.int32)))
            print(steps.max(), np.ptp(samples.view(np.int16)))
            device.initialize_acquisition()
            device.set_interval(1)
            device.start()
            time.sleep(0.5)
            print(device.read_available().overflow)
            device.stop()
    """, cwd=tmp_path)
    configured, continuity, overflow = output.splitlines()
    assert configured == "True 262144"
    largest_step, swing = map(int, continuity.split())
    assert largest_step <= 10 and swing > 7000
    assert overflow == "True"


@pytest.mark.parametrize("arguments", [
    {"kind": "usb"},
    {"fifo": "512K"},
    {"firmware": 0x50100},  # the minor takes one byte
    {"firmware": -1},
])
def test_virtual_refuses_a_device_that_cannot_be(arguments):
    with pytest.raises(ValueError):
        korax.Device.virtual(**arguments)


@pytest.mark.parametrize("count, function", [(4, "KORAX_ReadFIFO"),
                                             (None, "KORAX_GetFIFOReadAvailable")])
def test_read_into_raises_the_status(pci, read_path, count, function):
    korax.lib.KORAX_Close(pci.record)  # the record closed under the device: every call fails
    try:
        with pytest.raises(korax.KoraxError) as raised:
            pci.read_into(np.zeros(4, dtype=np.uint16), count)
        assert (raised.value.status, raised.value.function) == (3, function)
    finally:
        pci.close()
