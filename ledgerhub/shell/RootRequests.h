#pragma once
// The console's side of the client requests answered from the backup root and of the status it
// reads there: each runs as a task on the root's worker and hands its result to the console
// with WM_ROOT_ANSWER (wParam: the asking connection's serial) or WM_STATUS_READ; lParam points
// to the result, valid while the handler runs. A root that stops answering delays only these.
// Start, StartStatus and Forget run on the console's thread.

#include <cstdint>

#include "ledgerhub/backup/BackupSite.h"
#include "ledgerhub/backup/BackupState.h"
#include "ledgerhub/net/RootRequest.h"
#include "ledgerhub/platform/ConsolePost.h"

namespace ledgerhub::shell {

struct RootAnswerMessage {
    std::uint16_t command = 0;
    net::RootAnswer answer;
};

struct RootStatus {
    backup::ScheduleSettings schedule;
    backup::BackupState backups;
};

class CRootRequests {
public:
    // owner lives as long as the process; site.rootWorker is set.
    CRootRequests(platform::IConsolePost& owner, backup::BackupSite site);

    // False when the worker takes no more requests now; nothing is sent then.
    bool Start(platform::ConnectionSerial client, const net::RootRequest& request);
    // The connection has gone: its request is not run if it still waits.
    void Forget(platform::ConnectionSerial client);
    // Reads the schedule and the backups of both stores; requests that wait are merged.
    bool StartStatus();

    static const RootAnswerMessage& AnswerOf(std::intptr_t lParam) {
        return *reinterpret_cast<const RootAnswerMessage*>(lParam);
    }
    static const RootStatus& StatusOf(std::intptr_t lParam) {
        return *reinterpret_cast<const RootStatus*>(lParam);
    }

    // The answer as the root gives it now; on the worker.
    static net::RootAnswer Answer(const backup::BackupSite& site, const net::RootRequest& request);

private:
    platform::IConsolePost& m_owner;
    backup::BackupSite m_site;
};

}  // namespace ledgerhub::shell
