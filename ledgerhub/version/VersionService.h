#pragma once
// The console's side of the version query: every CMD_GET_VERSIONS becomes a job, and a few run
// side by side; the rest wait their turn here, so a client asking in a loop cannot make the
// console start a thread per query. Console thread only.

#include "ledgerhub/db/StoreDb.h"
#include "ledgerhub/jobs/Job.h"
#include "ledgerhub/platform/ConsolePost.h"
#include "ledgerhub/version/VersionJob.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace ledgerhub::version {

class CVersionService {
public:
    // Each job holds a provider connection and a thread; two keep a slow database from making
    // every other query wait.
    static constexpr std::size_t kMaxRunningQueries = 2;
    // Beyond this the console leaves further queries unread in their connections (which bounds
    // them in turn) until the waiting ones have been answered.
    static constexpr std::size_t kMaxWaitingQueries = 256;

    // workFolder holds the update descriptor, with a trailing '/'. The launcher starts each job,
    // which owns its request, on a worker thread; its result reaches the owner as
    // WM_VERSIONS_READY.
    CVersionService(platform::IConsolePost& owner, std::string workFolder, jobs::JobLauncher launch,
                    std::u16string_view providerLibrary = db::kProviderLibrary);

    // The handler of CMD_GET_VERSIONS: returns at once and sends nothing itself. A job that
    // cannot start (the console is ending) leaves the request unanswered.
    void OnGetVersions(platform::ConnectionSerial client, std::u16string_view store,
                       std::u16string_view text);
    // False while kMaxWaitingQueries wait: the next query is better left unread for now.
    bool CanTakeQuery() const { return m_waiting.size() < kMaxWaitingQueries; }

    // The handler of WM_VERSIONS_READY, after the reply has gone: the next waiting query starts.
    void OnVersionsReplied();

private:
    void Start(std::unique_ptr<VersionQueryRequest> request);

    platform::IConsolePost& m_owner;
    std::string m_workFolder;
    jobs::JobLauncher m_launch;
    std::u16string m_providerLibrary;
    std::size_t m_running = 0;
    std::deque<std::unique_ptr<VersionQueryRequest>> m_waiting;
};

}  // namespace ledgerhub::version
