#pragma once
// A window hosting the monitor panel the way the console does, with a real online list. The
// operator's answer to the kick question, the tray, the server lookup and the operation log are
// recorded.

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "ledgerhub/net/ListenServer.h"
#include "ledgerhub/net/MessageBox.h"
#include "ledgerhub/net/OnlineClients.h"
#include "ledgerhub/platform/Clock.h"
#include "ledgerhub/ui/MonitorPanel.h"
#include "tests/support/OnlineConsole.h"

namespace ledgerhub::test {

class CPanelWindow : public QWidget, public ui::IPanelHost, public net::IMessageBox {
public:
    CPanelWindow();
    ~CPanelWindow() override;

    // Logs in clients named "PC1", "PC2", ... (operator "op1", ...), instance 0.
    void AddClients(int count);

    ui::CMonitorPanel& Panel() { return *m_panel; }
    net::COnlineClients& Online() { return *m_online; }

    // IPanelHost.
    const std::vector<net::OnlineClient>& Clients() const override;
    bool KickClient(int row) override;
    void HideToTray() override { ++m_hideCount; }
    void RefreshServerInfo() override;
    const std::u16string& ServerName() const override { return m_serverName; }
    const std::u16string& ServerIp() const override { return m_serverIp; }

    // IMessageBox: answers with m_answer.
    int ShowMessageBox(std::u16string_view title, std::u16string_view text, unsigned style,
                       unsigned buttons) override;

    int m_answer = platform::kMessageBoxResultOk;
    int m_questions = 0;
    int m_hideCount = 0;
    int m_refreshCount = 0;
    std::u16string m_serverName = u"SERVER1";
    std::u16string m_serverIp = u"192.168.1.10";

    CRecordedOperationLog m_operationLog;

private:
    platform::CSystemClock m_clock;
    net::CListenServer m_server;
    std::unique_ptr<ui::CMonitorPanel> m_panel;
    std::unique_ptr<net::COnlineClients> m_online;
};

}  // namespace ledgerhub::test
