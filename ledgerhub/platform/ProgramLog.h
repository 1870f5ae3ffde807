#pragma once
// The program log: plain text lines in "log/ledgerhub.log" under the program folder, each with
// its local time and level. Stands in for the maker's logging library. Events also go to standard
// error, which is the journal under systemd. Entries are for the operator to read, so nothing
// secret may ever be handed to it, and client texts in them are made visible (VisibleText).
// Safe to call from other threads: each entry is one appending write.

#include <string>
#include <string_view>

namespace ledgerhub::platform {

// The journal's own priorities (syslog's numbers).
enum class LogPriority { Error = 3, Warning = 4, Info = 6 };

// The line as standard error gets it: "ledgerhub: text" and a line break; with the "<N>" prefix
// from which journald takes the priority when toJournal. Line breaks in the text become blanks.
std::string StderrLine(std::string_view text, LogPriority priority, bool toJournal);

// "device:inode" of an open descriptor, as JOURNAL_STREAM names the journal's stream; empty when
// it cannot be told.
std::string StreamIdentity(int fd);

// True when standard error is the stream that systemd connected to the journal: JOURNAL_STREAM
// names it. A terminal, or a file that a child's standard error was sent to, gets no prefixes.
bool StderrIsJournal();

class CProgramLog {
public:
    // programFolder with a trailing '/'.
    explicit CProgramLog(std::string programFolder);

    const std::string& FilePath() const { return m_filePath; }

    // One line "YYYY-MM-DD HH:MM:SS.mmm [level] text"; line breaks in the text become blanks so
    // an entry stays one line. flag true: the line is on disk before the call returns.
    // False when the log cannot be written.
    bool WriteLog(std::u16string_view text, int level, bool flag);

    // An event for the operator and the journal: one line on standard error (StderrLine) and
    // one in the file, whose level is the priority's number, on disk before the call returns.
    bool WriteEvent(std::u16string_view text, LogPriority priority);

private:
    std::string m_folder;
    std::string m_filePath;
};

}  // namespace ledgerhub::platform
