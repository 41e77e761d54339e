"""The shared library's exported functions, one to one, through ctypes.

Every function of ``include/korax.h`` is an attribute of this module under its C name, with its
argument and result types declared: ``korax.lib.KORAX_Open(record, selector)``. They return what
the C functions return (status codes, error codes, counts) and raise nothing; the rest of the
package builds on them. Buffers that the C functions read or fill (samples, sequences, ROM blocks,
images, configuration headers) are declared as ``void*``, so a NumPy array's address
(``array.ctypes.data``), a ctypes array or ``None`` can be passed.

``FUNCTIONS`` names them all; a test checks it against the library's exports.
"""

from __future__ import annotations

import ctypes
from ctypes import POINTER, c_char, c_char_p, c_int32, c_int64, c_uint16, c_uint32, c_uint64
from ctypes import c_void_p

from ._locate import locate

PATH = locate("library")
_library = ctypes.CDLL(str(PATH))


class VersionRecord(ctypes.Structure):
    """The library's or the driver's version: major, minor and two texts."""

    _fields_ = [("major", c_int32), ("minor", c_int32), ("description", c_char * 80),
                ("date", c_char * 80)]


class U2FFileHeader(ctypes.Structure):
    """A firmware container's 16-byte file header."""

    _fields_ = [("fileStamp", c_int32), ("product", c_int32), ("chunkCount", c_uint32),
                ("checksum", c_uint32)]


_CHUNK_FIELDS = [(name, c_int32) for name in ("function", "version", "device", "chip", "speed",
                                              "memory", "size", "algorithm", "checksum")]


class U2FChunkHeader(ctypes.Structure):
    """A chunk's 36-byte header: nine key words."""

    _fields_ = _CHUNK_FIELDS


class U2FSelector(ctypes.Structure):
    """A chunk pattern: -1 matches any value (and is filled with the chunk's), ``version`` and
    ``size`` also match any value when 0."""

    _fields_ = _CHUNK_FIELDS


_record = c_void_p  # DeviceRecord*
_int_out = POINTER(c_int32)
_text = POINTER(c_char)

