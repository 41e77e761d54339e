// Writes the seven synthetic logic images of the virtual device into a directory:
//   make_logic_images <directory>
// The output is deterministic; the files in bringup/images/ were made with it.
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/make_logic_images/bitstream.h"

namespace {

// Ties an output file name to the design whose image goes into it; main walks the table in order.
struct ImageFile {
  const char* name;
  korax::sim::LogicDesign design;
};

constexpr ImageFile kImages[] = {
    {"loaderImage.bit", korax::sim::LogicDesign::kLoader},
    {"isolatedImageStandard.bit", korax::sim::LogicDesign::kIsolatedStandard},
    {"isolatedImagePhaseShift.bit", korax::sim::LogicDesign::kIsolatedPhaseShift},
    {"isolatedImageDynamicClamp.bit", korax::sim::LogicDesign::kIsolatedDynamicClamp},
    {"interfaceImage256K.bit", korax::sim::LogicDesign::kInterface256K},
    {"interfaceImage1M.bit", korax::sim::LogicDesign::kInterface1M},
    {"romProgrammerImage.bit", korax::sim::LogicDesign::kRomProgrammer},
};

// Creates the file or replaces its contents. A failed open leaves the stream in a failed state, so
// the write does nothing and the single test at the end reports both cases.
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  // argc counts the program name too, so 2 means exactly one directory. Wrong usage exits with 2,
  // a failed write with 1.
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_logic_images <directory>\n");
    return 2;
  }
  for (const ImageFile& image : kImages) {
    // The directory must already exist, since opening a file stream does not create one.
    const std::string path = std::string(argv[1]) + "/" + image.name;
    if (!writeFile(path, korax::tools::makeLogicImage(image.design))) {
      std::fprintf(stderr, "make_logic_images: cannot write %s\n", path.c_str());
      // Stops at the first failure; images written before it stay in the directory.
      return 1;
    }
  }
  return 0;
}
