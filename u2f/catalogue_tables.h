// The fixed tables of the catalogue.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace korax::u2f {

struct Named {
  std::int32_t code;
  std::string_view text;
};

// Products, by code 0 to 3; their names also appear in the "not defined" texts.
inline constexpr std::string_view kProductNames[] = {"KORAX", "Oskel", "Tavrin", "Lumis"};

// The function and device tables of a product (0 to 3).
std::span<const Named> functionTable(std::uint32_t product);
std::span<const Named> deviceTable(std::uint32_t product);
// The tables of ID types 3 to 7 (chip, speed, memory, algorithm, error).
std::span<const Named> plainTable(std::uint32_t idType);

}  // namespace korax::u2f
