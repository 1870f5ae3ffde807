#pragma once
// The program log: plain text lines in "log/ledgerhub.log" under the program folder, each with
// its local time and level. Stands in for the maker's logging library. Entries are for the
// operator to read, so nothing secret may ever be handed to it.
// Safe to call from other threads: each entry is one appending write.

#include <string>
#include <string_view>

namespace ledgerhub::platform {

class CProgramLog {
public:
    // programFolder with a trailing '/'.
    explicit CProgramLog(std::string programFolder);

    const std::string& FilePath() const { return m_filePath; }

    // One line "YYYY-MM-DD HH:MM:SS.mmm [level] text"; line breaks in the text become blanks so
    // an entry stays one line. flag true: the line is on disk before the call returns.
    // False when the log cannot be written.
    bool WriteLog(std::u16string_view text, int level, bool flag);

private:
    std::string m_folder;
    std::string m_filePath;
};

}  // namespace ledgerhub::platform