# name: (result type, argument types), in the header's order.
_PROTOTYPES = {
    "KORAX_GetStructureSize": (c_int32, []),
    "KORAX_GetStatusText": (c_int32, [_record, c_int32, _text, c_int32]),
    "KORAX_SingleWriteROM34": (c_int32, [_record, c_int32, c_uint16]),
    "KORAX_SingleReadROM4": (c_int32, [_record, POINTER(c_uint16)]),
    "KORAX_Open": (c_int32, [_record, c_int32]),
    "KORAX_Close": (c_int32, [_record]),
    "KORAX_GetDeviceInfo": (c_int32, [_record, _int_out, _int_out]),
    "KORAX_GetUSBInfo": (c_int32, [_record, _int_out, _int_out, _int_out, _int_out]),
    "KORAX_GetVersion": (c_int32, [_record, POINTER(VersionRecord), POINTER(VersionRecord)]),
    "KORAX_GetDriverHandle": (c_int32, [_record, POINTER(c_void_p)]),
    "KORAX_Reserve": (c_int32, [_record, _int_out]),
    "KORAX_Release": (c_int32, [_record]),
    "KORAX_AllocateMemory": (c_int32, [_record, c_int32, POINTER(c_uint32)]),
    "KORAX_FreeMemory": (c_int32, [_record]),
    "KORAX_ReadPCIConfig": (c_int32, [_record, c_void_p]),
    "KORAX_WritePCIConfig": (c_int32, [_record, c_void_p]),
    "KORAX_LoadUSB": (c_int32, [_record, c_int32, c_char_p]),
    "KORAX_Initialize": (c_int32, [_record, c_int32]),
    "KORAX_InitializeCustom": (c_int32, [_record, c_void_p, c_void_p]),
    "KORAX_InitializeAcquisition": (c_int32, [_record]),
    "KORAX_SetSequence": (c_int32, [_record, c_int32, c_void_p]),
    "KORAX_SetSamplingInterval": (c_int32, [_record, c_int32, c_int32]),
    "KORAX_SetRange": (c_int32, [_record, c_void_p]),
    "KORAX_SetExternalTriggerMode": (c_int32, [_record, c_int32, c_int32]),
    "KORAX_SetDigitalInputMode": (c_int32, [_record, c_int32, c_int32]),
    "KORAX_SetBank": (c_int32, [_record, c_int32]),
    "KORAX_SetDACShift": (c_int32, [_record, c_int32]),
    "KORAX_Stop": (c_int32, [_record]),
    "KORAX_WriteFIFO": (c_int32, [_record, c_int32, c_void_p]),
    "KORAX_ReadFIFO": (c_int32, [_record, c_int32, c_void_p]),
    "KORAX_GetFIFOReadAvailable": (c_int32, [_record, _int_out]),
    "KORAX_GetFIFOReadAvailableOverflow": (c_int32, [_record, _int_out, _int_out]),
    "KORAX_GetFIFOWriteAvailable": (c_int32, [_record, _int_out]),
    "KORAX_GetFIFOSize": (c_int32, [_record]),
    "KORAX_GetFIFOOverflow": (c_int32, [_record, _int_out]),
    "KORAX_GetStatusOverflow": (c_int32, []),
    "KORAX_IsClipping": (c_int32, [_record, _int_out]),
    "KORAX_Start": (c_int32, [_record, c_int32, c_int32, c_int32, c_int32]),
    "KORAX_StartByTimer": (c_int32, [_record, c_int32, c_int32, c_int32, c_int32, c_int64]),
    "KORAX_StartUSBDC": (c_int32, [_record, c_int32, c_int32, c_int32]),
    "KORAX_StopAndInitialize": (c_int32, [_record, c_int32, c_int32]),
    "KORAX_SetupAcquisition": (c_int32, [_record, c_int32, c_int32, c_int32, c_void_p, c_int32,
                                         c_int32, c_int32, c_int32, c_int32, c_int32, c_int32]),
    "KORAX_SmallRun": (c_int32, [_record, c_int32, c_void_p, c_int32, c_int32, c_int32, c_void_p,
                                 c_int32, c_void_p, c_int32, c_int32]),
    "KORAX_GetTimer": (c_int32, [_record, POINTER(c_uint64)]),
    "KORAX_GetAcqTimer": (c_int32, [_record, POINTER(c_uint64), POINTER(c_uint64)]),
    "KORAX_ControlTimers": (c_int32, [_record, c_int32, _int_out, c_int32, _int_out]),
    "KORAX_WriteAuxiliaryDigitalOutput": (c_int32, [_record, c_int32]),
    "KORAX_SetReadyLight": (c_int32, [_record, c_int32]),
    "KORAX_SetUSBDigitalOutput": (c_int32, [_record, c_int32]),
    "KORAX_GetUSBDigitalInput": (c_int32, [_record, _int_out]),
    "KORAX_SetUSBUserBit": (c_int32, [_record, c_int32]),
    "KORAX_ReadROM": (c_int32, [_record, c_int32, c_int32, c_void_p]),
    "KORAX_WriteROM": (c_int32, [_record, c_int32, c_void_p]),
    "KORAX_ReadPCIROMSector": (c_int32, [_record, c_int32, c_void_p]),
    "KORAX_WritePCIROMSector": (c_int32, [_record, c_int32, c_void_p]),
    "KORAX_GetPCISerialNumber": (c_int32, [_record, POINTER(c_uint32)]),
    "GetHeaderU2F": (c_uint32, [c_char_p, POINTER(U2FFileHeader)]),
    "GetSizeU2F": (c_uint32, [c_char_p, c_int32, c_uint32, POINTER(U2FSelector), _int_out,
                              _int_out, _int_out]),
    "DecodeU2F": (c_uint32, [c_char_p, c_int32, c_uint32, POINTER(U2FSelector), _int_out,
                             _int_out, POINTER(c_void_p)]),
    "GetErrorType": (c_int32, [c_uint32, c_uint32, _text]),
    "GetInfoU2F": (c_uint32, [c_uint32, c_uint32, c_int32, c_uint32, _text]),
}

FUNCTIONS: tuple[str, ...] = tuple(_PROTOTYPES)


def _bind(name: str, result: type, arguments: list) -> ctypes._CFuncPtr:
    function = getattr(_library, name)
    function.restype = result
    function.argtypes = arguments
    return function


globals().update({name: _bind(name, *types) for name, types in _PROTOTYPES.items()})
