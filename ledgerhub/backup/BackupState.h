#pragma once
// What an operator and the monitoring read about the backups of both stores: the newest listed
// backup of each store and how many there are, read from the store folders on demand, the size
// of each store database, the free space at the backup root and the mirror, the next scheduled
// backup, whether backups are compressed and the health record's snapshot. Nothing is kept; each
// call reads the folders again. A call lists two folders, asks the file system for free space and
// the provider for the data files; the mirror's free space is the figure its worker measured
// last, and the mirror is never touched from here while a worker runs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ledgerhub/backup/BackupHealth.h"
#include "ledgerhub/backup/BackupSite.h"
#include "ledgerhub/backup/BackupStatements.h"
#include "ledgerhub/backup/Schedule.h"
#include "ledgerhub/platform/Clock.h"
#include "ledgerhub/platform/SettingsStore.h"

namespace ledgerhub::backup {

struct NewestBackup {
    std::u16string name;      // without .bak
    std::int64_t time = 0;    // creation, seconds since 1970 (UTC)
    std::uint64_t bytes = 0;  // of the .bak
};

struct StoreBackupState {
    std::u16string store;  // 我的店铺 or 体验店铺
    // The newest backup that the store made and clients can list (its .bak with its description
    // beside it; CBackupFolder::NewestStoreBackup).
    std::optional<NewestBackup> newest;
    // Every listed backup, the copies restores kept included.
    std::size_t kept = 0;
    // The store database's data file now; none when the provider does not tell it.
    std::optional<std::uint64_t> databaseBytes;
    // Local time "YYYY-MM-DD HH:MM" after which the schedule backs the store up next; empty
    // when the schedule is off or unset.
    std::u16string nextScheduled;
    StoreHealth health;
};

struct BackupState {
    std::int64_t now = 0;  // seconds since 1970 (UTC) when it was read
    ScheduleSettings schedule;
    std::string root;    // empty: none recorded
    std::string mirror;  // empty: none set
    // BackUpCompression as the next backup reads it.
    BackupCompression compression = BackupCompression::On;
    std::optional<std::uint64_t> rootFreeBytes;
    std::optional<std::uint64_t> mirrorFreeBytes;
    std::vector<StoreBackupState> stores;  // the real store, then the demo store
    // How long the backup root has not answered; then nothing above was read from it (no
    // newest backup, nothing kept, no free space).
    std::optional<std::uint64_t> rootNotAnsweringMs;
};

// The local file time (whole minutes) after which the schedule's first check backs up a store
// whose newest scheduled backup has the local file time newestLocal (0: none), as IsDue decides;
// nowLocal: the local file time now. nullopt when the schedule is not on.
std::optional<std::int64_t> NextScheduledBackup(std::int64_t newestLocal,
                                                const ScheduleSettings& settings,
                                                std::int64_t nowLocal);

// What is known without reading the backup root, the mirror or the provider: their settings and
// each store's health record. now: seconds since 1970 (UTC). Safe from any thread.
BackupState UnreadBackupState(const BackupSite& site, std::int64_t now);

// schedule: as the console read it; now: seconds since 1970 (UTC). Never on the console's
// thread: the backup root may not answer.
BackupState ReadBackupState(const BackupSite& site, const ScheduleSettings& schedule,
                            std::int64_t now);

}  // namespace ledgerhub::backup
