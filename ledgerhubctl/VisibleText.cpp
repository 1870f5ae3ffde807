/*
 * Walks the text from the front, decoding one UTF-8 character at a time, and copies it or replaces
 * it with an escape. Each turn removes at least one byte, so the loop ends on malformed input too.
 */
#include "ledgerhubctl/VisibleText.h"

#include <cstdio>

namespace ledgerhub::ctl {

namespace {

// Line feed and tab count as hidden too. Beyond the controls come direction marks, zero-width
// characters, line and paragraph separators, the byte order mark and annotation marks.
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

// Length of the well-formed UTF-8 sequence at the front and its character; 0 when it is not.
std::size_t Decode(std::string_view text, char32_t& c) {
    // The text must not be empty.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, least = 0x80, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, least = 0x800, c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, least = 0x10000, c = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return 0;
        c = (c << 6) | (next & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past Unicode's end: E0 80 AF decodes to 0x2F,
    // below the 0x800 that three bytes must reach.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string VisibleText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        char32_t c = 0;
        const std::size_t length = Decode(text, c);
        if (length == 0) {
            shown += Escape("\\x%02x", static_cast<unsigned char>(text[0]));
            // Only one byte goes, so a good character right after a broken sequence is still
            // shown.
            text.remove_prefix(1);
            continue;
        }
        if (!IsHidden(c)) {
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

}  // namespace ledgerhub::ctl
