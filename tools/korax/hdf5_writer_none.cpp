// The HDF5 file of a build without the HDF5 library (the Windows build): korax acquire refuses a
// .h5 name, and says why.
#include <stdexcept>

#include "tools/korax/hdf5_writer.h"

namespace korax::cli {

const char* hdf5UnavailableReason() {
  return "HDF5 is not available in this build (it has no HDF5 library); write NAME.npy or "
         "NAME.csv";
}

std::unique_ptr<SampleFile> createHdf5Writer(const std::string&, Existing, SampleType,
                                             std::uint32_t) {
  throw std::runtime_error(hdf5UnavailableReason());
}

}  // namespace korax::cli
