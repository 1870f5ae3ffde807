#pragma once
// The processes running on this computer, of every user. Safe to call from any thread.

#include <string_view>

namespace ledgerhub::platform {

// How many running processes have this executable name (compared without regard to ASCII case;
// the system keeps at most 15 bytes of a name); -1 when the process list cannot be read.
// Processes that have ended but are not yet reaped do not count.
int CountProcesses(std::string_view fileName);

// This process's id.
int ThisProcessId();
// True while a process with this id exists, of any user (also one that has ended but is not
// yet reaped): a caller that acts on "not running" acts only when the process is surely gone.
bool IsProcessRunning(int processId);

}  // namespace ledgerhub::platform
