#pragma once
// The description file beside each backup (name.desc): the text alone in the ANSI code page, at
// most 255 bytes of it, with each line feed stored as CR LF and read back as LF, the bytes a
// Windows text-mode file holds, so a backup folder moves between the systems unchanged. Safe to
// call from any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace ledgerhub::backup {

inline constexpr std::size_t kDescriptionBytes = 255;
inline constexpr std::string_view kDescriptionExtension = ".desc";
inline constexpr std::string_view kDescriptionPattern = "*.desc";

// The file's bytes for a text, and the text that file bytes hold (read up to the first zero or
// 0xFF byte, at most 255 bytes of text).
std::string DescriptionFileBytes(std::u16string_view text);
std::u16string DescriptionText(std::string_view fileBytes);

// Writes backupPath + ".desc" (backupPath without extension), replacing it whole: a reader sees
// the old text or the new one. A text longer than 255 bytes is cut at the last whole character.
bool WriteDescription(const std::string& backupPath, std::u16string_view text);

struct StoredDescription {
    std::u16string text;
    std::int64_t created = 0;  // the file's creation time; 0 when it cannot be read
};

// The description and its file's creation time, from one open of the file; empty text and
// time 0 when it cannot be read or is no regular file of its own (a FIFO, a device, a link).
StoredDescription ReadStoredDescription(const std::string& descriptionPath);

}  // namespace ledgerhub::backup
