#include "ledgerhub/platform/ProgramLog.h"

#include "ledgerhub/platform/Clock.h"
#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/FileSystem.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace ledgerhub::platform {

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
    ssize_t written;
    do {
        written = write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    bool ok = written == static_cast<ssize_t>(line.size());
    if (ok && flag) ok = fdatasync(fd) == 0;
    return close(fd) == 0 && ok;
}

}  // namespace ledgerhub::platform
