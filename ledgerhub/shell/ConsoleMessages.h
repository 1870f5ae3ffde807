#pragma once
// The console's posting interface: worker threads post or send their results, which reach the
// console's handler on the console's thread as queued invocations. It lives as long as the
// process, so a worker that finishes after the console window has gone posts into nothing
// instead of into freed memory; once closed, it drops every message and releases every sender.

#include "ledgerhub/platform/ConsolePost.h"

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace ledgerhub::shell {

class CConsoleMessages final : public QObject, public platform::IConsolePost {
public:
    using Handler = std::function<void(unsigned, std::uintptr_t, std::intptr_t)>;

    // Construct on the console's thread.
    CConsoleMessages() = default;

    // The console's handler while its window lives; an empty one drops messages.
    // Console thread only.
    void SetHandler(Handler handler) { m_handler = std::move(handler); }

    // From now on nothing is delivered, and senders waiting for their message return at once:
    // at exit the console's thread waits for the workers and no longer serves their messages.
    // Console thread only.
    void Close();

    // Safe to call from other threads.
    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    // Safe to call from other threads; on the console's thread the handler runs at once.
    void Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

private:
    void Deliver(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

    Handler m_handler;
    std::mutex m_mutex;
    std::condition_variable m_handled;
    bool m_closed = false;  // guarded by m_mutex; written on the console's thread only
};

}  // namespace ledgerhub::shell
