#pragma once
// The mirror: every listed backup pair of the primary root kept, as well, in the same store
// folder under a second root (BackUpMirror), typically another disk, a USB drive or a network
// mount. A mirror that cannot be written never fails a backup: the failure goes to the program
// log and the health record, a copy that succeeds is recorded there too. The work runs on the
// site's mirror worker (MirrorQueue.h), where a hung mirror holds up only the mirror; these
// functions are what its tasks do, and are safe to call from any thread but the console's.

#include <string>
#include <string_view>

#include "ledgerhub/backup/BackupSite.h"

namespace ledgerhub::backup {

// The store's folder under the mirror root; empty when no mirror is set or it is not an
// absolute path.
std::string MirrorStoreFolder(const CBackupRoot& root, std::u16string_view store);

// Brings the store's folder on the mirror to what the primary root lists: what a killed copy
// left goes (partial files, a .bak without its .desc), each listed pair the mirror lacks is
// copied, oldest first, and the mirror's families are pruned to their limits, pairs the primary
// no longer lists first. The store folder is made owner-only when missing, the mirror root itself
// never. A pair deleted, pruned or replaced on the primary while it was copied is taken off the
// mirror again. Nothing happens without a mirror. Records the mirror's free space on the site's
// mirror worker, when it has one.
void MirrorStore(const BackupSite& site, std::u16string_view store);

// Deletes name.bak and then name.desc from the store's folder on the mirror, the .desc only once
// the .bak is gone; a file that stays is logged.
void DeleteMirrorPair(const BackupSite& site, std::u16string_view store, std::u16string_view name);

// Measures the space free at the mirror root into the site's mirror worker.
void MeasureMirrorSpace(const BackupSite& site);

}  // namespace ledgerhub::backup
