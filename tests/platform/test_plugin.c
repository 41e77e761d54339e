/* A minimal driver plug-in: one device, "\\.\KORAX", that echoes control input to output.
 * Built also spoiled: TEST_PLUGIN_READS_FAIL its data reads fail; and for the reasons a plug-in is
 * refused: TEST_PLUGIN_ABI another ABI version, TEST_PLUGIN_NO_ENTRY the entry under another name,
 * TEST_PLUGIN_NO_TABLE an entry without table. TEST_PLUGIN_REFUSES_USER: every name is there but
 * refuses this user (last error 5), as a device node without the user's access does.
 */
#include <stdlib.h>
#include <string.h>

#include "korax_driver.h"

#ifndef TEST_PLUGIN_ABI
#define TEST_PLUGIN_ABI KORAX_DRIVER_ABI_VERSION
#endif
#ifdef TEST_PLUGIN_NO_ENTRY
#define TEST_PLUGIN_ENTRY korax_driver_plugin_renamed
#else
#define TEST_PLUGIN_ENTRY korax_driver_plugin
#endif

struct korax_driver_endpoint {
  int unused;
};

static korax_driver_endpoint* open_device(void* context, const char* name, uint32_t* last_error) {
  (void)context;
#ifdef TEST_PLUGIN_REFUSES_USER
  (void)name;
  *last_error = 5;
  return NULL;
#endif
  if (strcmp(name, "\\\\.\\KORAX") != 0) {
    *last_error = 2;
    return NULL;
  }
  return calloc(1, sizeof(korax_driver_endpoint));
}

static int control(korax_driver_endpoint* endpoint, uint32_t code, const void* in,
                   uint32_t in_length, void* out, uint32_t out_length, uint32_t* bytes,
                   uint32_t* last_error) {
  (void)endpoint;
  if (code == 0x8000240C) {
    *last_error = 170;
    return 0;
  }
  uint32_t n = in_length < out_length ? in_length : out_length;
  if (n > 0) memcpy(out, in, n);
  *bytes = n;
  return 1;
}

static int transfer(korax_driver_endpoint* endpoint, void* buffer, uint32_t length, uint32_t* bytes,
                    uint32_t* last_error) {
  (void)endpoint;
#ifdef TEST_PLUGIN_READS_FAIL
  /* The variant built for the command line's tests: every data read is a device failure. */
  (void)buffer;
  (void)length;
  *bytes = 0;
  *last_error = 31;
  return 0;
#endif
  (void)last_error;
  memset(buffer, 0x5A, length);
  *bytes = length;
  return 1;
}

static int write_data(korax_driver_endpoint* endpoint, const void* buffer, uint32_t length,
                      uint32_t* bytes, uint32_t* last_error) {
  (void)endpoint;
  (void)buffer;
  (void)last_error;
  *bytes = length;
  return 1;
}

static void close_device(korax_driver_endpoint* endpoint) {
  free(endpoint);
}

static int port_read(void* context, uint16_t port, uint16_t* words, uint32_t count) {
  (void)context;
  if (port != 0x3E4) return 0;
  for (uint32_t i = 0; i < count; ++i) words[i] = 0x0BB0;
  return 1;
}

static const korax_driver_plugin_ops ops = {TEST_PLUGIN_ABI, NULL,      open_device,
                                            control,         transfer,  write_data,
                                            close_device,    port_read, NULL};

__attribute__((visibility("default"))) const korax_driver_plugin_ops* TEST_PLUGIN_ENTRY(void) {
#ifdef TEST_PLUGIN_NO_TABLE
  (void)ops;
  return NULL;
#else
  return &ops;
#endif
}
