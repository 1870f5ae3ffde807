#pragma once
// A console without a window for the request-path tests: the protocol wired to the backup
// services the way the console wires it, and the finished jobs' messages handled on the test's
// thread at every cycle. Console thread only.

#include "ledgerhub/backup/BackupService.h"
#include "ledgerhub/backup/Catalogue.h"
#include "ledgerhub/backup/RestoreService.h"
#include "ledgerhub/backup/ScheduleService.h"
#include "ledgerhub/net/CommandHandler.h"
#include "tests/support/QueuedPost.h"

#include <chrono>

namespace ledgerhub::test {

class CBackupConsole final : public net::CCommandHandler {
public:
    CBackupConsole(const platform::IClock& clock, const backup::BackupSite& site,
                   jobs::JobLauncher launch)
        : CCommandHandler(clock),
          m_backup(post, launch, site),
          m_restore(post, launch, site),
          m_schedule(launch, site, std::shared_ptr<const platform::IClock>(&clock, [](auto*) {})),
          m_catalogue(site) {}

    // One poll cycle, then the messages of finished jobs.
    void Cycle() {
        Poll();
        while (HandleJobMessage(std::chrono::milliseconds(0))) {
        }
    }

    // Handles the next message of a finished job, waiting up to the timeout for one, the way
    // the console's event loop handles them between its poll cycles; false when none came.
    bool HandleJobMessage(std::chrono::milliseconds timeout) {
        const auto message = post.Next(timeout);
        if (!message) return false;
        if (message->message == platform::WM_BACKUP_DONE) {
            const backup::BackupReply reply = m_backup.OnBackupDone(message->lParam);
            SendBackupReply(static_cast<platform::ConnectionSerial>(message->wParam), reply.status,
                            reply.message);
        } else if (message->message == platform::WM_RESTORE_DONE) {
            SendRestoreReply(static_cast<platform::ConnectionSerial>(message->wParam),
                             m_restore.OnRestoreDone(message->lParam));
        }
        return true;
    }

    CQueuedPost post;

protected:
    int OnLogin(platform::SocketHandle, std::u16string_view, std::u16string_view,
                std::u16string_view, std::int32_t) override {
        return net::kLoginAccepted;
    }
    void OnClientGone(platform::SocketHandle) override {}
    void OnLogout(platform::SocketHandle) override {}
    int OnRefresh(platform::SocketHandle) override { return 1; }
    void OnRecalcCost(std::int32_t, std::int32_t, std::u16string_view) override {}
    void OnGetVersions(platform::ConnectionSerial, std::u16string_view,
                       std::u16string_view) override {}

    void OnBackup(platform::ConnectionSerial client, std::u16string_view store,
                  std::u16string_view name, std::u16string_view description) override {
        m_backup.OnBackup(client, store, name, description);
    }
    void OnRestore(platform::ConnectionSerial client, std::u16string_view store,
                   std::u16string_view name) override {
        m_restore.OnRestore(client, store, name);
    }
    void OnSetAutoBackup(std::uint16_t enabled, std::uint16_t intervalDays, std::uint16_t hour,
                         std::uint16_t minute) override {
        m_schedule.OnSetAutoBackup(enabled, intervalDays, hour, minute);
    }
    void OnGetAutoBackup(std::uint16_t& enabled, std::uint16_t& intervalDays, std::uint16_t& hour,
                         std::uint16_t& minute) override {
        m_schedule.OnGetAutoBackup(enabled, intervalDays, hour, minute);
    }
    bool OnLatestBackup(std::u16string_view store, std::u16string& text) override {
        return m_catalogue.NewestBackupTime(store, text);
    }
    void OnListBackups(std::vector<backup::BackupFileEntry>& list,
                       std::u16string_view store) override {
        list = m_catalogue.ListDescriptions(store);
    }
    void OnGetBackupFolder(std::u16string& folder) override {
        folder = m_catalogue.OnGetBackupFolder();
    }
    int OnDeleteBackup(std::u16string_view name, std::u16string_view store) override {
        return m_catalogue.DeleteBackup(name, store);
    }

private:
    backup::CBackupService m_backup;
    backup::CRestoreService m_restore;
    backup::CScheduleService m_schedule;
    backup::CBackupCatalogue m_catalogue;
};

}  // namespace ledgerhub::test
