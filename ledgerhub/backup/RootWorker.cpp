#include "ledgerhub/backup/RootWorker.h"

#include <iostream>

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/platform/ProgramLog.h"

namespace ledgerhub::backup {

namespace {

constexpr int kLogLevel = 1;

}  // namespace

CRootWorker::CRootWorker(std::string what, jobs::JobLauncher launch, std::size_t capacity,
                         std::uint64_t limitMs, std::string programFolder)
    : m_what(std::move(what)),
      m_worker(std::move(launch), capacity),
      m_limitMs(limitMs),
      m_programFolder(std::move(programFolder)) {}

std::optional<std::uint64_t> CRootWorker::NotAnsweringForMs() const {
    const std::uint64_t busy = m_worker.BusyForMs();
    if (busy <= m_limitMs) return std::nullopt;
    return busy;
}

void CRootWorker::Watch() {
    const auto hung = NotAnsweringForMs();
    if (!hung) {
        m_reported = false;
        return;
    }
    if (m_reported.exchange(true)) return;
    const std::string text = m_what + " not answering for " + std::to_string(*hung / 1000) + " s";
    std::cerr << "ledgerhub: " << text << '\n';
    platform::CProgramLog(m_programFolder).WriteLog(FromPath(text), kLogLevel, true);
}

}  // namespace ledgerhub::backup
