#pragma once
// One piece of work for a worker thread: a move-only callable, so a job can own its request
// outright and free it when it ends.

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace ledgerhub::jobs {

class Job {
public:
    template <typename Work>
    requires std::is_invocable_v<Work&> &&(!std::is_same_v<std::decay_t<Work>, Job>)Job(Work work)
        : m_work(std::make_unique<Holder<Work>>(std::move(work))) {}

    void operator()() { m_work->Run(); }

private:
    struct Base {
        virtual ~Base() = default;
        virtual void Run() = 0;
    };
    template <typename Work>
    struct Holder final : Base {
        explicit Holder(Work work) : work(std::move(work)) {}
        void Run() override { work(); }
        Work work;
    };

    std::unique_ptr<Base> m_work;
};

// Starts a job on a worker thread; false when it cannot start (no thread, or shutting down),
// in which case the job is dropped without running.
using JobLauncher = std::function<bool(Job)>;

}  // namespace ledgerhub::jobs
