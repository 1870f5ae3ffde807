#pragma once
// Texts that came from clients or the console (names, descriptions, messages) reach the
// operator's terminal and the logs with their control characters made visible, so a client
// cannot clear the screen, retitle the window, forge a log line or reverse what the operator
// reads. Pure functions, safe from any thread.

#include <string>
#include <string_view>

namespace ledgerhub::platform {

// The UTF-8 text with C0 and C1 controls, DEL, bidirectional and invisible format characters
// written as escapes (\x1b, \u202e); bytes that are not UTF-8 as \xNN. Everything else, a
// backslash included, stays as it is.
std::string VisibleText(std::string_view text);
// The same for UTF-16 text; an unpaired surrogate shows as U+FFFD.
std::u16string VisibleText(std::u16string_view text);

}  // namespace ledgerhub::platform
