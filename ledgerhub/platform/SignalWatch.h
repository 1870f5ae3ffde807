#pragma once
// Turns SIGTERM and SIGINT into bytes on a pipe that the console's event loop watches, so the
// exit they ask for runs on the console's thread and not inside a signal handler. One per
// process; construct and read it on the console's thread.

namespace ledgerhub::platform {

class CSignalWatch {
public:
    CSignalWatch();
    // Puts the default handling back.
    ~CSignalWatch();
    CSignalWatch(const CSignalWatch&) = delete;
    CSignalWatch& operator=(const CSignalWatch&) = delete;

    // Readable while a signal waits to be taken; -1 when the watch could not be set up.
    int ReadHandle() const;
    // The next signal that arrived, or 0 when none waits. Never blocks.
    int TakeSignal();
};

}  // namespace ledgerhub::platform
