#include "ledgerhub/shell/ConsoleMessages.h"

#include <QMetaObject>
#include <QThread>

namespace ledgerhub::shell {

void CConsoleMessages::Deliver(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (m_handler) m_handler(message, wParam, lParam);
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
    QMetaObject::invokeMethod(
        this, [this, message, wParam, lParam] { Deliver(message, wParam, lParam); },
        Qt::BlockingQueuedConnection);
}

}  // namespace ledgerhub::shell
