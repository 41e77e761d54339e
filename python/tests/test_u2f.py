"""korax.u2f on container files written here."""

from __future__ import annotations

import struct
from pathlib import Path

import numpy as np
import pytest

import korax
from korax import u2f

MASK = 0xFFFFFFFF
SALT = 0x12345678


def data_checksum(data: bytes) -> int:
    whole = len(data) // 4 * 4
    total = sum(struct.unpack_from(f"<{whole // 4}I", data)) if whole else 0
    rest = len(data) % 4
    if rest:
        total += data[-1] << (8 * (rest - 1))
    elif data:
        total += struct.unpack_from("<I", data, whole - 4)[0]
    return (total + SALT) & MASK


def chunk(data: bytes, function: int = 0x10000, version: int = 0x70000, device: int = 2) -> bytes:
    words = [function, version, device, 2, 3, 0x30002, len(data), 0]
    words.append((sum(words) + SALT) & MASK)
    padding = b"\0" * (-len(data) % 4)
    return (struct.pack("<9I", *[w & MASK for w in words]) + data + padding
            + struct.pack("<I", data_checksum(data)))


def container(*chunks: bytes, product: int = 0, stamp: int = 77) -> bytes:
    head = struct.pack("<4I", stamp, product, len(chunks), (stamp + product + len(chunks) + SALT)
                       & MASK)
    return head + b"".join(chunks)


@pytest.fixture
def write(tmp_path: Path):
    def written(content: bytes, name: str = "KORAX.U2F") -> Path:
        path = tmp_path / name
        path.write_bytes(content)
        return path
    return written


FIRMWARE = bytes(range(7, 7 + 37))


def test_header(write):
    path = write(container(chunk(FIRMWARE), chunk(b"ab", function=0x300), stamp=5))
    assert u2f.header(path) == u2f.FileHeader(5, 0, 2, (5 + 0 + 2 + SALT) & MASK)


@pytest.mark.parametrize("content, code", [
    (container(chunk(FIRMWARE))[:12], 0x89B00000),               # too short
    (container(chunk(FIRMWARE))[:12] + b"\0\0\0\0", 0x89B20000),  # checksum off
])
def test_header_faults(write, content, code):
    path = write(content)
    with pytest.raises(korax.U2FError) as raised:
        u2f.header(path)
    assert raised.value.code == code
    assert (raised.value.file, raised.value.reason) == (str(path), None)  # the content's fault
    assert str(raised.value).startswith(f"{path}: 0x{code:08x}: ")


@pytest.mark.parametrize("name, reason", [("none.u2f", "No such file or directory"),
                                          (".", "Is a directory")])
@pytest.mark.parametrize("call", [u2f.header, lambda path: u2f.decode(path, u2f.Selector())])
def test_a_file_that_cannot_be_opened_is_named_with_the_reason(tmp_path, name, reason, call):
    path = tmp_path / name
    with pytest.raises(korax.U2FError) as raised:
        call(path)
    assert (raised.value.file, raised.value.reason) == (str(path), reason)
    assert raised.value.text in ("Open file error", "Read file error")
    assert str(path) in str(raised.value) and reason in str(raised.value)


@pytest.mark.parametrize("call", [u2f.header, lambda path: u2f.sizes(path, [u2f.Selector()]),
                                  lambda path: u2f.decode(path, u2f.Selector())])
def test_a_path_with_a_nul_is_refused(write, call):
    path = write(container(chunk(FIRMWARE)))  # what the name up to the NUL would open
    with pytest.raises(ValueError, match="NUL"):
        call(f"{path}\0.old")


def test_sizes_reports_each_selector_and_fills_it(write):
    path = write(container(chunk(b"logic", function=0x300, device=0), chunk(FIRMWARE), stamp=9))
    firmware, missing = u2f.Selector(function=0x10000), u2f.Selector(function=0x400)
    stamp, matches = u2f.sizes(path, [firmware, missing])
    assert stamp == 9
    assert matches == [u2f.Match(0x70000, len(FIRMWARE)), u2f.Match(-1, 0)]
    assert [m.found for m in matches] == [True, False]
    assert (firmware.version, firmware.size, firmware.device) == (0x70000, len(FIRMWARE), 2)
    assert missing == u2f.Selector(function=0x400)


@pytest.mark.parametrize("as_array", [False, True])
def test_decode(write, as_array):
    path = write(container(chunk(b"logic", function=0x300), chunk(FIRMWARE)))
    data = u2f.decode(path, u2f.Selector(function=0x10000), product=0, as_array=as_array)
    if as_array:
        assert data.dtype == np.uint8 and data.tobytes() == FIRMWARE
    else:
        assert data == FIRMWARE


def test_decode_fetches_the_first_match_whole_when_a_smaller_one_follows(write):
    # With size 0 ("any") the library does not fill the selector's size; the package pins it
    # after the size pass, so the data pass cannot put the first, larger chunk into a buffer
    # sized for another.
    big, small = bytes(range(200)), b"xy"
    path = write(container(chunk(big, version=1), chunk(small, version=1)))
    assert u2f.decode(path, u2f.Selector(function=0x10000, size=0, version=0)) == big


@pytest.mark.parametrize("content, product, code", [
    (container(chunk(FIRMWARE), product=1), 0, 0x89010000),
    (container(chunk(FIRMWARE))[:-1] + b"\x99", -1, 0x89B20000),  # data checksum
    (container(chunk(FIRMWARE))[:-20], -1, 0x89B00000),           # cut inside the data
])
def test_decode_faults(write, content, product, code):
    with pytest.raises(korax.U2FError) as raised:
        u2f.decode(write(content), u2f.Selector(function=0x10000), product=product)
    assert raised.value.code == code


def test_decode_without_a_match(write):
    with pytest.raises(LookupError):
        u2f.decode(write(container(chunk(FIRMWARE))), u2f.Selector(function=0x1))
