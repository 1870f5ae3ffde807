/*
 * Runs a root's tasks one at a time and judges from timestamps alone whether the root still
 * answers. Tasks stamp their progress and leave the last free-space figure here, and other threads
 * read both without touching the root. A periodic watch turns a long silence into one log event.
 */
#include "ledgerhub/backup/RootWorker.h"

#include <algorithm>
#include <chrono>

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/platform/ProgramLog.h"

namespace ledgerhub::backup {

namespace {

std::uint64_t SteadyMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

CRootWorker::CRootWorker(std::string what, jobs::JobLauncher launch, std::size_t capacity,
                         std::uint64_t limitMs, std::string programFolder)
    : m_what(std::move(what)),
      m_worker(std::move(launch), capacity),
      m_limitMs(limitMs),
      m_programFolder(std::move(programFolder)) {}

void CRootWorker::Progress() { m_progressMs = SteadyMs(); }

std::optional<std::uint64_t> CRootWorker::NotAnsweringForMs() const {
    const std::uint64_t busy = m_worker.BusyForMs();
    // Progress of an earlier task lies further back than this task's start.
    const std::uint64_t progress = m_progressMs;
    const std::uint64_t now = SteadyMs();
    // The shorter time counts: a task 60 s old whose last block came 5 s ago has been silent for 5
    // s. The comparison keeps the unsigned subtraction from wrapping.
    const std::uint64_t silent = std::min(busy, now > progress ? now - progress : 0);
    if (silent <= m_limitMs) return std::nullopt;
    return silent;
}

void CRootWorker::RecordFreeSpace(FreeSpace space) {
    // The lock keeps a figure and its measuring time together.
    std::lock_guard lock(m_spaceMutex);
    m_space = space;
}

CRootWorker::FreeSpace CRootWorker::LastFreeSpace() const {
    std::lock_guard lock(m_spaceMutex);
    return m_space;
}

void CRootWorker::Watch() {
    const auto hung = NotAnsweringForMs();
    if (!hung) {
        m_reported = false;
        return;
    }
    // The exchange lets just one caller report; the flag clears once a watch finds no hang.
    if (m_reported.exchange(true)) return;
    const std::string text = m_what + " not answering for " + std::to_string(*hung / 1000) + " s";
    platform::CProgramLog(m_programFolder)
        .WriteEvent(FromPath(text), platform::LogPriority::Warning);
}

}  // namespace ledgerhub::backup
