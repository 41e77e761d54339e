/* The messages between the KORAX relay driver and the user-mode relay that answers for it.
 *
 * The driver pends every request a program makes on one of its KORAX device names (open, close,
 * device control, read, write) until the relay fetches it through the control device; the relay
 * answers it from the virtual device and fetches the next request in the same call. Shared by the
 * driver (C, kernel) and the relay (C++, user mode): plain C with fixed-width fields. */
#ifndef KORAX_RELAY_PROTOCOL_H
#define KORAX_RELAY_PROTOCOL_H

#include <stdint.h>

/* The control device the relay opens (one relay at a time). */
#define KORAX_RELAY_DEVICE "\\\\.\\KoraxRelay"

/* Answers the request of the input buffer, if any, and returns the next request in the output
 * buffer, waiting until there is one. FILE_DEVICE_UNKNOWN, function 0xA00, METHOD_BUFFERED. */
#define KORAX_RELAY_EXCHANGE 0x00222800u

/* Names the devices the relay serves: 16 bytes each, as korax_relay_request.name; only those names
 * exist while it is attached. Fails (last error 32) when another relay is attached; opens are not
 * waited for, so this is where a relay learns it. Function 0xA01. */
#define KORAX_RELAY_ATTACHED 0x00222804u

/* The most bytes one request carries in either direction (a whole 1M-sample FIFO is 2 MiB); a
 * larger one fails with last error 1450 (ERROR_NO_SYSTEM_RESOURCES). */
#define KORAX_RELAY_MAX_DATA (4u << 20)

/* What a request asks: the I/O request's major function. */
enum korax_relay_operation {
  KORAX_RELAY_OPEN = 0x00,    /* IRP_MJ_CREATE */
  KORAX_RELAY_CLOSE = 0x02,   /* IRP_MJ_CLOSE */
  KORAX_RELAY_READ = 0x03,    /* IRP_MJ_READ */
  KORAX_RELAY_WRITE = 0x04,   /* IRP_MJ_WRITE */
  KORAX_RELAY_CONTROL = 0x0E  /* IRP_MJ_DEVICE_CONTROL */
};

/* A request, followed by `in_length` bytes: the input of a device control or the data of a write;
 * for a device control whose second buffer the caller fills (METHOD_IN_DIRECT) its `out_length`
 * bytes follow as well. */
typedef struct korax_relay_request {
  uint32_t id;         /* echoed by the answer */
  uint32_t operation;  /* enum korax_relay_operation */
  uint32_t code;       /* the control code of a device control */
  uint32_t in_length;
  uint32_t out_length; /* room for the answer's data: the output buffer or the read's length */
  uint32_t out_follows; /* 1: the second buffer's bytes follow the input */
  uint64_t file;        /* the open handle this request belongs to */
  char name[16];        /* the device name without "\\.\", e.g. "KORAXU0" */
} korax_relay_request;

/* An answer, followed by the data for the caller's output buffer or read (at most its room). */
typedef struct korax_relay_answer {
  uint32_t id;
  uint32_t ok;    /* 1: success; 0: failure with `error` */
  uint32_t error; /* the Windows last-error value of a failure */
  uint32_t bytes; /* bytes returned (device control) or moved (read, write) */
} korax_relay_answer;

#endif
