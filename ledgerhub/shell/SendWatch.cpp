/*
 * Keeps one write notifier per connection serial and turns each activation into a call of the
 * writable callback until Forget removes the notifier.
 */
#include "ledgerhub/shell/SendWatch.h"

#include <utility>

namespace ledgerhub::shell {

CSendWatch::CSendWatch(Writable writable) : m_writable(std::move(writable)) {}

void CSendWatch::Watch(platform::ConnectionSerial serial, platform::SocketHandle socket) {
    if (m_notifiers.contains(serial)) return;
    auto* notifier = new QSocketNotifier(socket, QSocketNotifier::Write, &m_owner);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [this, serial] { m_writable(serial); });
    m_notifiers.emplace(serial, notifier);
}

void CSendWatch::Forget(platform::ConnectionSerial serial) {
    const auto found = m_notifiers.find(serial);
    if (found == m_notifiers.end()) return;
    // deleteLater leaves the object alive until the event loop gets to it, so it is switched off
    // here to stop further activations.
    found->second->setEnabled(false);
    // The handler may be running on behalf of this very notifier.
    found->second->deleteLater();
    m_notifiers.erase(found);
}

}  // namespace ledgerhub::shell
