/*
 * Gathers the backup figures of both stores into one value, in two stages. UnreadBackupState fills
 * in settings, health snapshots and the mirror figures its worker already holds; ReadBackupState
 * starts from that and adds what needs the disk or the database server: free space, data file
 * sizes, the listed backups and the next scheduled time. A source that fails leaves its own field
 * empty or zero and does not stop the rest. The schedule is worked out in local file times, so the
 * current time is converted before it is compared.
 */
#include "ledgerhub/backup/BackupState.h"

#include <algorithm>
#include <filesystem>

#include "ledgerhub/backup/BackupFolder.h"
#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/BackupTime.h"
#include "ledgerhub/backup/Description.h"
#include "ledgerhub/backup/DiskRoom.h"
#include "ledgerhub/backup/MirrorQueue.h"
#include "ledgerhub/backup/RunBackup.h"
#include "ledgerhub/db/StoreKind.h"
#include "ledgerhub/platform/ConsoleThread.h"
#include "ledgerhub/platform/FileSystem.h"

namespace ledgerhub::backup {

namespace {

constexpr std::int64_t kFileTimeMinute = 600'000'000;
constexpr std::int64_t kFileTimeSecond = 10'000'000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

// Rounds down, also before 1970: one tick earlier gives ticks = -1, whose quotient 0 and negative
// remainder make -1, not 0.
std::int64_t UnixSecondsOf(std::int64_t fileTime) {
    const std::int64_t ticks = fileTime - kSecondsFrom1601To1970 * kFileTimeSecond;
    return ticks / kFileTimeSecond - (ticks % kFileTimeSecond < 0 ? 1 : 0);
}

// The calendar fields of a local file time, which needs no time zone.
platform::LocalDateTime FieldsOfLocal(std::int64_t localFileTime) {
    const std::int64_t minutes = localFileTime / kFileTimeMinute;
    // Whole days since 1601, less the 134774 days from 1601 to 1970.
    std::int64_t days = minutes / 1440 - (kSecondsFrom1601To1970 / 86400);
    platform::LocalDateTime fields;
    fields.hour = static_cast<int>(minutes % 1440 / 60);
    fields.minute = static_cast<int>(minutes % 60);
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    days += 719468;
    // An era is 400 years or 146097 days; the adjustment makes the division round down for
    // negative days.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Years here begin on 1 March, so a leap day falls at the end and needs no special case. For
    // 1970-01-01, days is 719468, giving era 4, dayOfEra 135080, yearOfEra 369 and dayOfYear 306;
    // monthIndex 10 then becomes January, day 1, and the year 369 + 1600 + 1 = 1970.
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    fields.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    fields.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    fields.year = static_cast<int>(static_cast<std::int64_t>(yearOfEra) + era * 400 +
                                   (fields.month <= 2 ? 1 : 0));
    return fields;
}

// Listed backups only: a .bak without its description is not one a client can see or restore.
void ReadStoreFolder(const std::string& folder, StoreBackupState& state) {
    CBackupFolder backups;
    backups.ListFiles(folder, std::string(kBackupPattern));
    backups.KeepListedBackups(folder);
    // Counted before the early return below, so a folder that holds only copies kept by restores
    // reports them although it has no newest backup.
    state.kept = backups.Entries().size();
    const BackupFileEntry* newest = backups.NewestStoreBackup();
    if (newest == nullptr) return;
    const std::u16string& name = newest->name;
    std::error_code error;
    const auto bytes = std::filesystem::file_size(JoinPath(folder, ToPath(name)), error);
    // A size that cannot be read is reported as 0; the backup itself still appears.
    state.newest = NewestBackup{name.substr(0, name.size() - kBackupExtension.size()),
                                UnixSecondsOf(newest->created), error ? 0 : bytes};
}

// Each store's data file, over one connection to master; unknown when none opens.
void ReadDatabaseSizes(const BackupSite& site, BackupState& state) {
    db::CStoreDb db;
    if (!db.Load(site.providerLibrary) || !db.Initialize3(db::kLocalServer, db::kMasterDatabase))
        return;
    for (StoreBackupState& each : state.stores) {
        if (const auto database = DatabaseOfStore(each.store))
            each.databaseBytes = DatabaseBytes(db, *database);
    }
    db.CloseDBConnection();
}

// The figure the mirror's worker last measured, and a new measurement asked for; measured here
// where no worker runs (the tools).
std::optional<std::uint64_t> MirrorFreeBytes(const BackupSite& site) {
    if (!site.mirrorWorker) return platform::FreeBytes(site.root.MirrorRoot());
    // The probe is only queued here, so the figure returned below normally comes from an earlier
    // one.
    QueueMirrorProbe(site);
    return site.mirrorWorker->LastFreeSpace().bytes;
}

}  // namespace

std::optional<std::int64_t> NextScheduledBackup(std::int64_t newestLocal,
                                                const ScheduleSettings& settings,
                                                std::int64_t nowLocal) {
    // Any value other than 1 counts as off.
    if (settings.enabled != 1) return std::nullopt;
    const std::int64_t next = newestLocal + settings.intervalDays * kFileTimeDay;
    // An overdue backup counts from now. A store without a scheduled backup (newestLocal 0) and
    // with a positive interval lands shortly after 1601, so nowLocal wins and the time of day
    // below still applies; only a sum of exactly 0 skips it.
    const std::int64_t from = next == 0 ? nowLocal : std::max(next, nowLocal);
    const std::int64_t minute = from - from % kFileTimeMinute;
    const platform::LocalDateTime fields = FieldsOfLocal(minute);
    // With the time set to 02:00 and an interval of one day, a last backup on Monday at 02:10
    // gives Tuesday 02:10, already past the time of day. One at 01:30 gives Tuesday 01:30, which
    // the sum below moves by 60 - 30 minutes to 02:00.
    if (next == 0 || fields.hour > settings.hour ||
        (fields.hour == settings.hour && fields.minute > settings.minute))
        return minute;
    // Not before the time of day, on the same day.
    return minute + ((settings.hour - fields.hour) * 60 + (settings.minute - fields.minute)) *
                        kFileTimeMinute;
}

BackupState UnreadBackupState(const BackupSite& site, std::int64_t now) {
    BackupState state;
    state.now = now;
    state.root = site.root.ReaderRoot();
    state.mirror = site.root.MirrorRoot();
    state.compression = site.root.Compression();
    // The figure the mirror's worker measured last: the mirror is never touched from here.
    if (state.mirror.starts_with('/') && site.mirrorWorker)
        state.mirrorFreeBytes = site.mirrorWorker->LastFreeSpace().bytes;
    // Zero stands both for a mirror that answers and for no worker at all.
    const std::uint64_t mirrorSilentMs =
        site.mirrorWorker ? site.mirrorWorker->NotAnsweringForMs().value_or(0) : 0;
    for (const std::u16string_view store : {db::kRealStoreName, db::kDemoStoreName}) {
        StoreBackupState& each = state.stores.emplace_back();
        each.store = store;
        each.health = site.health->Snapshot(store);
        // Both stores share one mirror, so each gets the same figure in place of the snapshot's
        // own.
        each.health.mirror.notAnsweringForMs = mirrorSilentMs;
    }
    return state;
}

BackupState ReadBackupState(const BackupSite& site, const ScheduleSettings& schedule,
                            std::int64_t now) {
    platform::ExpectOffConsoleThread("ReadBackupState");
    BackupState state = UnreadBackupState(site, now);
    state.schedule = schedule;
    if (!state.root.empty()) state.rootFreeBytes = platform::FreeBytes(state.root);
    // A mirror that is not absolute names no place (and is reported by the copy).
    if (state.mirror.starts_with('/')) state.mirrorFreeBytes = MirrorFreeBytes(site);
    ReadDatabaseSizes(site, state);
    // FindNewestScheduled's times are on the local clock, so now must be too.
    const std::int64_t nowLocal = LocalFileTime(platform::ToLocalTime(now));
    for (StoreBackupState& each : state.stores) {
        // Without a root, a store keeps its health and database size but shows no backups and no
        // next time.
        if (state.root.empty()) continue;
        const std::string folder = StoreFolderPath(state.root, each.store);
        ReadStoreFolder(folder, each);
        const auto next = NextScheduledBackup(FindNewestScheduled(folder), schedule, nowLocal);
        if (!next) continue;
        const platform::LocalDateTime at = FieldsOfLocal(*next);
        each.nextScheduled =
            FormatFields("%04d-%02d-%02d %02d:%02d", at.year, at.month, at.day, at.hour, at.minute);
    }
    return state;
}

}  // namespace ledgerhub::backup
