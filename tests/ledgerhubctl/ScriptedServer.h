#pragma once
// A store server for ledgerhubctl's tests: the real protocol code (parser, dispatcher, reply
// frames) on a loopback port, with handlers that record each call and answer as the test
// scripts them, the finished-job replies included. It polls on a thread of its own while the
// test runs ledgerhubctl; set the script before Start and read the calls after Stop.

#include <atomic>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ledgerhubctl/CommandLine.h"
#include "tests/net/NetTestSupport.h"

namespace ledgerhub::test {

class CScriptedServer : public CRecordingHandler {
public:
    CScriptedServer() : CRecordingHandler(m_clock) {}
    ~CScriptedServer() override { Stop(); }

    std::optional<std::pair<std::uint16_t, std::u16string>> backupReply;
    std::optional<int> restoreReply;
    struct Versions {
        bool read;
        std::u16string update;
        std::u16string database;
    };
    std::optional<Versions> versionsReply;
    // The schedule that CMD_SET_AUTOBACKUP sets, so that reading it back shows it.
    bool keepsSchedule = true;
    // The backup is answered only once this many keep-alives have arrived after it.
    int keepAlivesBeforeBackupReply = 0;

    std::uint16_t Start() {
        m_stop = false;
        Listen(0);
        m_thread = std::thread([this] {
            while (!m_stop) {
                Poll();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        return ListeningPort();
    }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }

protected:
    void OnBackup(platform::ConnectionSerial client, std::u16string_view store,
                  std::u16string_view name, std::u16string_view description) override {
        CRecordingHandler::OnBackup(client, store, name, description);
        m_backupClient = client;
        m_backupSocket = SocketOf(client);
        if (keepAlivesBeforeBackupReply == 0) AnswerBackup();
    }
    void OnKeepAlive(platform::SocketHandle socket) override {
        CRecordingHandler::OnKeepAlive(socket);
        if (m_backupSocket == socket && --keepAlivesBeforeBackupReply == 0) AnswerBackup();
    }
    void OnRestore(platform::ConnectionSerial client, std::u16string_view store,
                   std::u16string_view name) override {
        CRecordingHandler::OnRestore(client, store, name);
        if (restoreReply) SendRestoreReply(client, *restoreReply);
    }
    void OnGetVersions(platform::ConnectionSerial client, std::u16string_view store,
                       std::u16string_view text) override {
        CRecordingHandler::OnGetVersions(client, store, text);
        if (versionsReply)
            SendVersionsReply(client, versionsReply->read, versionsReply->update,
                              versionsReply->database);
    }
    void OnSetAutoBackup(std::uint16_t enabled, std::uint16_t intervalDays, std::uint16_t hour,
                         std::uint16_t minute) override {
        CRecordingHandler::OnSetAutoBackup(enabled, intervalDays, hour, minute);
        if (keepsSchedule) autoBackup = {enabled, intervalDays, hour, minute};
    }

private:
    void AnswerBackup() {
        if (backupReply) SendBackupReply(m_backupClient, backupReply->first, backupReply->second);
    }

    CFakeClock m_clock;
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    platform::ConnectionSerial m_backupClient = platform::kNoConnection;
    platform::SocketHandle m_backupSocket = platform::kNoSocket;
};

struct CtlRun {
    int code = -1;
    std::string out;
    std::string errors;
};

inline CtlRun RunCtl(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream errors;
    const int code = ctl::RunCommandLine(arguments, out, errors);
    return {code, out.str(), errors.str()};
}

}  // namespace ledgerhub::test
