/*
 * Converts a backup's description between UTF-16 text and the ANSI bytes stored beside the backup.
 * Writing goes through DescriptionFileBytes and then an atomic replace; reading takes bytes and
 * creation time from one open and hands the bytes to DescriptionText. Both directions count the
 * limit in text bytes, before line feeds grow to CR LF.
 */
#include "ledgerhub/backup/Description.h"

#include <cstdint>
#include <span>

#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/FileSystem.h"

namespace ledgerhub::backup {

namespace {

// Enough for 255 stored bytes that were all line feeds on disk.
constexpr std::size_t kMaxFileBytes = 2 * kDescriptionBytes;
// The original's reader takes this byte for the end of the file.
constexpr char kEndByte = '\xFF';

}  // namespace

std::string DescriptionFileBytes(std::u16string_view text) {
    const std::string ansi = platform::WideToAnsi(text);
    const std::string_view kept(ansi.data(), platform::AnsiPrefixLength(ansi, kDescriptionBytes));
    std::string bytes;
    bytes.reserve(kept.size() + 16);
    for (const char c : kept) {
        // The limit was applied above, so these bytes come on top of it: 255 line feeds give a
        // 510-byte file.
        if (c == '\n') bytes.push_back('\r');
        bytes.push_back(c);
    }
    return bytes;
}

std::u16string DescriptionText(std::string_view fileBytes) {
    std::string stored;
    for (std::size_t i = 0; i < fileBytes.size() && stored.size() < kDescriptionBytes; ++i) {
        const char c = fileBytes[i];
        if (c == kEndByte || c == '\0') break;
        // Only a CR directly before an LF goes; a lone CR stays part of the text.
        if (c == '\r' && i + 1 < fileBytes.size() && fileBytes[i + 1] == '\n') continue;
        stored.push_back(c);
    }
    // The loop stops by byte count, which can split a multi-byte character; the broken piece is
    // cut off here.
    stored.resize(platform::AnsiPrefixLength(stored, kDescriptionBytes));
    return platform::AnsiToWide(stored);
}

bool WriteDescription(const std::string& backupPath, std::u16string_view text) {
    const std::string bytes = DescriptionFileBytes(text);
    return platform::ReplaceFileAtomically(
        backupPath + std::string(kDescriptionExtension),
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

StoredDescription ReadStoredDescription(const std::string& descriptionPath) {
    const auto file = platform::ReadFileWithCreationTime(descriptionPath, kMaxFileBytes);
    if (!file) return {};
    return {DescriptionText(file->bytes), file->created};
}

}  // namespace ledgerhub::backup
