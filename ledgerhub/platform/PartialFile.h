#pragma once
// The temporary name a new file is written under beside its target until it is complete:
// "<target>.partial<process id>-<12 hex digits>.tmp". The writer's process id tells a file whose
// writer was killed from one still being written, so leftovers can be removed at any time.
// Safe to call from any thread.

#include <string>

namespace ledgerhub::platform {

// A new name each call; empty when the kernel's random generator cannot be read.
std::string PartialFileName(const std::string& target);

// Removes the files of that naming in the folder whose writing process no longer runs, and
// nothing else. Returns how many were removed.
int RemoveStalePartialFiles(const std::string& folder);

}  // namespace ledgerhub::platform
