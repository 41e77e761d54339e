/* An acquisition program of the kind users write, built with MinGW against korax.h and the import
 * library alone: open the first PCI card, initialize it, acquire a few blocks of two inputs, close.
 *
 *   i686-w64-mingw32-gcc acquire.c -I include -L build/win32 -lkorax -o acquire.exe
 *
 * Prints what it does; on a failure the status and its text, and exits with 1. */
#include <stdio.h>
#include <stdlib.h>

#include "korax.h"

#define BLOCKS 4
#define BLOCK_SAMPLES 1024

static int failed(DeviceRecord* record, const char* step, int32_t status) {
  char text[128];
  if (status == KORAX_SUCCESS) return 0;
  KORAX_GetStatusText(record, status, text, (int32_t)sizeof text);
  printf("%s: status %d (%s)\n", step, (int)status, text);
  return 1;
}

static int acquire(DeviceRecord* record) {
  static const int32_t sequence[2] = {0x0800, 0x0801}; /* analog inputs 0 and 1 */
  static uint16_t outputs[BLOCK_SAMPLES];
  static uint16_t samples[BLOCK_SAMPLES];
  int32_t available = 0;
  int32_t overflow = 0;
  long total = 0;
  int block = 0;
  if (failed(record, "KORAX_Initialize", KORAX_Initialize(record, 0)) ||
      failed(record, "KORAX_SetSequence", KORAX_SetSequence(record, 2, sequence)) ||
      failed(record, "KORAX_SetSamplingInterval", KORAX_SetSamplingInterval(record, 100, 0)) ||
      failed(record, "KORAX_InitializeAcquisition", KORAX_InitializeAcquisition(record)) ||
      failed(record, "KORAX_WriteFIFO", KORAX_WriteFIFO(record, BLOCK_SAMPLES, outputs)) ||
      failed(record, "KORAX_Start", KORAX_Start(record, 0, 0, 0, 0)))
    return 1;
  while (block < BLOCKS) {
    int32_t status = KORAX_GetFIFOReadAvailableOverflow(record, &available, &overflow);
    if (failed(record, "KORAX_GetFIFOReadAvailableOverflow", status)) return 1;
    if (overflow) {
      printf("overflow after %ld samples\n", total);
      return 1;
    }
    if (available < BLOCK_SAMPLES) continue;
    if (failed(record, "KORAX_ReadFIFO", KORAX_ReadFIFO(record, BLOCK_SAMPLES, samples))) return 1;
    total += BLOCK_SAMPLES;
    printf("block %d: first samples %d %d\n", ++block, (int16_t)samples[0], (int16_t)samples[1]);
  }
  printf("acquired %ld samples\n", total);
  return failed(record, "KORAX_Stop", KORAX_Stop(record));
}

int main(void) {
  DeviceRecord* record = (DeviceRecord*)calloc(1, (size_t)KORAX_GetStructureSize());
  int result;
  if (record == NULL) return 1;
  result = failed(record, "KORAX_Open", KORAX_Open(record, KORAX_SELECTOR_PCI(0)));
  if (result == 0) result = acquire(record);
  printf("KORAX_Close: reserve count %d\n", (int)KORAX_Close(record));
  free(record);
  return result;
}
