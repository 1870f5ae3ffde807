/*
 * Converts text between UTF-16, UTF-8 and GB18030, with UTF-8 as the middle step between the other
 * two. WideToAnsi encodes to UTF-8 and hands that to iconv; AnsiToWide lets iconv produce UTF-8
 * and decodes the result. Utf8ToWide and IsValidUtf8 both rest on DecodeUtf8, so they agree on
 * what is well formed. The iconv descriptors outlive a call, one set per thread, so each
 * conversion starts by resetting its descriptor.
 */
#include "ledgerhub/platform/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

#include "ledgerhub/platform/Text.h"

namespace ledgerhub::platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Calls back once per code point; unpaired surrogates arrive as U+FFFD.
template <typename Sink>
void ForEachCodePoint(std::u16string_view text, Sink sink) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            sink(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            // The low half is used up; without this step it would arrive again as an unpaired one.
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            sink(kReplacement);
        } else {
            sink(static_cast<char32_t>(unit));
        }
    }
}

void AppendUtf16(std::u16string& out, char32_t codePoint) {
    if (codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(codePoint));
    } else {
        // The reverse of the pairing above: 0x1F600 leaves 0xF600, whose upper bits 0x3D and lower
        // ten bits 0x200 give D83D DE00.
        codePoint -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    }
}

// One conversion descriptor per thread and direction: iconv descriptors are not shareable.
class CIconv {
public:
    CIconv(const char* to, const char* from) : m_handle(iconv_open(to, from)) {}
    ~CIconv() {
        if (m_handle != reinterpret_cast<iconv_t>(-1)) iconv_close(m_handle);
    }
    CIconv(const CIconv&) = delete;
    CIconv& operator=(const CIconv&) = delete;

    // Converts all of input; onInvalid(out) is called for each sequence that cannot be
    // converted, which is then skipped by skipBytes bytes (an incomplete tail entirely).
    template <typename OnInvalid>
    std::string Convert(std::string_view input, std::size_t skipBytes, OnInvalid onInvalid) {
        std::string out;
        if (m_handle == reinterpret_cast<iconv_t>(-1)) return out;
        // The descriptor is reused, so shift state left by an earlier text must not leak into this
        // one.
        iconv(m_handle, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        char buffer[4096];
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof(buffer);
            const std::size_t result = iconv(m_handle, &in, &inLeft, &outPtr, &outLeft);
            // Taken before the result is looked at: iconv may have written good output before it
            // stopped at an error.
            out.append(buffer, sizeof(buffer) - outLeft);
            if (result != static_cast<std::size_t>(-1)) continue;
            // Only the buffer was full; in and inLeft already point past what was converted, so
            // the next round goes on from there.
            if (errno == E2BIG) continue;
            onInvalid(out);
            const std::size_t skip = errno == EINVAL ? inLeft : std::min(skipBytes, inLeft);
            in += skip;
            inLeft -= skip;
        }
        char* outPtr = buffer;
        std::size_t outLeft = sizeof(buffer);
        // Without input, iconv writes out whatever it still holds back for the end of the text.
        iconv(m_handle, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer, sizeof(buffer) - outLeft);
        return out;
    }

private:
    iconv_t m_handle;
};

}  // namespace

// Strips the length marker from the lead byte, then shifts in six bits per continuation byte: E4
// BD A0 goes 0x4, 0x13D, 0x4F60 and returns 3. i must be below bytes.size(), as the lead byte is
// read unchecked. When 0 is returned, codePoint may hold a partial value.
std::size_t DecodeUtf8(std::string_view bytes, std::size_t i, char32_t& codePoint) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    const std::uint8_t lead = byte(i);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    // Checked before the loop, so that no continuation byte is read past the end.
    if (i + length > bytes.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // The minimum catches overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must
    // reach.
    if (codePoint < minimum || codePoint > 0x10FFFF || surrogate) return 0;
    return length;
}

std::string WideToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    ForEachCodePoint(text, [&](char32_t c) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    });
    return out;
}

std::u16string Utf8ToWide(std::string_view bytes) {
    std::u16string out;
    // Enough for the whole result: no sequence yields more units than it has bytes, four bytes
    // giving two.
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t codePoint = 0;
        const std::size_t length = DecodeUtf8(bytes, i, codePoint);
        AppendUtf16(out, length == 0 ? kReplacement : codePoint);
        // After a bad lead only one byte is passed over, so E4 41 becomes U+FFFD and then "A"
        // instead of losing the letter.
        i += length == 0 ? 1 : length;
    }
    return out;
}

bool IsValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t codePoint = 0;
        const std::size_t length = DecodeUtf8(bytes, i, codePoint);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string WideToAnsi(std::u16string_view text) {
    thread_local CIconv toAnsi("GB18030", "UTF-8");
    // GB18030 covers all of Unicode; only unpaired surrogates, already replaced, could fail.
    return toAnsi.Convert(WideToUtf8(text), 1, [](std::string&) {});
}

std::u16string AnsiToWide(std::string_view bytes) {
    thread_local CIconv fromAnsi("UTF-8", "GB18030");
    // In UTF-8 (EF BF BD), because it is appended to iconv's output, which is decoded only
    // afterwards.
    const std::string replacement = WideToUtf8(std::u16string(1, char16_t{0xFFFD}));
    return Utf8ToWide(fromAnsi.Convert(bytes, 1, [&](std::string& out) { out += replacement; }));
}

// Walks from the start, since a trailing byte alone can look like a lead byte or ASCII. For D6 D0
// 41 D6 D0 and maxBytes 4 the length goes 2, 3, and stops there, as the next pair would end at 5.
std::size_t AnsiPrefixLength(std::string_view bytes, std::size_t maxBytes) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    const auto isDigit = [](std::uint8_t b) { return b >= 0x30 && b <= 0x39; };
    std::size_t length = 0;
    while (length < bytes.size()) {
        // GB18030: ASCII alone; a lead byte 0x81-0xFE starts a pair, or a four-byte sequence
        // when a digit follows it. Anything else is a stray byte, a character of its own. A
        // lead byte at the very end is the first half of a character that was cut off.
        std::size_t next = 1;
        const std::uint8_t lead = byte(length);
        if (lead >= 0x81 && lead <= 0xFE)
            next = length + 1 < bytes.size() && isDigit(byte(length + 1)) ? 4 : 2;
        if (length + next > maxBytes || length + next > bytes.size()) break;
        length += next;
    }
    return length;
}

}  // namespace ledgerhub::platform
