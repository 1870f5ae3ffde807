#pragma once
// Work on a root that may stop answering (a network mount, a USB drive): tasks run one at a time
// in the order they were posted, on one job at a time that the launcher starts when work arrives
// and that ends when the queue is empty. A task stuck on a hung mount holds up only the tasks
// behind it, never the caller, and no second thread piles up behind it. The queue is bounded;
// a task posted under a key that a waiting task already has is merged into that one, and the
// waiting tasks of a key can be dropped. A job keeps the shared state alive, never the worker.
// Every operation is safe to call from any thread.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ledgerhub/jobs/Job.h"

namespace ledgerhub::jobs {

// 0: a task that is never merged or dropped by key.
using TaskKey = std::uint64_t;

class CSerialWorker {
public:
    CSerialWorker(JobLauncher launch, std::size_t capacity);
    CSerialWorker(const CSerialWorker&) = delete;
    CSerialWorker& operator=(const CSerialWorker&) = delete;

    enum class Posted { Queued, Merged, Full, NoThread };

    // Queues the task behind the others. Merged (the task dropped) when one of the same nonzero
    // key waits and has not started yet: the waiting one does the same work later. Full when
    // capacity tasks wait; NoThread when no job could start. Only Queued runs the task.
    Posted Post(TaskKey key, Job task);
    // Waiting tasks of the key are dropped unrun; a running one goes on.
    void Drop(TaskKey key);

    // How long the running task has run, in milliseconds of the monotonic clock; 0 when idle.
    std::uint64_t BusyForMs() const;
    std::size_t Waiting() const;

private:
    struct State;
    JobLauncher m_launch;
    std::shared_ptr<State> m_state;
};

}  // namespace ledgerhub::jobs
