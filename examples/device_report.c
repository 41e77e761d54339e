/* Opens a KORAX device and reports what it is.
 *
 *   device_report [SELECTOR]      0 the first PCI card (default), 0x10000 the first Dravik
 *
 * Without hardware, point the library at the virtual device:
 *   KORAX_DRIVER_PLUGIN=$(pkg-config --variable=sim_plugin korax) ./device_report 0x10000
 */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

#include "korax.h"

static int fail(const char* step, int32_t status) {
  char text[128];
  KORAX_GetStatusText(NULL, status, text, sizeof text);
  fprintf(stderr, "device_report: %s: status %" PRId32 ": %s\n", step, status, text);
  return 1;
}

/* A selector in decimal or 0x-hexadecimal. */
static int read_selector(const char* text, int32_t* selector) {
  char* end = NULL;
  const long value = strtol(text, &end, 0);
  if (end == text || *end != '\0' || value < 0 || value > INT32_MAX) return 0;
  *selector = (int32_t)value;
  return 1;
}

static int report(DeviceRecord* device) {
  int32_t type = 0, number = 0;
  KORAX_GetDeviceInfo(device, &type, &number);
  printf("device\t%s %" PRId32 "\n", type == 1 ? "Dravik" : "PCI card", number);

  VersionRecord driver;
  int32_t status = KORAX_GetVersion(device, NULL, &driver);
  if (status != KORAX_SUCCESS) return fail("KORAX_GetVersion", status);
  printf("driver\t%" PRId32 ".%" PRId32 " (%s)\n", driver.major, driver.minor, driver.description);

  if (type == 1) {
    int32_t blockCount = 0, firmware = 0, serial = 0;
    status = KORAX_GetUSBInfo(device, NULL, &blockCount, &firmware, &serial);
    if (status != KORAX_SUCCESS) return fail("KORAX_GetUSBInfo", status);
    printf("firmware\t%" PRId32 ".%" PRId32 "\n", firmware >> 16, firmware & 0xFFFF);
    printf("block count\t%" PRId32 "\n", blockCount);
    printf("serial number\t%" PRIu32 "\n", (uint32_t)serial);
  } else {
    uint32_t serial = 0;
    status = KORAX_GetPCISerialNumber(device, &serial);
    if (status != KORAX_SUCCESS) return fail("KORAX_GetPCISerialNumber", status);
    printf("serial number\t%" PRIu32 "\n", serial);
  }
  return 0;
}

int main(int argc, char** argv) {
  int32_t selector = KORAX_SELECTOR_PCI(0);
  if (argc > 2 || (argc == 2 && !read_selector(argv[1], &selector))) {
    fprintf(stderr, "usage: device_report [SELECTOR]\n");
    return 2;
  }

  VersionRecord library;
  KORAX_GetVersion(NULL, &library, NULL);
  printf("library\t%" PRId32 ".%" PRId32 "\n", library.major, library.minor);

  /* The record's size is the library's business: ask for it. */
  DeviceRecord* device = malloc((size_t)KORAX_GetStructureSize());
  if (device == NULL) return 1;
  const int32_t status = KORAX_Open(device, selector);
  const int result = status == KORAX_SUCCESS ? report(device) : fail("KORAX_Open", status);
  KORAX_Close(device); /* also after a failed open: it may hold a driver handle */
  free(device);
  return result;
}
