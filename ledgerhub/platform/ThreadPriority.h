#pragma once
// Background priority for the calling thread: worker jobs that copy whole databases yield the
// CPU and the disk to the console's own thread and its clients. Affects only the calling thread
// (and threads it starts later); safe to call from any thread.

namespace ledgerhub::platform {

// Lower CPU priority and the lowest best-effort disk priority; false when the system refused
// either (the thread then runs as before).
bool LowerThreadPriority();

}  // namespace ledgerhub::platform
