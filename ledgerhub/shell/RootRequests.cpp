/*
 * Queues backup-root work on the site's serial worker and carries each result back to the console
 * with a blocking Send. Start wraps a client's request in a task that calls Answer, while
 * StartStatus queues a read of the schedule and backup state under a key of its own. The tasks
 * copy the site and hold a pointer to the owner, so they do not touch the CRootRequests that
 * queued them.
 */
#include "ledgerhub/shell/RootRequests.h"

#include <limits>

#include "ledgerhub/backup/Catalogue.h"
#include "ledgerhub/backup/Schedule.h"
#include "ledgerhub/platform/Clock.h"

namespace ledgerhub::shell {

namespace {

// Connection serials count up from 1 and never reach it.
constexpr jobs::TaskKey kStatusKey = std::numeric_limits<jobs::TaskKey>::max();

}  // namespace

CRootRequests::CRootRequests(platform::IConsolePost& owner, backup::BackupSite site)
    : m_owner(owner), m_site(std::move(site)) {}

net::RootAnswer CRootRequests::Answer(const backup::BackupSite& site,
                                      const net::RootRequest& request) {
    net::RootAnswer answer;
    const backup::CBackupCatalogue catalogue(site);
    switch (request.command) {
        case net::CMD_LATEST_BACKUP:
            answer.found = catalogue.NewestBackupTime(request.store, answer.text);
            break;
        case net::CMD_SET_AUTOBACKUP: {
            const auto& values = request.schedule;
            backup::WriteSchedule(site.root, {values[0], values[1], values[2], values[3]});
            break;
        }
        case net::CMD_GET_AUTOBACKUP: {
            backup::ScheduleSettings settings;
            backup::ReadSchedule(site.root, settings);
            answer.schedule = {settings.enabled, settings.intervalDays, settings.hour,
                               settings.minute};
            break;
        }
        case net::CMD_LIST_BACKUPS:
            answer.list = catalogue.ListDescriptions(request.store);
            break;
        case net::CMD_DELETE_BACKUP:
            answer.result = catalogue.DeleteBackup(request.name, request.store);
            break;
        // An unknown command is no error here: the asker gets a default-built answer.
        default:
            break;
    }
    return answer;
}

bool CRootRequests::Start(platform::ConnectionSerial client, const net::RootRequest& request) {
    const auto posted = m_site.rootWorker->Post(client, [owner = &m_owner, site = m_site, request,
                                                         client] {
        RootAnswerMessage message{request.command, {}};
        try {
            message.answer = Answer(site, request);
        } catch (...) {
            // The asker still gets an answer: nothing found, nothing done.
        }
        // Send returns once the handler has run or the console has closed, so the local message
        // outlives its use; Post would leave lParam pointing at a dead stack object.
        owner->Send(platform::WM_ROOT_ANSWER, client, reinterpret_cast<std::intptr_t>(&message));
    });
    return posted == jobs::CSerialWorker::Posted::Queued;
}

void CRootRequests::Forget(platform::ConnectionSerial client) { m_site.rootWorker->Drop(client); }

bool CRootRequests::StartStatus() {
    const auto posted = m_site.rootWorker->Post(kStatusKey, [owner = &m_owner, site = m_site] {
        RootStatus status;
        try {
            // The schedule comes first because the backup state is worked out from it; if the
            // second read throws, the schedule already read is still sent.
            backup::ReadSchedule(site.root, status.schedule);
            status.backups = backup::ReadBackupState(site, status.schedule, platform::UnixNow());
        } catch (...) {
        }
        owner->Send(platform::WM_STATUS_READ, 0, reinterpret_cast<std::intptr_t>(&status));
    });
    // A request merged into a waiting one counts as success here, whereas Start accepts Queued
    // alone.
    return posted != jobs::CSerialWorker::Posted::Full &&
           posted != jobs::CSerialWorker::Posted::NoThread;
}

}  // namespace ledgerhub::shell
