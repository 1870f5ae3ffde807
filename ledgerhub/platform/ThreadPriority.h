#pragma once
// Thread priorities: worker jobs that copy and check whole databases yield the CPU and the disk
// to the console's own thread and its clients, and the console's thread takes the CPU as soon as
// it wakes. Each affects only the calling thread (and threads it starts later); safe to call
// from any thread.

namespace ledgerhub::platform {

// Lower CPU priority and the lowest best-effort disk priority; false when the system refused
// either (the thread then runs as before).
bool LowerThreadPriority();

// A short time slice for the calling thread, where the scheduler honours one (Linux 6.12 and
// later): woken, the thread need not wait for a background thread to finish its slice, so its
// answers keep their time while jobs keep both cores busy. Elsewhere nothing changes. False
// when the system refused it.
bool PreferPromptWakeups();

}  // namespace ledgerhub::platform
