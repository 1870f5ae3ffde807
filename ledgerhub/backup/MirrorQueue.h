#pragma once
// Hands the mirror's work to the site's mirror worker, the one thread that touches the mirror:
// a copy per store, which merges with one of the store that still waits (it will find the new
// pair too); the mirror half of a delete, behind whatever waits already, so a copy queued before
// the delete cannot bring the pair back; a probe of the free space, which merges. A site without
// a worker (tests of one job, the tools) does the work inline on the caller's thread. Safe to
// call from any thread; with a worker, the console's thread too.

#include <string_view>

#include "ledgerhub/backup/BackupSite.h"

namespace ledgerhub::backup {

// Brings the store's folder on the mirror to what the primary root lists (MirrorStore).
void QueueMirrorCopy(const BackupSite& site, std::u16string_view store);

// Takes the pair name off the store's folder on the mirror (DeleteMirrorPair).
void QueueMirrorDelete(const BackupSite& site, std::u16string_view store, std::u16string_view name);

// Measures the mirror's free space (MeasureMirrorSpace); only with a worker, whose figure is what
// readers report.
void QueueMirrorProbe(const BackupSite& site);

}  // namespace ledgerhub::backup
