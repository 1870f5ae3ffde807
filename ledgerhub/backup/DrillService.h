#pragma once
// The console's side of drills asked for over the control channel: each runs as a job on the
// job runner and hands its outcome to the console with WM_DRILL_DONE (wParam: the asker's
// ticket; lParam: the DrillOutcome, valid while the handler runs). Start runs on the console's
// thread.

#include <cstdint>
#include <string>

#include "ledgerhub/backup/BackupSite.h"
#include "ledgerhub/backup/Drill.h"
#include "ledgerhub/jobs/Job.h"
#include "ledgerhub/platform/ConsolePost.h"

namespace ledgerhub::backup {

class CDrillService {
public:
    // owner lives as long as the process.
    CDrillService(platform::IConsolePost& owner, jobs::JobLauncher launch, BackupSite site);

    // False when no job could start; nothing is sent then.
    bool Start(std::u16string store, std::u16string name, std::uint64_t ticket);

    // WM_DRILL_DONE's lParam.
    static const DrillOutcome& OutcomeOf(std::intptr_t lParam) {
        return *reinterpret_cast<const DrillOutcome*>(lParam);
    }

private:
    platform::IConsolePost& m_owner;
    jobs::JobLauncher m_launch;
    BackupSite m_site;
};

}  // namespace ledgerhub::backup
