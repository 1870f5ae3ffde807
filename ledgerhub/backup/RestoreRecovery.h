#pragma once
// Start-up recovery from a restore that was cut off (a crash or power loss between the drop of
// the live database and the end of the restore): the pre-restore backup that the store folder's
// restore marker names (or the hidden safety copy of an earlier version) is restored when its
// database is gone (no entry, no data file) or left restoring; the restore is finished (marker,
// or the earlier version's copy, removed) once the database is known whole. The pre-restore
// backup itself stays listed. A database whose file is there but which does not open now
// (another program may keep it busy) is left alone, and so is what names its copy. Every finding
// goes to the program log. The unfinished files of backups and restores whose writer is gone,
// and descriptions cut off while they replaced their file, are removed from the store folders
// too. Run on the console's thread at start, before any job and before the store databases are
// checked.

#include "ledgerhub/backup/BackupSite.h"

namespace ledgerhub::backup {

void RecoverInterruptedRestores(const BackupSite& site);

}  // namespace ledgerhub::backup
