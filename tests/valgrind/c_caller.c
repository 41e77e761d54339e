/* A C program that uses the container and catalogue functions the way a user's program does and
 * then reads every result: run under Memcheck, a result that the library wrote in a way Memcheck
 * does not see shows up as a use of uninitialised memory. Usage: c_caller CONTAINER.u2f */
#include <stdio.h>
#include <string.h>

#include "korax.h"

static int failures = 0;

static void expect(int condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "c_caller: %s\n", what);
    ++failures;
  }
}

static void catalogueTexts(void) {
  char text[128];
  char error[256];
  expect(GetInfoU2F(KORAX_U2F_ID_PRODUCT, 0, 0, sizeof text, text) != KORAX_U2F_MEMORY_ERROR,
         "GetInfoU2F could not write its text");
  printf("catalogue: %zu characters\n", strlen(text));
  expect(GetErrorType(KORAX_U2F_MEMORY_ERROR, sizeof error, error) == 0,
         "GetErrorType did not describe the code");
  printf("error type: %zu characters\n", strlen(error));
}

static void containerRecords(const char* fileName) {
  U2FFileHeader header;
  U2FSelector selector;
  int32_t stamp;
  int32_t version;
  int32_t size;
  expect(GetHeaderU2F(fileName, &header) == KORAX_U2F_SUCCESS, "GetHeaderU2F failed");
  printf("header: %u chunks\n", header.chunkCount > 0 ? (unsigned)header.chunkCount : 0u);
  memset(&selector, 0xFF, sizeof selector);
  selector.version = 0;
  selector.size = 0;
  expect(GetSizeU2F(fileName, -1, 1, &selector, &stamp, &version, &size) == KORAX_U2F_SUCCESS,
         "GetSizeU2F failed");
  printf("first chunk: function %d, %d bytes, file stamp %s\n", selector.function,
         size > 0 ? size : 0, stamp != 0 ? "set" : "zero");
}

static void chunkData(const char* fileName) {
  U2FSelector selector;
  uint8_t data[256];
  uint8_t* destinations[1] = {data};
  unsigned sum = 0;
  size_t i;
  memset(&selector, 0xFF, sizeof selector);
  selector.version = 0;
  selector.size = 0;
  expect(DecodeU2F(fileName, -1, 1, &selector, NULL, NULL, destinations) == KORAX_U2F_SUCCESS,
         "DecodeU2F failed");
  expect(selector.size >= 0 && (size_t)selector.size <= sizeof data, "chunk too large");
  for (i = 0; i < (size_t)selector.size && i < sizeof data; ++i) sum += data[i];
  printf("chunk data: sum %s\n", sum % 2 == 0 ? "even" : "odd");
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: c_caller CONTAINER.u2f\n");
    return 2;
  }
  catalogueTexts();
  containerRecords(argv[1]);
  chunkData(argv[1]);
  return failures == 0 ? 0 : 1;
}
