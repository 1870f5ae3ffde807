#pragma once
// Cutting UTF-16 texts to the areas that hold them, without leaving half a surrogate pair.
// Safe to call from any thread.

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace ledgerhub::net {

// The text up to its first zero unit, as a zero-terminated area would hold it, cut to at most
// maxUnits units.
std::u16string_view CutText(std::u16string_view text, std::size_t maxUnits);

// Cuts the texts, earliest in cutOrder first, until their lengths add up to at most budget.
void FitTexts(std::initializer_list<std::u16string_view*> cutOrder, std::size_t budget);

}  // namespace ledgerhub::net
