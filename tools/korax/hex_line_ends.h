// The firmware text's most common problem: a file saved with LF line ends, which the Dravik's
// loader refuses as a whole (it reads CR LF lines only). Both korax hex check and korax firmware
// load lead with it, since the reader's own fault ("line not ended by CR LF") does not say the fix.
#pragma once

#include <string>
#include <string_view>

namespace korax::cli {

// The problem and its fix when a line of `text` ends in LF alone; "" when none does.
std::string lineEndProblem(std::string_view path, std::string_view text);

}  // namespace korax::cli
