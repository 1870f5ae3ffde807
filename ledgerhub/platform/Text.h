#pragma once
// Small text facts the whole program shares: ASCII case folding for names that the system
// compares without regard to case, the order in which Windows lists file names, and the UTF-16
// surrogate ranges. Pure functions, safe from any thread.

#include <algorithm>
#include <string>
#include <string_view>

namespace ledgerhub::platform {

constexpr char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = LowerAscii(c);
    return lower;
}

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

// A UTF-16 unit upper-cased by Unicode's simple mapping; surrogates and units without a
// mapping stay. NTFS folds the case of file names this way, unit by unit.
char16_t UpperCaseUnit(char16_t unit);

// File-name order on NTFS: texts compared by their upper-cased units, ordinal; a text that is the
// start of the other comes first. Negative, 0 or positive.
int CompareUpperCased(std::u16string_view a, std::u16string_view b);

constexpr bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A surrogate that is not half of a pair has no UTF-8 form: every one of them converts to the
// same U+FFFD, so two such texts can name one file.
constexpr bool HasUnpairedSurrogate(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            ++i;
        } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
            return true;
        }
    }
    return false;
}

}  // namespace ledgerhub::platform
