/* Updates a Dravik's USB firmware from a firmware container (a U2F file such as KORAX.U2F) when the
 * container holds a newer version than the one running.
 *
 *   firmware_update CONTAINER [SELECTOR]     0x10000 the first Dravik (default)
 *
 * KORAX_Initialize does the same from "KORAX.U2F" on its own; this is the update by itself, from
 * any container. Without hardware:
 *   KORAX_DRIVER_PLUGIN=$(pkg-config --variable=sim_plugin korax) ./firmware_update KORAX.U2F
 */
#define _POSIX_C_SOURCE 199309L
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "korax.h"

/* The container's chunk of the Dravik's USB firmware: function 0x10000, device 2. */
enum { kUsbFirmwareFunction = 0x10000, kDravikMicroprocessor = 2 };
/* The firmware text carries the device's serial number in its first record's first four data
 * bytes: text positions 9 to 16, two hexadecimal digits a byte, least significant byte first. */
enum { kSerialStart = 9, kSerialEnd = 17 };

enum Found { kFailed, kUpToDate, kNewer };

struct UsbInfo {
  int32_t firmware, blockCount, serial;
};

static int fail(const char* step, int32_t status) {
  char text[128];
  KORAX_GetStatusText(NULL, status, text, sizeof text);
  fprintf(stderr, "firmware_update: %s: status %" PRId32 ": %s\n", step, status, text);
  return 1;
}

static enum Found fail_container(const char* file, ErrorCode code) {
  char text[256] = "";
  GetErrorType(code, sizeof text - 1, text);
  fprintf(stderr, "firmware_update: %s: 0x%08" PRIX32 ": %s\n", file, (uint32_t)code, text);
  return kFailed;
}

static int32_t open_dravik(DeviceRecord* device, int32_t selector, struct UsbInfo* info) {
  int32_t status = KORAX_Open(device, selector);
  if (status == KORAX_SUCCESS)
    status = KORAX_GetUSBInfo(device, NULL, &info->blockCount, &info->firmware, &info->serial);
  return status;
}

static void print_firmware(const char* what, int32_t version) {
  printf("%s\t%" PRId32 ".%" PRId32 "\n", what, version >> 16, version & 0xFFFF);
}

static void write_serial(char* text, uint32_t serial) {
  static const char digits[] = "0123456789ABCDEF";
  for (int i = 0; i < 4; ++i) {
    const unsigned byte = (serial >> (8 * i)) & 0xFF;
    text[kSerialStart + 2 * i] = digits[byte >> 4];
    text[kSerialStart + 2 * i + 1] = digits[byte & 0xF];
  }
}

/* Looks for the container's firmware and, when it is newer than `running`, reads its text into
 * *text (malloc'd, *size bytes). Failures are said on standard error. */
static enum Found newer_firmware(const char* container, int32_t running, char** text,
                                 int32_t* size) {
  U2FSelector selector = {kUsbFirmwareFunction, -1, kDravikMicroprocessor, -1, -1, -1, -1, -1, 0};
  int32_t version = -1;
  ErrorCode code = GetSizeU2F(container, 0, 1, &selector, NULL, &version, size);
  if (code != KORAX_U2F_SUCCESS) return fail_container(container, code);
  if (version == -1) {
    fprintf(stderr, "firmware_update: %s holds no Dravik firmware\n", container);
    return kFailed;
  }
  print_firmware("container", version);
  if ((uint32_t)version <= (uint32_t)running) return kUpToDate;
  if (*size < kSerialEnd) {
    fprintf(stderr, "firmware_update: %s: the firmware text is too short\n", container);
    return kFailed;
  }
  *text = malloc((size_t)*size);
  if (*text == NULL) return kFailed;
  uint8_t* destination = (uint8_t*)*text;
  code = DecodeU2F(container, 0, 1, &selector, NULL, NULL, &destination);
  if (code == KORAX_U2F_SUCCESS) return kNewer;
  free(*text);
  return fail_container(container, code);
}

static int update(DeviceRecord* device, int32_t selector, const char* container) {
  struct UsbInfo info;
  int32_t status = open_dravik(device, selector, &info);
  if (status != KORAX_SUCCESS) return fail("open", status);
  print_firmware("running", info.firmware);

  char* text = NULL;
  int32_t size = 0;
  const enum Found found = newer_firmware(container, info.firmware, &text, &size);
  if (found == kUpToDate) printf("result\tup to date\n");
  if (found != kNewer) return found == kFailed;
  write_serial(text, (uint32_t)info.serial); /* the device keeps its serial number */
  status = KORAX_LoadUSB(device, size, text);
  free(text);
  if (status != KORAX_SUCCESS) return fail("KORAX_LoadUSB", status);

  /* The new firmware needs a moment to come up; the record was opened for the old one, so open
   * the device again to talk to the new one. */
  const struct timespec pause = {0, 10000000};
  nanosleep(&pause, NULL);
  KORAX_Close(device);
  status = open_dravik(device, selector, &info);
  if (status != KORAX_SUCCESS) return fail("open after the update", status);
  print_firmware("updated", info.firmware);
  printf("serial number\t%" PRIu32 "\n", (uint32_t)info.serial);
  return 0;
}

int main(int argc, char** argv) {
  long selector = KORAX_SELECTOR_DRAVIK(0);
  char* end = NULL;
  if (argc == 3) selector = strtol(argv[2], &end, 0);
  if (argc < 2 || argc > 3 || (end != NULL && (end == argv[2] || *end != '\0')) || selector < 0 ||
      selector > INT32_MAX) {
    fprintf(stderr, "usage: firmware_update CONTAINER [SELECTOR]\n");
    return 2;
  }
  DeviceRecord* device = malloc((size_t)KORAX_GetStructureSize());
  if (device == NULL) return 1;
  const int result = update(device, (int32_t)selector, argv[1]);
  KORAX_Close(device);
  free(device);
  return result;
}
