#pragma once
// The restore drill: a backup is restored under a scratch database name beside the server's
// databases, checked with DBCC CHECKDB and dropped again with its files, whatever happens. It
// proves what a byte-wise verify cannot: that the database inside the backup is whole. The live
// database, its files and the backup file are never written. A drill holds the store's lock, so
// it never runs beside a backup or restore of the same store. Each result goes to the program
// log and, as the store's last drill, into the site's health record. Runs on a worker thread
// with its own connection.

#include <string_view>

#include "ledgerhub/backup/BackupSite.h"

namespace ledgerhub::backup {

struct DrillOutcome {
    // False when there was nothing to drill (an unknown store, no such backup, no backup root):
    // then nothing is logged or recorded and record.text says why.
    bool drilled = false;
    DrillRecord record;
};

// Drills the store's backup `name` (without extension), or its newest backup when name is empty.
DrillOutcome RunDrill(const BackupSite& site, std::u16string_view store, std::u16string_view name);

// Removes what drills that were cut off (a crash, a kill) left of their scratch databases and
// files. Run at start-up, before any job; every drill does the same for its store first.
void RemoveInterruptedDrills(const BackupSite& site);

}  // namespace ledgerhub::backup
