#pragma once
// The one worker of an operator-chosen root, the backup root or the mirror: either may be a
// network mount or a USB drive that stops answering, so every file operation on it runs here,
// one at a time, and never on the console's thread. A task that has gone past the limit without
// an answer from the root counts as the root not answering: Watch logs that once per hang, and
// the status, the check and the metrics read it without touching the root, as they read the free
// space the worker last measured. Every operation is safe to call from any thread.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "ledgerhub/jobs/SerialWorker.h"

namespace ledgerhub::backup {

class CRootWorker {
public:
    // what: how the log names the root ("backup root", "mirror"); limitMs: how long a task
    // may go without an answer (Progress) before the root counts as not answering; programFolder:
    // where the program log is.
    CRootWorker(std::string what, jobs::JobLauncher launch, std::size_t capacity,
                std::uint64_t limitMs, std::string programFolder);

    jobs::CSerialWorker::Posted Post(jobs::TaskKey key, jobs::Job task) {
        return m_worker.Post(key, std::move(task));
    }
    void Drop(jobs::TaskKey key) { m_worker.Drop(key); }

    // The running task heard from its root (a block written or read back): its time without an
    // answer starts again, so a big copy to a slow drive is not taken for a hang.
    void Progress();
    // How long the running task has gone without an answer, when that is past the limit.
    std::optional<std::uint64_t> NotAnsweringForMs() const;

    struct FreeSpace {
        std::optional<std::uint64_t> bytes;  // none: could not be read
        std::int64_t time = 0;               // seconds since 1970 (UTC); 0: never measured
    };
    // Kept for readers that must not touch the root; the worker's tasks record it.
    void RecordFreeSpace(FreeSpace space);
    FreeSpace LastFreeSpace() const;
    // Writes "<what> not answering for N s" to the program log and standard error once per
    // hang; the console calls it on a timer.
    void Watch();

private:
    const std::string m_what;
    jobs::CSerialWorker m_worker;
    const std::uint64_t m_limitMs;
    const std::string m_programFolder;
    std::atomic<bool> m_reported = false;
    std::atomic<std::uint64_t> m_progressMs = 0;  // steady clock; 0: none yet
    mutable std::mutex m_spaceMutex;
    FreeSpace m_space;  // guarded by m_spaceMutex
};

}  // namespace ledgerhub::backup
