#pragma once
// Wakes the console when a client's socket can take more of the replies queued for it, so a
// long listing to a slow reader goes out as fast as the reader takes it rather than one socket
// buffer per poll tick. One notifier per connection with queued replies, keyed by the
// connection's serial. Console thread only.

#include "ledgerhub/platform/ConsolePost.h"
#include "ledgerhub/platform/Socket.h"

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <map>

namespace ledgerhub::shell {

class CSendWatch {
public:
    using Writable = std::function<void(platform::ConnectionSerial)>;

    explicit CSendWatch(Writable writable);

    // Calls writable(serial) from the event loop whenever the socket can take more, until
    // Forget. Watching a watched connection changes nothing.
    void Watch(platform::ConnectionSerial serial, platform::SocketHandle socket);
    // Must come before the event loop runs again once the socket is closed: the system may give
    // its number to another connection at once.
    void Forget(platform::ConnectionSerial serial);

    std::size_t Watched() const { return m_notifiers.size(); }

private:
    Writable m_writable;
    // Parent of the notifiers, so one forgotten while the loop ends still goes with the watch.
    QObject m_owner;
    std::map<platform::ConnectionSerial, QSocketNotifier*> m_notifiers;
};

}  // namespace ledgerhub::shell
