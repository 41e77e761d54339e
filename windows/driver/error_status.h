/* The Windows last-error values of the virtual device's drivers as the NTSTATUS a kernel driver
 * completes a request with: each one the status that Windows (and Wine) turns back into that same
 * last error in the calling program. Plain C, for the driver and for the test that checks the
 * round trip. */
#ifndef KORAX_ERROR_STATUS_H
#define KORAX_ERROR_STATUS_H

#include <stdint.h>

/* Errors of the relay itself. */
#define KORAX_ERROR_NO_SYSTEM_RESOURCES 1450u /* a request too large for the relay */
#define KORAX_ERROR_NOT_CONNECTED 1167u       /* no relay answers */

static inline uint32_t korax_error_status(uint32_t error) {
  switch (error) {
    case 1: return 0xC0000010u;    /* STATUS_INVALID_DEVICE_REQUEST */
    case 2: return 0xC0000034u;    /* STATUS_OBJECT_NAME_NOT_FOUND */
    case 6: return 0xC0000008u;    /* STATUS_INVALID_HANDLE */
    case 31: return 0xC0000001u;   /* STATUS_UNSUCCESSFUL */
    case 32: return 0xC0000043u;   /* STATUS_SHARING_VIOLATION */
    case 87: return 0xC000000Du;   /* STATUS_INVALID_PARAMETER */
    case 170: return 0x80000011u;  /* STATUS_DEVICE_BUSY */
    case 1167: return 0xC000009Du; /* STATUS_DEVICE_NOT_CONNECTED */
    case 1450: return 0xC000009Au; /* STATUS_INSUFFICIENT_RESOURCES */
  }
  /* Any other value: the NT-Win32 facility, whose low word is the error itself. */
  return 0xC0070000u | (error & 0xFFFFu);
}

#endif
