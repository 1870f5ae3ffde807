#pragma once
// How worker threads hand their results to the console's thread: they never touch a socket or
// the console's state, they post a message that the console handles on its own thread.

#include <cstdint>

namespace ledgerhub::platform {

// The connection a job's reply goes to. The system hands a closed socket's number to the next
// connection at once, so a job that outlives its asker must not name it by socket: the console
// numbers its connections and never gives a number twice.
using ConnectionSerial = std::uint64_t;
inline constexpr ConnectionSerial kNoConnection = 0;

inline constexpr unsigned WM_VERSIONS_READY = 0x83FB;
inline constexpr unsigned WM_RECALC_DONE = 0x83FC;
inline constexpr unsigned WM_RESTORE_DONE = 0x83FD;
inline constexpr unsigned WM_BACKUP_DONE = 0x83FE;
// Sent, not posted: lParam points to the drill's outcome on the worker's stack.
inline constexpr unsigned WM_DRILL_DONE = 0x83F5;
// Sent, not posted: wParam is the asking connection's serial, lParam points to the answer of a
// request read from the backup root.
inline constexpr unsigned WM_ROOT_ANSWER = 0x83F6;
// Sent, not posted: lParam points to what the status read from the backup root.
inline constexpr unsigned WM_STATUS_READ = 0x83F7;

class IConsolePost {
public:
    virtual ~IConsolePost() = default;
    // Queues the message for the console's thread and returns at once.
    // Safe to call from other threads.
    virtual void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // Queues the message and returns once the console's thread has handled it, so whatever
    // wParam and lParam point to may live on the caller's stack.
    // Safe to call from other threads.
    virtual void Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

}  // namespace ledgerhub::platform
