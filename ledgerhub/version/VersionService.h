#pragma once
// The console's side of the version query: every CMD_GET_VERSIONS starts a job of its own, so
// queries run side by side and nothing needs a busy flag. Console thread only.

#include "ledgerhub/db/StoreDb.h"
#include "ledgerhub/jobs/Job.h"
#include "ledgerhub/platform/ConsolePost.h"
#include "ledgerhub/platform/Socket.h"

#include <string>
#include <string_view>

namespace ledgerhub::version {

class CVersionService {
public:
    // workFolder holds the update descriptor, with a trailing '/'. The launcher starts each job,
    // which owns its request, on a worker thread; its result reaches the owner as
    // WM_VERSIONS_READY.
    CVersionService(platform::IConsolePost& owner, std::string workFolder, jobs::JobLauncher launch,
                    std::u16string_view providerLibrary = db::kProviderLibrary);

    // The handler of CMD_GET_VERSIONS: returns at once and sends nothing itself. A job that
    // cannot start (the console is ending) leaves the request unanswered.
    void OnGetVersions(platform::SocketHandle client, std::u16string_view store,
                       std::u16string_view text);

private:
    platform::IConsolePost& m_owner;
    std::string m_workFolder;
    jobs::JobLauncher m_launch;
    std::u16string m_providerLibrary;
};

}  // namespace ledgerhub::version
