#include "ledgerhub/shell/ConsoleMessages.h"

#include <QMetaObject>
#include <QThread>

#include <memory>

namespace ledgerhub::shell {

void CConsoleMessages::Deliver(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    // Close runs on this thread too, so a message queued before it cannot slip through after.
    if (m_closed) return;
    if (m_handler) m_handler(message, wParam, lParam);
}

void CConsoleMessages::Close() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_handled.notify_all();
}

void CConsoleMessages::Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    QMetaObject::invokeMethod(
        this, [this, message, wParam, lParam] { Deliver(message, wParam, lParam); },
        Qt::QueuedConnection);
}

void CConsoleMessages::Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    // A blocking invocation from the console's own thread would wait for itself.
    if (QThread::currentThread() == thread()) {
        Deliver(message, wParam, lParam);
        return;
    }
    auto done = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        this,
        [this, done, message, wParam, lParam] {
            Deliver(message, wParam, lParam);
            {
                std::lock_guard lock(m_mutex);
                *done = true;
            }
            m_handled.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(m_mutex);
    m_handled.wait(lock, [&] { return *done || m_closed; });
}

}  // namespace ledgerhub::shell
