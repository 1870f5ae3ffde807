#pragma once
// Texts that came from clients or the console (names, descriptions, messages) are shown to the
// operator's terminal with their control characters made visible, so a client cannot clear the
// screen, retitle the window or reverse what the operator reads. No state.

#include <string>
#include <string_view>

namespace ledgerhub::ctl {

// The UTF-8 text with C0 and C1 controls, DEL, bidirectional and invisible format characters
// written as escapes (\x1b, \u202e); bytes that are not UTF-8 as \xNN. Everything else, a
// backslash included, stays as it is.
std::string VisibleText(std::string_view text);

}  // namespace ledgerhub::ctl
