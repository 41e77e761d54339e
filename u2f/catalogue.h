// The catalogue texts of the container's key values and of the ErrorCode values.
#pragma once

#include <cstdint>
#include <string>

#include "korax.h"

namespace korax::u2f {

struct CatalogueEntry {
  std::string text;
  bool found;  // false: text is the "not defined" text
};

// The text of `code` for ID type `idType`; `product` counts for the function and device types.
CatalogueEntry lookUpCatalogue(std::uint32_t idType, std::uint32_t product, std::int32_t code);

}  // namespace korax::u2f
