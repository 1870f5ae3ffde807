#pragma once
// A durable, checked copy of one file into another folder, for backups kept on a second disk.
// The copy is written under a short partial name in the target's folder (held while written, see
// PartialFile.h), flushed to the device, renamed over the target, and the folder flushed; then the
// target is read back from the device and compared with the source. A copy that fails at any step
// leaves nothing under either name. Safe to call from any thread.

#include <string>

namespace ledgerhub::platform {

enum class CopyStep { None, ReadSource, CreateTarget, Write, Sync, Rename, ReadBack, Mismatch };

struct CopyResult {
    CopyStep failed = CopyStep::None;  // None: copied and compared equal
    int error = 0;                     // errno of the failed step; 0 for Mismatch
};

// source must be a regular file of its own (a link, FIFO or device is refused at once). mode is the
// new file's access.
CopyResult CopyFileChecked(const std::string& source, const std::string& target, unsigned mode);

}  // namespace ledgerhub::platform
