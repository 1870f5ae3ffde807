/*
 * Formats log entries as single lines and hands each to one write call on an appending file, which
 * is opened and closed per entry. WriteEvent sends the text first to standard error, with a
 * priority prefix if the journal is at the other end, and then through WriteLog to the file. No
 * descriptor or buffer is kept between calls; the object holds only its two paths.
 */
#include "ledgerhub/platform/ProgramLog.h"

#include "ledgerhub/platform/Clock.h"
#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ledgerhub::platform {

namespace {

// A short write counts as a failure and is not continued, since the rest could land behind another
// thread's line.
bool WriteWhole(int fd, std::string_view bytes) {
    ssize_t written;
    do {
        written = write(fd, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(bytes.size());
}

}  // namespace

std::string StderrLine(std::string_view text, LogPriority priority, bool toJournal) {
    std::string line;
    if (toJournal) line.append("<").append(std::to_string(static_cast<int>(priority))).append(">");
    line += "ledgerhub: ";
    line += text;
    // Starts at the first character of the text. A warning "a", line break, "b" becomes
    // "<4>ledgerhub: a b" for the journal.
    for (std::size_t i = line.size() - text.size(); i < line.size(); ++i)
        if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
    line += '\n';
    return line;
}

std::string StreamIdentity(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0) return {};
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

bool StderrIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    // Without the check for an empty value, an empty variable would equal the empty identity of a
    // failed fstat.
    return stream != nullptr && *stream != '\0' && stream == StreamIdentity(STDERR_FILENO);
}

bool CProgramLog::WriteEvent(std::u16string_view text, LogPriority priority) {
    // One write per line, so lines of several threads never interleave in the journal either.
    WriteWhole(STDERR_FILENO, StderrLine(WideToUtf8(text), priority, StderrIsJournal()));
    return WriteLog(text, static_cast<int>(priority), true);
}

CProgramLog::CProgramLog(std::string programFolder)
    : m_folder(std::move(programFolder) + "log"), m_filePath(m_folder + "/ledgerhub.log") {}

bool CProgramLog::WriteLog(std::u16string_view text, int level, bool flag) {
    const LocalDateTime now = CSystemClock().LocalNow();
    char stamp[64];
    std::snprintf(stamp, sizeof(stamp), "%04d-%02d-%02d %02d:%02d:%02d.%03d [%d] ", now.year,
                  now.month, now.day, now.hour, now.minute, now.second, now.millisecond, level);
    std::string line = stamp + WideToUtf8(text);
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    line += '\n';

    if (!CreateFolder(m_folder)) return false;
    const int fd = open(m_filePath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // O_APPEND puts each whole write at the end, so lines of several threads never interleave.
    bool ok = WriteWhole(fd, line);
    if (ok && flag) ok = fdatasync(fd) == 0;
    // close stands first so that it runs even when the write failed.
    return close(fd) == 0 && ok;
}

}  // namespace ledgerhub::platform
