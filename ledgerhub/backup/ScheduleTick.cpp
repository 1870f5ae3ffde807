#include "ledgerhub/backup/ScheduleTick.h"

#include "ledgerhub/backup/BackupJob.h"
#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/BackupTime.h"
#include "ledgerhub/backup/Drill.h"
#include "ledgerhub/backup/MirrorQueue.h"
#include "ledgerhub/backup/RunBackup.h"
#include "ledgerhub/backup/Schedule.h"
#include "ledgerhub/db/StoreKind.h"
#include "ledgerhub/platform/ProgramLog.h"

namespace ledgerhub::backup {

namespace {

// In the shape of the lines for the clients' requests, so one search finds who did what.
void LogScheduled(const BackupSite& site, std::u16string_view what, std::u16string_view store,
                  std::u16string_view preposition, std::u16string_view name) {
    std::u16string text(what);
    text.append(u" \"").append(store).append(u"\" ").append(preposition);
    text.append(u" \"").append(name).append(u"\", asked by the schedule");
    platform::CProgramLog(site.programFolder).WriteEvent(text, platform::LogPriority::Info);
}

}  // namespace

void ScheduledBackupTick(const ScheduleTickRequest& request) {
    ScheduleSettings settings;
    ReadSchedule(request.site.root, settings);
    if (settings.enabled != 1) return;
    const std::string root = request.site.root.ReaderRoot();
    if (root.empty()) return;

    const platform::LocalDateTime tick = request.clock->LocalNow();
    const std::u16string name =
        std::u16string(kScheduledPrefix) + FormatFields("%02d%02d%02d%02d%02d%02d", tick.year % 100,
                                                        tick.month, tick.day, tick.hour,
                                                        tick.minute, tick.second);
    for (const std::u16string_view store : {db::kRealStoreName, db::kDemoStoreName}) {
        const std::string folder = StoreFolderPath(root, store);
        const std::int64_t newest = FindNewestScheduled(folder);
        const std::int64_t now = LocalFileTime(request.clock->LocalNow());
        if (!IsDue(newest, settings, now, tick.hour, tick.minute)) continue;
        const std::string path = JoinPath(folder, ToPath(name));
        LogScheduled(request.site, u"backup of", store, u"as", name);
        const BackupOutcome outcome =
            RunBackup(store, path, name, kAutomaticDescription, request.site);
        RecordBackupResult(*request.site.health, store, outcome, name);
        if (outcome != BackupOutcome::Done) continue;
        // Each new backup is drilled at once, on this worker: a backup that verifies byte-wise
        // may still hold a damaged database, and nobody may look at it before it is needed.
        LogScheduled(request.site, u"drill of", store, u"with backup", name);
        RunDrill(request.site, store, name);
        // Handed over, never waited for: a mirror that hangs must not stop the other store's
        // backup or the next tick.
        QueueMirrorCopy(request.site, store);
    }
}

}  // namespace ledgerhub::backup
