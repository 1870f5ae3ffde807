#pragma once
// Text conversions at the edge of the system. Inside, text is UTF-16; files of the system's ANSI
// code page are GB18030 (byte-compatible with GBK files made on Windows, and lossless for every
// Unicode text); file names and the settings store are UTF-8. Safe to call from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace ledgerhub::platform {

std::string WideToAnsi(std::u16string_view text);
// Bytes that are not GB18030 become U+FFFD.
std::u16string AnsiToWide(std::string_view bytes);
// The length of the longest start of the ANSI text that is at most maxBytes long and does not
// end inside a character, so that a cut to a byte budget never leaves half a character.
std::size_t AnsiPrefixLength(std::string_view bytes, std::size_t maxBytes);

// Unpaired surrogates become U+FFFD.
std::string WideToUtf8(std::u16string_view text);
// Invalid sequences become U+FFFD.
std::u16string Utf8ToWide(std::string_view bytes);

// The length of the well-formed UTF-8 sequence at bytes[i] (no overlong forms, surrogates or
// values past U+10FFFF) and its character; 0 when there is none.
std::size_t DecodeUtf8(std::string_view bytes, std::size_t i, char32_t& codePoint);
bool IsValidUtf8(std::string_view bytes);

}  // namespace ledgerhub::platform
