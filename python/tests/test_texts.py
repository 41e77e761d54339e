"""Status texts, error texts, catalogue texts and the exceptions that carry them."""

from __future__ import annotations

import pytest

import korax


@pytest.mark.parametrize("status, text", [
    (0, "Success"),
    (3, "Driver or host interface card not installed."),
    (4, "Input FIFO overflow. Data acquisition too fast for program."),
    (35, "Dravik communication error"),
    (37, "Unknown driver status value. Internal error."),  # no message of its own
])
def test_status_text(status, text):
    assert korax.status_text(status) == text


@pytest.mark.parametrize("code, text", [
    (0, "Success"),
    (0x89100000, "Device - Oskel; Type - Open; GN - 0; LN - 0; Loc - User layer; Rel - U2F"),
    (0xFFFFFFFF, "Device - Unknown; Type - Unknown; GN - F; LN - F; Loc - Unknown; Rel - Unknown"),
])
def test_error_text(code, text):
    assert korax.error_text(code) == text


@pytest.mark.parametrize("id_type, code, product, text", [
    ("function", 0x10000, 0, "Dravik Standard code"),
    (1, 0x10000, 0, "Dravik Standard code"),
    ("product", 1, 0, "Oskel"),
    ("device", 2, 0, "Dravik Microprocessor"),
    ("chip", 0x10001, 7, "Xilinx FPGA 3195A"),
    ("error", 0x89B20000, 0, "Checksum error"),
])
def test_catalogue(id_type, code, product, text):
    assert korax.catalogue(id_type, code, product) == text


@pytest.mark.parametrize("id_type, code, product, text", [
    ("function", 0x10005, 0, "This function (65541) for KORAX is not defined"),
    ("function", 0x300, 7, "This product (7) is not defined"),
    ("error", 0x89B40000, 0, "This error (0x89B40000) is not defined"),
    (0xFFFFFFFF, 0, 0, "This type of ID (-1) is not defined"),
])
def test_catalogue_raises_with_the_not_defined_text(id_type, code, product, text):
    with pytest.raises(korax.U2FError) as raised:
        korax.catalogue(id_type, code, product)
    assert raised.value.code == 0x89700000 and raised.value.text == text


def test_korax_error_carries_status_text_and_function():
    error = korax.KoraxError(4, function="KORAX_ReadFIFO")
    assert (error.status, error.text, error.function) == (4, korax.status_text(4), "KORAX_ReadFIFO")
    assert str(error) == f"KORAX_ReadFIFO: status 4: {korax.status_text(4)}"
    assert korax.KoraxError(24, "given").text == "given"


def test_u2f_error_carries_code_text_and_description():
    error = korax.U2FError(0x89B20000)
    assert error.text == "Checksum error"
    assert error.description == korax.error_text(0x89B20000)
    assert str(error) == "0x89b20000: Checksum error"
