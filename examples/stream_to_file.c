/* A streaming acquisition: analog inputs 0 to 3, one step of the sequence every 100 microseconds,
 * read from the FIFO as the device fills it and written to a file of 16-bit samples (host byte
 * order, one frame of four samples after the other).
 *
 *   stream_to_file FILE FRAMES [SELECTOR]    0 the first PCI card (default), 0x10000 the first
 * Dravik
 *
 * Without hardware:
 *   KORAX_DRIVER_PLUGIN=$(pkg-config --variable=sim_plugin korax) ./stream_to_file run.bin 10000
 */
#define _POSIX_C_SOURCE 199309L
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "korax.h"

enum { kInputs = 4, kInterval = 100, kBlockFrames = 4096, kStallMilliseconds = 5000 };

static int fail(const char* step, int32_t status) {
  char text[128];
  KORAX_GetStatusText(NULL, status, text, sizeof text);
  fprintf(stderr, "stream_to_file: %s: status %" PRId32 ": %s\n", step, status, text);
  return 1;
}

static int read_number(const char* text, long minimum, long* number) {
  char* end = NULL;
  *number = strtol(text, &end, 0);
  return end != text && *end == '\0' && *number >= minimum && *number <= INT32_MAX;
}

/* Sequence: one instruction word per input, 0x0800 plus the input's number (sample that input). */
static int32_t set_up(DeviceRecord* device) {
  const int32_t ranges[8] = {0};
  int32_t sequence[kInputs];
  for (int i = 0; i < kInputs; ++i) sequence[i] = 0x0800 + i;
  int32_t status = KORAX_Initialize(device, 0);
  if (status == KORAX_SUCCESS) status = KORAX_SetRange(device, ranges);
  if (status == KORAX_SUCCESS) status = KORAX_SetSequence(device, kInputs, sequence);
  if (status == KORAX_SUCCESS) status = KORAX_SetSamplingInterval(device, kInterval, 0);
  if (status == KORAX_SUCCESS) status = KORAX_InitializeAcquisition(device);
  return status;
}

/* Reads `frames` frames into `file`. A block read from the FIFO is written to the file only once
 * the next query shows no overflow: only then is it known that the device did not overwrite it
 * while it was being read. */
static int stream(DeviceRecord* device, FILE* file, long frames) {
  static uint16_t block[kBlockFrames * kInputs];
  const long wanted = frames * kInputs;
  long kept = 0, pending = 0;
  long idle = 0; /* milliseconds without a sample: a device that does not sample ends the run */
  for (;;) {
    int32_t available = 0, overflow = 0;
    const int32_t status = KORAX_GetFIFOReadAvailableOverflow(device, &available, &overflow);
    if (status != KORAX_SUCCESS) return fail("KORAX_GetFIFOReadAvailableOverflow", status);
    if (overflow) {
      fprintf(stderr, "stream_to_file: the FIFO overflowed; %ld samples were kept\n", kept);
      return 1;
    }
    if (pending > 0 && fwrite(block, sizeof block[0], (size_t)pending, file) != (size_t)pending) {
      perror("stream_to_file: write");
      return 1;
    }
    kept += pending;
    pending = 0;
    if (kept == wanted) return 0;

    long count = available - available % kInputs; /* whole frames only */
    if (count > kBlockFrames * kInputs) count = kBlockFrames * kInputs;
    if (count > wanted - kept) count = wanted - kept;
    if (count == 0) {
      const struct timespec pause = {0, 1000000}; /* 1 ms: let the device fill the FIFO */
      if (available == 0 && ++idle > kStallMilliseconds) {
        fprintf(stderr, "stream_to_file: no sample came for %d s: the device is not sampling; "
                        "%ld samples were kept\n", kStallMilliseconds / 1000, kept);
        return 1;
      }
      nanosleep(&pause, NULL);
      continue;
    }
    idle = 0;
    const int32_t read = KORAX_ReadFIFO(device, (int32_t)count, block);
    if (read != KORAX_SUCCESS) return fail("KORAX_ReadFIFO", read);
    pending = count;
  }
}

int main(int argc, char** argv) {
  long frames = 0, selector = KORAX_SELECTOR_PCI(0);
  if (argc < 3 || argc > 4 || !read_number(argv[2], 1, &frames) || frames > INT32_MAX / kInputs ||
      (argc == 4 && !read_number(argv[3], 0, &selector))) {
    fprintf(stderr, "usage: stream_to_file FILE FRAMES [SELECTOR]\n");
    return 2;
  }
  FILE* file = fopen(argv[1], "wb");
  if (file == NULL) {
    perror(argv[1]);
    return 1;
  }
  DeviceRecord* device = malloc((size_t)KORAX_GetStructureSize());
  if (device == NULL) return 1;

  int result = 1;
  int32_t status = KORAX_Open(device, (int32_t)selector);
  if (status != KORAX_SUCCESS) {
    fail("KORAX_Open", status);
  } else if ((status = set_up(device)) != KORAX_SUCCESS) {
    fail("set-up", status);
  } else if ((status = KORAX_Start(device, 0, 0, 0, 0)) != KORAX_SUCCESS) {
    fail("KORAX_Start", status);
  } else {
    result = stream(device, file, frames);
    status = KORAX_Stop(device); /* whatever happened: the device must not run on */
    if (status != KORAX_SUCCESS && result == 0) result = fail("KORAX_Stop", status);
  }
  KORAX_Close(device);
  free(device);
  if (fclose(file) != 0 && result == 0) {
    perror(argv[1]);
    result = 1;
  }
  if (result == 0) printf("frames\t%ld x %d samples written to %s\n", frames, kInputs, argv[1]);
  return result;
}
