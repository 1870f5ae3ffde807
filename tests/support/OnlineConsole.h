#pragma once
// A console without a window: the online list wired into the protocol the way the console wires
// it, with the panel and message box the user gives. Kicks are recorded in codesLogged; the job
// handlers do nothing. For tests and the load benchmark; console thread only.

#include "ledgerhub/net/CommandHandler.h"
#include "ledgerhub/net/OnlineClients.h"

#include <string>
#include <vector>

namespace ledgerhub::test {

// A panel that draws nothing, for consoles whose panel does not matter.
class CQuietPanel final : public net::IPanelHooks {
public:
    void RedrawPanel() override {}
    void InvalidatePanel() override {}
    int ScrollPos() const override { return 0; }
    void SetKickState(net::ButtonState) override {}
};

class CRecordedOperationLog final : public db::IOperationLog {
public:
    void LogOperation(std::u16string_view code) override { codes.emplace_back(code); }
    std::vector<std::u16string> codes;
};

class COnlineConsole final : public net::CCommandHandler {
public:
    // eventLog: where kicks are told with who was kicked; null: nowhere.
    COnlineConsole(const platform::IClock& clock, net::IPanelHooks& panel, net::IMessageBox& box,
                   platform::CProgramLog* eventLog = nullptr)
        : CCommandHandler(clock), clients(clock, panel, box, *this, operationLog, eventLog) {}

    CRecordedOperationLog operationLog;
    net::COnlineClients clients;

protected:
    int OnLogin(platform::SocketHandle socket, std::u16string_view operatorName,
                std::u16string_view usageMode, std::u16string_view clientName,
                std::int32_t instance) override {
        return clients.OnLogin(socket, operatorName, usageMode, clientName, instance);
    }
    void OnClientGone(platform::SocketHandle socket) override { clients.OnClientGone(socket); }
    void OnLogout(platform::SocketHandle socket) override { clients.OnLogout(socket); }
    int OnRefresh(platform::SocketHandle socket) override { return clients.OnRefresh(socket); }
    void OnBackup(platform::ConnectionSerial, std::u16string_view, std::u16string_view,
                  std::u16string_view) override {}
    void OnRestore(platform::ConnectionSerial, std::u16string_view, std::u16string_view) override {}
    void OnRecalcCost(std::int32_t, std::int32_t, std::u16string_view) override {}
    void OnSetAutoBackup(std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t) override {}
    void OnGetVersions(platform::ConnectionSerial, std::u16string_view,
                       std::u16string_view) override {}
};

}  // namespace ledgerhub::test
