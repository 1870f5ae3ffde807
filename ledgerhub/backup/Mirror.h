#pragma once
// The mirror: every backup pair copied, once verified and described, to the same store folder
// under a second root (BackUpMirror), typically another disk, a USB drive or a network mount.
// A mirror that cannot be written never fails the backup: the failure goes to the program log
// and the health record, a copy that succeeds is recorded there too. The copy follows the
// asker's reply on the backup's worker thread, and runs without the store's lock, so deletes
// and restores of the store need not wait for a second disk; the functions are safe to call
// from any thread.

#include <string>
#include <string_view>

#include "ledgerhub/backup/BackupSite.h"

namespace ledgerhub::backup {

// The store's folder under the mirror root; empty when no mirror is set or it is not an
// absolute path.
std::string MirrorStoreFolder(const CBackupRoot& root, std::u16string_view store);

// Copies backupPath.bak and then backupPath.desc into the mirror's store folder (made owner-only
// when missing; the mirror root itself never is), then, under the store's lock, prunes the
// mirror's families as RunBackup pruned the primary's. A .desc that cannot be copied takes its
// .bak away again, so the mirror lists only whole pairs; a pair deleted, pruned or replaced on
// the primary root while it was copied is taken off the mirror too. Nothing happens without a
// mirror. name and description are the backup's.
void MirrorBackup(const BackupSite& site, std::u16string_view store, const std::string& backupPath,
                  std::u16string_view name, std::u16string_view description);

}  // namespace ledgerhub::backup
