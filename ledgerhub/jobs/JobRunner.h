#pragma once
// The one owner of the console's worker jobs (backup, restore, schedule tick, recalculation,
// version query): starts each on a thread of its own, and at exit stops taking new jobs and
// waits for the running ones up to a deadline. A thread keeps the runner's shared state alive,
// never the runner, so a job that outlives the deadline touches nothing that has gone.
// Every operation is safe to call from any thread.

#include "ledgerhub/jobs/Job.h"

#include <chrono>
#include <cstddef>
#include <memory>

namespace ledgerhub::jobs {

class CJobRunner {
public:
    CJobRunner();
    // Does not wait: call Stop first where running jobs matter.
    ~CJobRunner();
    CJobRunner(const CJobRunner&) = delete;
    CJobRunner& operator=(const CJobRunner&) = delete;

    // Starts the job on a new thread; false, with the job dropped, once Stop has been called or
    // when no thread can be had.
    bool Start(Job job);
    // A launcher bound to this runner, for the services that start jobs.
    JobLauncher Launcher();

    // Refuses new jobs from now on and waits until every running job has ended or the deadline
    // has passed; true when none runs any more.
    bool Stop(std::chrono::milliseconds deadline);

    std::size_t Running() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace ledgerhub::jobs
