// The store clients' byte stream as a connection receives it: frames cut out of the queue,
// decoded and answered, with handlers whose answers follow the request, so replies of every
// length are built as well.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "ledgerhub/net/ClientConn.h"
#include "ledgerhub/net/CommandHandler.h"
#include "ledgerhub/platform/Clock.h"

namespace {

using namespace ledgerhub;

class CStillClock final : public platform::IClock {
public:
    std::uint64_t MonotonicMs() const override { return 1'000'000; }
    platform::LocalDateTime LocalNow() const override { return {.year = 2024, .month = 3}; }
};

class CEchoHandler final : public net::CCommandHandler {
public:
    using CCommandHandler::CCommandHandler;
    using CCommandHandler::OnReceived;

protected:
    int OnLogin(net::SocketHandle, std::u16string_view, std::u16string_view, std::u16string_view,
                std::int32_t instance) override {
        const int results[] = {net::kLoginAccepted, net::kLoginAlreadyOnline, net::kLoginBanned};
        return results[static_cast<std::uint32_t>(instance) % 3];
    }
    void OnClientGone(net::SocketHandle) override {}
    void OnLogout(net::SocketHandle) override {}
    int OnRefresh(net::SocketHandle socket) override { return socket; }
    void OnBackup(net::ConnectionSerial, std::u16string_view, std::u16string_view,
                  std::u16string_view) override {}
    void OnRestore(net::ConnectionSerial, std::u16string_view, std::u16string_view) override {}
    void OnRecalcCost(std::int32_t, std::int32_t, std::u16string_view) override {}
    // Longer than the reply holds whenever the request names a store.
    bool OnLatestBackup(std::u16string_view store, std::u16string& text) override {
        if (!store.empty()) text.assign(200, store.front());
        return !store.empty();
    }
    void OnSetAutoBackup(std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t) override {}
    void OnListBackups(std::vector<backup::BackupFileEntry>& list,
                       std::u16string_view store) override {
        const std::u16string text(store);
        for (std::size_t i = 0; i < store.size(); ++i) {
            list.push_back({text, static_cast<std::int64_t>(i), text, text, text});
        }
    }
    void OnGetBackupFolder(std::u16string& folder) override { folder.assign(300, u'夹'); }
    int OnDeleteBackup(std::u16string_view name, std::u16string_view store) override {
        return -static_cast<int>((name.size() + store.size()) % 4);
    }
    void OnGetVersions(net::ConnectionSerial, std::u16string_view, std::u16string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const CStillClock clock;
    static CEchoHandler handler(clock);
    // Not in the handler's pool and without a socket: replies are built, then go nowhere.
    net::CClientConn connection(net::kNoSocket, platform::kNoConnection, clock);
    connection.Append(data, size);
    // One frame per cycle, as the poll does, until a cycle takes nothing; a few dozen frames
    // show every order of requests, more only slow the search down.
    constexpr int kMaxCycles = 64;
    std::size_t before = std::numeric_limits<std::size_t>::max();
    for (int cycle = 0; cycle < kMaxCycles && connection.Size() != before; ++cycle) {
        before = connection.Size();
        handler.OnReceived(connection);
    }
    return 0;
}
