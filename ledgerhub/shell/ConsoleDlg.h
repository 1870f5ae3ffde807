#pragma once
// The server console: the one window of ledgerhub, a top-level window on the application's own
// event loop for the whole life of the process. Its start-up checks the database engine and the
// store databases, provisions the clients' SQL login, opens the client listener and installs the
// tray icon and the timers that drive the connection service. It hosts the monitor panel, wires
// every client request to the service that answers it and every finished job to its reply.
// Closing the window only hides it; OnExit ends the program. Console thread only; worker
// threads reach it through CConsoleMessages.

#include "ledgerhub/backup/BackupService.h"
#include "ledgerhub/backup/DrillService.h"
#include "ledgerhub/backup/RestoreService.h"
#include "ledgerhub/backup/ScheduleService.h"
#include "ledgerhub/control/ControlConsole.h"
#include "ledgerhub/control/ControlServer.h"
#include "ledgerhub/control/ListenReport.h"
#include "ledgerhub/db/LoginProvisioning.h"
#include "ledgerhub/db/OperationLog.h"
#include "ledgerhub/db/PasswordStore.h"
#include "ledgerhub/db/RecalcService.h"
#include "ledgerhub/jobs/Job.h"
#include "ledgerhub/net/ClientGate.h"
#include "ledgerhub/net/CommandHandler.h"
#include "ledgerhub/net/MessageBox.h"
#include "ledgerhub/net/OnlineClients.h"
#include "ledgerhub/net/RequestAudit.h"
#include "ledgerhub/platform/ServiceManager.h"
#include "ledgerhub/platform/SettingsStore.h"
#include "ledgerhub/shell/ConsoleMessages.h"
#include "ledgerhub/shell/RootRequests.h"
#include "ledgerhub/shell/SendWatch.h"
#include "ledgerhub/ui/MonitorPanel.h"
#include "ledgerhub/ui/PanelHost.h"
#include "ledgerhub/version/VersionService.h"

#include <QIcon>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ledgerhub::shell {

inline constexpr int TIMER_POLL = 100;
inline constexpr int TIMER_AUTOBACKUP = 1022;
inline constexpr int TIMER_BAN_SWEEP = 1023;
inline constexpr int TIMER_WATCHDOG = 1024;
inline constexpr int kPollPeriodMs = 50;
inline constexpr int kBanSweepPeriodMs = 10'000;

// The tray menu's commands.
inline constexpr int ID_EXIT = 32773;
inline constexpr int ID_ABOUT = 32774;

inline constexpr std::u16string_view kConsoleTitle = u"TarvellZOR店铺标准版加密控制中心";
inline constexpr std::u16string_view kNoticeTitle = u"提示信息";
inline constexpr std::u16string_view kNoSqlServiceText =
    u"当前系统中没有检测到SQLServer\n数据库有效服务，请确认：\n1.系统已成功安装店铺服务器程序。\n"
    u"2.SQLServer数据库服务已经启动。";
inline constexpr std::u16string_view kNoStoreDatabaseText =
    u"当前系统中没有检测到店铺账套，请先运行\n【店铺账套处理工具】，新建店铺成功后重新运行【加密控"
    u"制"
    u"中心程序】！";
inline constexpr std::u16string_view kAboutItem = u"显示关于";
inline constexpr std::u16string_view kExitItem = u"退    出";

// Ends the process at once with the code: no exit processing, no log entry.
[[noreturn]] void EndProcessNow(int code);

// What the console takes from the world; tests put fakes in where the real thing cannot be had.
struct ConsoleServices {
    platform::IServiceManager& serviceManager;
    CConsoleMessages& messages;
    // With a trailing '/': the password file and the program log live here.
    std::string programFolder;
    // Starts the worker jobs; the application's job runner owns them.
    jobs::JobLauncher launchJob;
    std::uint16_t port = net::kListenPort;
    // Null: the console's own message box.
    net::IMessageBox* messageBox = nullptr;
    // Null: the store's operation log through the provider.
    db::IOperationLog* operationLog = nullptr;
    db::CLoginProvisioning::Wait wait = db::CLoginProvisioning::SleepFor;
    std::function<void(int)> endProcess = EndProcessNow;
    // The operator's control socket; empty: none.
    std::string controlSocket{};
    // Where the backup root is recorded.
    platform::CSettingsStore settings{};
};

// The console's own message box: skinned, owned by the console's window.
class CConsoleMessageBox final : public net::IMessageBox {
public:
    explicit CConsoleMessageBox(QWidget& owner) : m_owner(owner) {}
    int ShowMessageBox(std::u16string_view title, std::u16string_view text, unsigned style,
                       unsigned buttons) override;

private:
    QWidget& m_owner;
};

