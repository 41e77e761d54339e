/*
 * Stops at the first LF without a CR before it, so one message stands for all such lines.
 */
#include "tools/korax/hex_line_ends.h"

#include <algorithm>

namespace korax::cli {

std::string lineEndProblem(std::string_view path, std::string_view text) {
  for (std::size_t lf = text.find('\n'); lf != std::string_view::npos;
       lf = text.find('\n', lf + 1)) {
    if (lf > 0 && text[lf - 1] == '\r') continue;
    const auto line =
        std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(lf), '\n');
    return std::string(path) + " line " + std::to_string(line + 1) +
           " ends in LF alone, and the loader reads CR LF lines only: convert the file's line "
           "ends to CR LF (for example unix2dos " +
           std::string(path) + ")";
  }
  return "";
}

}  // namespace korax::cli
