#pragma once
// The console's side of the cost recalculation: starts at most one job at a time and clears
// its busy flag when the job's WM_RECALC_DONE arrives. Every operation runs on the console's
// thread, so the flag needs no lock.

#include "ledgerhub/db/RecalcJob.h"
#include "ledgerhub/db/StoreDb.h"
#include "ledgerhub/platform/ConsolePost.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ledgerhub::db {

class CRecalcService {
public:
    // Starts a thread on RunRecalcJob with the request; false when no thread could be started.
    using Launcher = std::function<bool(std::unique_ptr<RecalcRequest>)>;

    // The product's launcher: the thread is detached and owns only its request, so the process
    // can end while a job runs.
    static bool LaunchDetached(std::unique_ptr<RecalcRequest> request);

    // programFolder holds the program log's log/ folder, with a trailing '/'.
    CRecalcService(platform::IConsolePost& owner, std::string programFolder,
                   Launcher launch = LaunchDetached,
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
    Launcher m_launch;
    std::u16string m_providerLibrary;
    bool m_busy = false;
};

}  // namespace ledgerhub::db