class CConsoleDlg final : public QWidget,
                          public net::CCommandHandler,
                          public ui::IPanelHost,
                          public control::IControlConsole {
public:
    explicit CConsoleDlg(ConsoleServices services);
    ~CConsoleDlg() override;

    // The start-up sequence. On the two start-up failures it shows the message, ends the process
    // through the services' endProcess and returns false; true when the console runs. The
    // caller shows the window.
    bool OnInitDialog();

    void OnTimer(int identifier);
    void OnTrayNotify(QSystemTrayIcon::ActivationReason reason);
    // Runs the about dialog.
    void OnAbout();
    // Removes the tray icon, empties the online list, logs the exit and ends the application's
    // event loop (and any loop nested in it) with code 0. Later calls do nothing.
    void OnExit();

    void HideToTray() override;
    void AddTrayIcon();
    void RefreshServerInfo() override;

    const std::u16string& ServerName() const override { return m_serverName; }
    const std::u16string& ServerIp() const override { return m_serverIp; }
    const std::vector<net::OnlineClient>& Clients() const override { return m_online.Clients(); }
    bool KickClient(int row) override { return m_online.KickClient(row); }
    const ui::CMonitorPanel& Panel() const { return m_panel; }
    bool TrayIconShown() const;
    // False while the backup root or the mirror does not answer: the jobs waiting on it are not
    // waited for at exit.
    bool RootsAnswering() const;
    const net::COnlineClients& OnlineClients() const { return m_online; }

    // What the operator's control channel reports: without StartStatus, only what is known
    // without reading the backup root.
    control::ConsoleStatus ControlStatus() override;
    // Reads the backup root on its worker and answers through the control server.
    bool StartStatus(std::uint64_t ticket) override;
    // A drill the control channel asked for, run as a job.
    bool StartDrill(std::u16string_view store, std::u16string_view name,
                    std::uint64_t ticket) override;
    // Backup settings a mirror brought back, recorded where the settings store has none.
    std::optional<control::RecoveredSettings> RecoverSettings(
        const std::vector<std::pair<std::u16string, std::u16string>>& values) override;

protected:
    // A window-manager close, like the panel's close button, hides the console to the tray.
    void closeEvent(QCloseEvent* event) override;

    // Queued replies go out as soon as their socket can take them.
    void OnSendBlocked(net::CClientConn& connection) override;
    void OnSendDrained(net::CClientConn& connection) override;
    void OnClosed(net::CClientConn& connection) override;

    // The connection service's handlers.
    int OnLogin(net::SocketHandle socket, std::u16string_view operatorName,
                std::u16string_view usageMode, std::u16string_view clientName,
                std::int32_t instance) override;
    void OnClientGone(net::SocketHandle socket) override;
    void OnLogout(net::SocketHandle socket) override;
    int OnRefresh(net::SocketHandle socket) override;
    void OnBackup(net::ConnectionSerial client, std::u16string_view store, std::u16string_view name,
                  std::u16string_view description) override;
    void OnRestore(net::ConnectionSerial client, std::u16string_view store,
                   std::u16string_view name) override;
    void OnRecalcCost(std::int32_t first, std::int32_t second, std::u16string_view store) override;
    void OnGetDbPassword(std::array<std::uint8_t, net::kPasswordAreaBytes>& area) override;
    // Only the devices that the AllowedClients setting admits; a refusal is logged.
    bool MayChangeData(const net::CClientConn& connection, std::uint16_t command) override;
    // Every request on the backup root is answered from its worker.
    bool DeferRootRequest(net::ConnectionSerial client, const net::RootRequest& request) override;
    void OnGetBackupFolder(std::u16string& folder) override;
    bool ReadyFor(std::uint16_t command) const override;
    void OnGetVersions(net::ConnectionSerial client, std::u16string_view store,
                       std::u16string_view text) override;

private:
    // Results that worker threads hand over.
    void OnConsoleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    void ShowStartupFailure(std::u16string_view text, int exitCode);
    // Recovers cut-off restores and tidies the store folders on the root's worker; waits for
    // it only when a store database is missing, which only the recovery can bring back.
    bool RecoverStores();
    // Answers the status requests whose wait for the backup root is over.
    void AnswerLateStatus();
    void AnswerStatus(std::uint64_t ticket, const RootStatus* read);
    // The asking connection's device and client, for the log.
    std::u16string Who(const net::CClientConn& connection) const;
    std::u16string Who(net::ConnectionSerial client) const;

    struct StatusWait {
        std::uint64_t ticket = 0;
        std::uint64_t deadlineMs = 0;
    };
    ConsoleServices m_services;
    net::CRequestAudit m_audit;
    net::CClientGate m_gate;
    CConsoleMessageBox m_ownMessageBox;
    net::IMessageBox& m_messageBox;
    db::CStoreOperationLog m_storeOperationLog;
    db::IOperationLog& m_operationLog;
    db::CPasswordStore m_passwords;
    db::CRecalcService m_recalc;
    backup::BackupSite m_backupSite;
    backup::CBackupService m_backup;
    backup::CRestoreService m_restore;
    backup::CScheduleService m_schedule;
    CRootRequests m_rootRequests;
    std::vector<StatusWait> m_statusWaits;
    backup::CDrillService m_drill;
    version::CVersionService m_versions;
    // Before the online list, which repaints it.
    ui::CMonitorPanel m_panel;
    net::COnlineClients m_online;
    QIcon m_appIcon;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    bool m_trayIconShown = false;
    QTimer m_pollTimer;
    CSendWatch m_sendWatch{[this](net::ConnectionSerial client) { SendUnsent(client); }};
    QTimer m_banSweepTimer;
    QTimer m_autoBackupTimer;
    // Feeds systemd's watchdog from this thread, so that a console thread that hangs is
    // restarted; idle when no watchdog is asked for.
    QTimer m_watchdogTimer;
    std::u16string m_serverName;
    std::u16string m_serverIp;
    control::CListenReport m_listenReport;
    std::unique_ptr<control::CControlServer> m_control;
    bool m_exited = false;
};

}  // namespace ledgerhub::shell
