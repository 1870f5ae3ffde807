/*
 * Makes text fit to show by replacing control characters, invisible formatting characters and
 * bytes that do not decode as UTF-8 with backslash escapes. The wide overload converts to UTF-8,
 * runs the narrow one and converts back.
 */
#include "ledgerhub/platform/VisibleText.h"

#include <cstdio>

#include "ledgerhub/platform/CodePage.h"

namespace ledgerhub::platform {

namespace {

bool IsHidden(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFB);
}

std::string Escape(const char* format, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string VisibleText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(text, 0, c);
        // Skips just one byte, so decoding resumes at the next and valid text after a bad byte is
        // kept.
        if (length == 0) {
            shown += Escape("\\x%02x", static_cast<unsigned char>(text[0]));
            text.remove_prefix(1);
            continue;
        }
        if (!IsHidden(c)) {
            // A backslash in the input is copied as it is, so the result cannot be turned back
            // into the original unambiguously.
            shown.append(text.substr(0, length));
        } else if (c < 0x80) {
            shown += Escape("\\x%02x", static_cast<unsigned>(c));
        } else {
            shown += Escape("\\u%04x", static_cast<unsigned>(c));
        }
        text.remove_prefix(length);
    }
    return shown;
}

std::u16string VisibleText(std::u16string_view text) {
    return Utf8ToWide(VisibleText(WideToUtf8(text)));
}

}  // namespace ledgerhub::platform
