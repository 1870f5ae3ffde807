#pragma once
// Removes the files of dropped and replaced databases off the statement's path. Where the file
// system discards freed blocks (mounted with discard, as on many virtual disks), freeing a
// database's worth of blocks takes about as long as writing them, and a restore would wait for
// it. A file handed over gets a leftover's name in its folder at once (PartialFile.h: nobody
// holds it, so the folder's upkeep removes it after a crash), and a thread of the library's own
// deletes it at background priority; unloading the library waits for what is still queued.
// Safe to call from any thread.

#include <string>

namespace ledgerhub::provider {

// Takes the file at path away now and frees it later. Where it cannot be renamed it is removed
// at once.
void RemoveLater(const std::string& path);

// Gives the file at target the name of the file at replacement (both in one folder), while the
// file it replaces, if any, is freed later: it keeps a second name until then, so target names
// one file or the other at every moment. False, with both left as they were, when the rename
// fails.
bool ReplaceFreeingLater(const std::string& replacement, const std::string& target);

}  // namespace ledgerhub::provider
