/* Driver-endpoint plug-in interface of the KORAX library's hosted platform.
 *
 * On hosts without the Windows drivers, the library resolves driver device names ("\\.\KORAX",
 * "\\.\KORAXD2", "\\.\KORAXU0", "\\.\EZUSB-0", ...) to endpoints. A shared object named in the
 * environment variable KORAX_DRIVER_PLUGIN (a relative path is taken from the current directory,
 * never from the library search path) can provide them: it exports the function
 * korax_driver_plugin(), which returns a table of the operations below. The virtual device is such
 * a plug-in; a real back-end (for example a USB endpoint for the Dravik) plugs in the same way.
 *
 * Every operation reports success as 1 and failure as 0 with *last_error set to a Windows
 * last-error value (2 not found, 31 device failure, 170 busy, ...). Byte counts are reported
 * through *bytes, also on failure. Calls on one endpoint never overlap.
 */
#ifndef KORAX_DRIVER_H
#define KORAX_DRIVER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KORAX_DRIVER_ABI_VERSION 1u

typedef struct korax_driver_endpoint korax_driver_endpoint; /* one open handle, plug-in owned */

typedef struct korax_driver_plugin_ops {
  uint32_t abi_version; /* KORAX_DRIVER_ABI_VERSION */
  void* context;        /* passed back to open and the port operations */

  /* Opens a driver device by name; NULL with *last_error set when there is none. */
  korax_driver_endpoint* (*open)(void* context, const char* name, uint32_t* last_error);
  /* Device control with a driver code; buffers may be NULL with length 0. */
  int (*control)(korax_driver_endpoint* endpoint, uint32_t code, const void* in, uint32_t in_length,
                 void* out, uint32_t out_length, uint32_t* bytes, uint32_t* last_error);
  /* File read and write on the handle. */
  int (*read)(korax_driver_endpoint* endpoint, void* buffer, uint32_t length, uint32_t* bytes,
              uint32_t* last_error);
  int (*write)(korax_driver_endpoint* endpoint, const void* buffer, uint32_t length,
               uint32_t* bytes, uint32_t* last_error);
  /* Closes the handle; the endpoint is not used afterwards. */
  void (*close)(korax_driver_endpoint* endpoint);

  /* Optional (may be NULL): 16-bit port string I/O for direct port access. Returns 0 when the
   * plug-in claims no device at that port (the port then reads 0xFFFF). */
  int (*port_read)(void* context, uint16_t port, uint16_t* words, uint32_t count);
  int (*port_write)(void* context, uint16_t port, const uint16_t* words, uint32_t count);
} korax_driver_plugin_ops;

/* The one symbol a plug-in exports. It may return NULL to refuse (a configuration it cannot use);
 * the library then offers no device and korax doctor reports that no table was offered. */
typedef const korax_driver_plugin_ops* (*korax_driver_plugin_entry)(void);
#define KORAX_DRIVER_PLUGIN_SYMBOL "korax_driver_plugin"

#ifdef __cplusplus
}
#endif

#endif /* KORAX_DRIVER_H */
