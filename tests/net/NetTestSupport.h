/*
 * Lets a test act as client and server on one thread by alternating server cycles with checks of a
 * condition. The waits build on each other: CycleUntil is the loop, PollUntil makes Poll its step,
 * and ConnectAccepted and PollForReply supply the conditions. Real time only bounds these waits,
 * while the server's own notion of time comes from CFakeClock. CRecordingHandler sits on the real
 * command handler and overrides its callbacks, so requests pass through the real receiving and
 * parsing before they are recorded.
 */
#pragma once
// What the connection-service tests share: a clock the test moves by hand, polling a server
// until a condition holds, and a handler that records every call and answers as told.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ledgerhub/net/CommandHandler.h"
#include "ledgerhub/platform/Clock.h"
#include "ledgerhub/platform/CodePage.h"
#include "tests/support/ProtocolClient.h"

namespace ledgerhub::test {

// Time stands still between changes, so a test that adds 20,000 to nowMs knows the exact age of
// each connection.
class CFakeClock final : public platform::IClock {
public:
    std::uint64_t MonotonicMs() const override { return nowMs; }
    platform::LocalDateTime LocalNow() const override { return local; }

    std::uint64_t nowMs = 5'000'000;
    // Independent of nowMs: moving the monotonic time leaves the local time at 09:07 until a test
    // sets it.
    platform::LocalDateTime local{.year = 2024, .month = 3, .day = 5, .hour = 9, .minute = 7};
};

// Runs poll cycles until the condition holds; false after a generous timeout.
template <typename Step, typename Condition>
bool CycleUntil(Step step, Condition condition, int timeoutMs = kClientTimeoutMs) {
    // Measured on the real steady clock, since the fake one does not advance by itself and the
    // wait would never end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Checked before the first step, so a condition that already holds runs no cycle, and one met
    // by the last step still counts after the deadline.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        step();
        // Gives the system a moment to deliver socket data instead of spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The condition may have effects of its own, such as reading from the client; it runs once before
// each Poll and once more when it ends the wait.
template <typename Server, typename Condition>
bool PollUntil(Server& server, Condition condition, int timeoutMs = kClientTimeoutMs) {
    return CycleUntil([&server] { server.Poll(); }, condition, timeoutMs);
}

// Connects a client and polls until the server has accepted it.
template <typename Server>
bool ConnectAccepted(Server& server, CProtocolClient& client) {
    // Acceptance is recognised by the count rising above this value, so a connection closed during
    // the same wait can hide the new one.
    const std::size_t before = server.Connections().size();
    return client.Connect(server.ListeningPort()) &&
           PollUntil(server, [&] { return server.Connections().size() > before; });
}

// Polls until the client has a whole frame.
template <typename Server>
std::optional<CReply> PollForReply(Server& server, CProtocolClient& client) {
    std::optional<CReply> reply;
    // The result is not needed: on timeout reply is still empty, which tells the caller the same.
    PollUntil(server, [&] { return (reply = client.TryRead()).has_value(); });
    return reply;
}

struct HandlerCall {
    std::string name;
    platform::SocketHandle socket = platform::kNoSocket;
    // Owned copies, because the views passed to a callback need not outlive the call.
    std::vector<std::u16string> texts;
    std::vector<std::int64_t> numbers;

    // Compares all four members, so a test can check a whole call, or a list of them, in one
    // expectation.
    bool operator==(const HandlerCall&) const = default;
};

// GoogleTest finds this by its name and namespace and uses it in failure messages. A login on
// socket 7 with texts a, b, c and instance 1 prints as OnLogin(socket 7, "a", "b", "c", 1).
inline void PrintTo(const HandlerCall& call, std::ostream* out) {
    *out << call.name << "(socket " << call.socket;
    for (const auto& text : call.texts) *out << ", \"" << platform::WideToUtf8(text) << '"';
    for (const auto number : call.numbers) *out << ", " << number;
    *out << ')';
}

// Records each handler call and answers with the values set on it.
class CRecordingHandler : public net::CCommandHandler {
public:
    using CCommandHandler::CCommandHandler;
    using CCommandHandler::ParseAll;
    using CCommandHandler::ReceivePending;

    // In the order received. Events and closed sockets go to the two lists below instead, so they
    // never disturb a comparison of calls.
    std::vector<HandlerCall> calls;
    std::vector<int> events;
    std::vector<platform::SocketHandle> gone;

    // The answers from here on are read when a callback runs, so a test can change them between
    // two requests.
    int loginResult = net::kLoginAccepted;
    int refreshResult = 1;
    std::array<std::uint8_t, net::kPasswordAreaBytes> password{};
    bool latestFound = false;
    std::u16string latestText;
    // In the order enabled, interval, hour, minute; an empty entry leaves the value the caller
    // passed in.
    std::array<std::optional<std::uint16_t>, 4> autoBackup;
    std::vector<backup::BackupFileEntry> backups;
    std::u16string backupFolder;
    int deleteResult = 0;

protected:
    void OnEvent(net::CClientConn*, int code) override { events.push_back(code); }
    void OnClientGone(platform::SocketHandle socket) override { gone.push_back(socket); }
    int OnLogin(platform::SocketHandle socket, std::u16string_view operatorName,
                std::u16string_view usageMode, std::u16string_view clientName,
                std::int32_t instance) override {
        Record("OnLogin", socket, {operatorName, usageMode, clientName}, {instance});
        return loginResult;
    }
    void OnKeepAlive(platform::SocketHandle socket) override { Record("OnKeepAlive", socket); }
    void OnLogout(platform::SocketHandle socket) override { Record("OnLogout", socket); }
    int OnRefresh(platform::SocketHandle socket) override {
        Record("OnRefresh", socket);
        return refreshResult;
    }
    void OnBackup(platform::ConnectionSerial client, std::u16string_view store,
                  std::u16string_view name, std::u16string_view description) override {
        // The callback gets a serial, not a socket; it is translated so tests can compare with the
        // handles they know.
        Record("OnBackup", SocketOf(client), {store, name, description});
    }
    void OnRestore(platform::ConnectionSerial client, std::u16string_view store,
                   std::u16string_view name) override {
        Record("OnRestore", SocketOf(client), {store, name});
    }
    void OnRecalcCost(std::int32_t first, std::int32_t second, std::u16string_view store) override {
        // No connection is passed to this callback, so the call is recorded with kNoSocket, as in
        // the others without one.
        Record("OnRecalcCost", platform::kNoSocket, {store}, {first, second});
    }
    void OnGetDbPassword(std::array<std::uint8_t, net::kPasswordAreaBytes>& area) override {
        Record("OnGetDbPassword", platform::kNoSocket);
        area = password;
    }
    bool OnLatestBackup(std::u16string_view store, std::u16string& text) override {
        Record("OnLatestBackup", platform::kNoSocket, {store});
        // Set even when latestFound is false, so a test can see whether the caller ignores the
        // text in that case.
        text = latestText;
        return latestFound;
    }
    void OnSetAutoBackup(std::uint16_t enabled, std::uint16_t intervalDays, std::uint16_t hour,
                         std::uint16_t minute) override {
        Record("OnSetAutoBackup", platform::kNoSocket, {}, {enabled, intervalDays, hour, minute});
    }
    void OnGetAutoBackup(std::uint16_t& enabled, std::uint16_t& intervalDays, std::uint16_t& hour,
                         std::uint16_t& minute) override {
        // Recorded before the overwrite, so the numbers show what the caller passed in. With only
        // autoBackup[2] set to 23, hour becomes 23 and the other three stay as they were.
        Record("OnGetAutoBackup", platform::kNoSocket, {}, {enabled, intervalDays, hour, minute});
        std::array<std::uint16_t*, 4> values{&enabled, &intervalDays, &hour, &minute};
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (autoBackup[i]) *values[i] = *autoBackup[i];
        }
    }
    void OnListBackups(std::vector<backup::BackupFileEntry>& list,
                       std::u16string_view store) override {
        // The size is taken before the list is replaced and so shows how many entries the caller
        // handed over.
        Record("OnListBackups", platform::kNoSocket, {store}, {static_cast<int>(list.size())});
        list = backups;
    }
    void OnGetBackupFolder(std::u16string& folder) override {
        Record("OnGetBackupFolder", platform::kNoSocket);
        folder = backupFolder;
    }
    int OnDeleteBackup(std::u16string_view name, std::u16string_view store) override {
        // Texts follow the parameter order, so name comes before store here, the reverse of
        // OnBackup.
        Record("OnDeleteBackup", platform::kNoSocket, {name, store});
        return deleteResult;
    }
    void OnGetVersions(platform::ConnectionSerial client, std::u16string_view store,
                       std::u16string_view text) override {
        Record("OnGetVersions", SocketOf(client), {store, text});
    }

    // The socket of the asking connection while it is open.
    platform::SocketHandle SocketOf(platform::ConnectionSerial client) const {
        // The lookup gives null once the connection has closed, and the call is then recorded with
        // kNoSocket.
        const net::CClientConn* connection = FindBySerial(client);
        return connection == nullptr ? platform::kNoSocket : connection->Socket();
    }

private:
    void Record(std::string name, platform::SocketHandle socket,
                std::initializer_list<std::u16string_view> texts = {},
                std::initializer_list<std::int64_t> numbers = {}) {
        // Texts start empty and are copied in one by one below, because each view has to become an
        // owned string.
        HandlerCall call{std::move(name), socket, {}, numbers};
        for (const std::u16string_view text : texts) call.texts.emplace_back(text);
        calls.push_back(std::move(call));
    }
};

}  // namespace ledgerhub::test
