#pragma once
// A durable, checked copy of one file into another folder, for backups kept on a second disk.
// The copy is written under a short partial name in the target's folder (held while it is there,
// see PartialFile.h), flushed to the device, read back from the device and compared with the
// source, and only then named: the target's name never holds bytes that were not compared, and a
// caller that copies a pair names the half that makes it visible last. A copy that fails, or is
// never named, leaves nothing under either name. The copy keeps the source's modification time,
// which dates a backup wherever it is copied (FileCreationTime). A CCheckedCopy is used by one
// thread.

#include <functional>
#include <optional>
#include <string>

#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/PartialFile.h"

namespace ledgerhub::platform {

enum class CopyStep { None, ReadSource, CreateTarget, Write, Sync, Rename, ReadBack, Mismatch };

struct CopyResult {
    CopyStep failed = CopyStep::None;  // None: copied and compared equal
    int error = 0;                     // errno of the failed step; 0 for Mismatch
};

class CCheckedCopy {
public:
    CCheckedCopy() = default;
    // A copy that was never named is removed.
    ~CCheckedCopy();
    CCheckedCopy(const CCheckedCopy&) = delete;
    CCheckedCopy& operator=(const CCheckedCopy&) = delete;

    // Writes, flushes and compares the copy under its partial name. source must be a regular
    // file of its own (a link, FIFO or device is refused at once); mode is the new file's access;
    // owner, when given, its owner (only root gives files away). progress is called after each
    // block written or compared: the target's device answers.
    CopyResult Write(const std::string& source, const std::string& target, unsigned mode,
                     const std::function<void()>& progress,
                     const std::optional<FileOwner>& owner = std::nullopt);
    // Renames a copy that Write compared equal to its target; the caller flushes the folder once
    // its files are all named (SyncFolder).
    CopyResult Name();

private:
    std::string m_partial;  // empty: nothing of ours to remove
    std::string m_target;
    CPartialFile m_held;
};

// Flushes a folder's entries (the names given in it) to the device.
void SyncFolder(const std::string& folder);

}  // namespace ledgerhub::platform
