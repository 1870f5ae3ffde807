#pragma once
// The console's side of the cost recalculation: starts at most one job at a time and clears
// its busy flag when the job's WM_RECALC_DONE arrives. Every operation runs on the console's
// thread, so the flag needs no lock.

#include "ledgerhub/db/RecalcJob.h"
#include "ledgerhub/db/StoreDb.h"
#include "ledgerhub/jobs/Job.h"
#include "ledgerhub/platform/ConsolePost.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ledgerhub::db {

class CRecalcService {
public:
    // programFolder holds the program log's log/ folder, with a trailing '/'. The launcher
    // starts each job, which owns its request, on a worker thread.
    CRecalcService(platform::IConsolePost& owner, std::string programFolder,
                   jobs::JobLauncher launch,
                   std::u16string_view providerLibrary = kProviderLibrary);

    // The handler of CMD_RECALC_COST: starts a job unless one runs. The client's reply does not
    // depend on what happened here.
    void OnRecalcCost(std::int32_t first, std::int32_t second, std::u16string_view store,
                      std::u16string_view serverIp);

    // The handler of WM_RECALC_DONE.
    void OnRecalcDone();

    bool RecalcBusy() const { return m_busy; }

private:
    platform::IConsolePost& m_owner;
    std::string m_programFolder;
    jobs::JobLauncher m_launch;
    std::u16string m_providerLibrary;
    bool m_busy = false;
};

}  // namespace ledgerhub::db
