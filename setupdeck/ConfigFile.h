#pragma once
// Reading the launcher's entries from Config.lst, an INI file in section ZOR with keys "1" to
// "10". Files written on Chinese Windows are GB18030 (GBK); a file that is valid UTF-8 is read
// as UTF-8.

#include <QByteArray>
#include <QString>

#include <array>

namespace setupdeck {

inline constexpr int CONFIG_ENTRY_COUNT = 10;
inline constexpr const char* CONFIG_FILE_NAME = "Config.lst";
inline constexpr const char* CONFIG_SECTION = "ZOR";

// Entry N (1 to 10) is element N - 1; a missing key is the empty string.
using ConfigEntries = std::array<QString, CONFIG_ENTRY_COUNT>;

// A missing or unreadable file gives ten empty entries.
ConfigEntries ReadConfigFile(const QString& path);
// The entries of a file's contents.
ConfigEntries ParseConfigText(const QByteArray& bytes);

}  // namespace setupdeck
