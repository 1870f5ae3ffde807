#include "ledgerhub/shell/ConsoleDlg.h"

#include "ledgerhub/backup/BackupRecovery.h"
#include "ledgerhub/backup/BackupState.h"
#include "ledgerhub/backup/Drill.h"
#include "ledgerhub/backup/HealthRecord.h"
#include "ledgerhub/backup/MirrorQueue.h"
#include "ledgerhub/backup/MirrorSnapshot.h"
#include "ledgerhub/backup/RestoreRecovery.h"
#include "ledgerhub/db/StoreChecks.h"
#include "ledgerhub/db/StoreKind.h"
#include "ledgerhub/platform/Clock.h"
#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/ConsoleThread.h"
#include "ledgerhub/platform/HostInfo.h"
#include "ledgerhub/platform/HostLookup.h"
#include "ledgerhub/platform/LocalSocket.h"
#include "ledgerhub/platform/ServiceNotify.h"
#include "ledgerhub/shell/ExitCodes.h"
#include "ledgerhub/skinkit/QtText.h"
#include "ledgerhub/skinkit/ShowMessageBox.h"
#include "ledgerhub/ui/AboutDlg.h"
#include "ledgerhub/ui/MenuSkin.h"
#include "ledgerhub/ui/PanelLayout.h"
#include "ledgerhub/ui/ShopMark.h"
#include "ledgerhub/version/VersionJob.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPainterPath>
#include <QRegion>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>

namespace ledgerhub::shell {

namespace {

// The notification area keeps at most 63 units of a tip.
constexpr qsizetype kTrayTipUnits = 63;

const platform::CSystemClock& ConsoleClock() {
    static const platform::CSystemClock clock;
    return clock;
}

bool IsLoopback(const std::string& address) { return address.rfind("127.", 0) == 0; }

// A task on the backup root that runs longer than this counts as the root not answering.
constexpr std::uint64_t kRootAnswerLimitMs = 15'000;
// Client requests that may wait for the backup root at once; each connection has one at most.
constexpr std::size_t kRootQueueCapacity = 64;
// How long the status waits for the backup root before it answers with what it knows.
constexpr std::uint64_t kStatusRootWaitMs = 3'000;
// The mirror's worker: copies of both stores, a delete or two and a probe wait at most.
constexpr std::size_t kMirrorQueue = 8;
// A copy that has heard nothing from the mirror for this long counts as it not answering; a
// slow drive that takes each block in turn never does.
constexpr std::uint64_t kMirrorSilenceMs = 60'000;

backup::BackupSite ConsoleSite(const ConsoleServices& services) {
    backup::BackupSite site{backup::CBackupRoot(services.settings),
                            std::u16string(db::kProviderLibrary), services.programFolder};
    site.rootWorker =
        std::make_shared<backup::CRootWorker>("backup root", services.launchJob, kRootQueueCapacity,
                                              kRootAnswerLimitMs, services.programFolder);
    site.mirrorWorker = std::make_shared<backup::CRootWorker>(
        "mirror", services.launchJob, kMirrorQueue, kMirrorSilenceMs, services.programFolder);
    return site;
}

}  // namespace

void EndProcessNow(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

int CConsoleMessageBox::ShowMessageBox(std::u16string_view title, std::u16string_view text,
                                       unsigned style, unsigned buttons) {
    return skinkit::ShowMessageBox(title, text, style, buttons, &m_owner);
}

CConsoleDlg::CConsoleDlg(ConsoleServices services)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      net::CCommandHandler(ConsoleClock()),
      m_services(std::move(services)),
      m_audit(m_services.programFolder),
      m_gate(m_services.settings, m_services.programFolder),
      m_ownMessageBox(*this),
      m_messageBox(m_services.messageBox != nullptr ? *m_services.messageBox : m_ownMessageBox),
      m_operationLog(m_services.operationLog != nullptr ? *m_services.operationLog
                                                        : m_storeOperationLog),
      m_passwords(m_services.programFolder),
      m_recalc(m_services.messages, m_services.programFolder, m_services.launchJob),
      m_backupSite(ConsoleSite(m_services)),
      m_backup(m_services.messages, m_services.launchJob, m_backupSite),
      m_restore(m_services.messages, m_services.launchJob, m_backupSite),
      m_schedule(m_services.launchJob, m_backupSite, std::make_shared<platform::CSystemClock>()),
      m_rootRequests(m_services.messages, m_backupSite),
      m_drill(m_services.messages, m_services.launchJob, m_backupSite),
      m_versions(m_services.messages, m_services.programFolder, m_services.launchJob),
      m_panel(*this, *this,
              QString::fromStdString(m_services.programFolder) + ui::PANEL_SKIN_FOLDER + u'/'),
      m_online(ConsoleClock(), m_panel, m_messageBox, *this, m_operationLog, &m_audit.Log()),
      m_appIcon(ui::ShopIcon()),
      m_listenReport(m_services.port, std::cerr) {
    move(0, 0);
    setFont(QFont(QStringLiteral("宋体"), 12));
    m_pollTimer.setInterval(kPollPeriodMs);
    m_banSweepTimer.setInterval(kBanSweepPeriodMs);
    m_autoBackupTimer.setInterval(backup::kAutoBackupPeriodMs);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { OnTimer(TIMER_POLL); });
    connect(&m_autoBackupTimer, &QTimer::timeout, this, [this] { OnTimer(TIMER_AUTOBACKUP); });
    connect(&m_banSweepTimer, &QTimer::timeout, this, [this] { OnTimer(TIMER_BAN_SWEEP); });
    connect(&m_watchdogTimer, &QTimer::timeout, this, [this] { OnTimer(TIMER_WATCHDOG); });
    m_services.messages.SetHandler(
        [this](unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
            OnConsoleMessage(message, wParam, lParam);
        });
    platform::MarkConsoleThread(true);
}

CConsoleDlg::~CConsoleDlg() {
    platform::MarkConsoleThread(false);
    m_services.messages.SetHandler({});
}

bool CConsoleDlg::OnInitDialog() {
    setWindowIcon(m_appIcon);
    resize(ui::PANEL_WIDTH, ui::PANEL_HEIGHT);

    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    if (db::CheckSqlService(m_services.serviceManager) != db::kCheckPassed) {
        ShowStartupFailure(kNoSqlServiceText, kExitNoSqlService);
        return false;
    }
    // A crash while the password file was being replaced leaves its temporary behind.
    m_passwords.RemoveStaleTemporaries();
    db::CLoginProvisioning(m_passwords).ProvisionAtStart(m_services.wait);
    // What an alert rests on (a failed drill, a failing mirror) outlives a restart.
    backup::KeepHealthRecord(m_backupSite);
    // A drill cut off by a crash leaves its scratch database and files.
    backup::RemoveInterruptedDrills(m_backupSite);
    const bool storesThere = RecoverStores();
    // A mirror copy cut off by a crash leaves a .bak without its description, and one that
    // failed leaves pairs missing: the first copy of each store mends both.
    for (const std::u16string_view store : {db::kRealStoreName, db::kDemoStoreName})
        backup::QueueMirrorCopy(m_backupSite, store);
    QGuiApplication::restoreOverrideCursor();

    if (!storesThere) {
        ShowStartupFailure(kNoStoreDatabaseText, kExitNoStoreDatabase);
        return false;
    }
    m_operationLog.LogOperation(db::kOperationStarted);
    // A port in use is not reported: every poll tries again.
    Listen(m_services.port);
    if (!m_services.controlSocket.empty()) {
        m_control = std::make_unique<control::CControlServer>(*this, m_online, ConsoleClock());
        // Without it the console still serves its clients; only the command line cannot reach it.
        if (!m_control->Open(m_services.controlSocket))
            std::cerr << "ledgerhub: no control socket at " << m_services.controlSocket << '\n';
    }
    RefreshServerInfo();
    setWindowTitle(skinkit::ToQString(kConsoleTitle));
    m_pollTimer.start();
    AddTrayIcon();
    m_autoBackupTimer.start();
    m_banSweepTimer.start();
    if (const auto period = platform::WatchdogFeedPeriod(); period.count() > 0) {
        m_watchdogTimer.setInterval(period);
        m_watchdogTimer.start();
    }

    if (skinkit::SupportsWindowShapes()) {
        QPainterPath outline;
        outline.addRoundedRect(QRectF(0, 0, width() + 1, height() + 1), 2, 2);
        setMask(QRegion(outline.toFillPolygon().toPolygon()));
    }
    return true;
}

bool CConsoleDlg::RecoverStores() {
    auto recovered = std::make_shared<std::promise<void>>();
    std::future<void> done = recovered->get_future();
    const bool posted = m_backupSite.rootWorker->Post(0, [site = m_backupSite, recovered] {
        backup::RecoverInterruptedRestores(site);
        // A backup cut off before its description leaves an unlisted file that holds its name.
        backup::RecoverInterruptedBackups(site);
        recovered->set_value();
    }) == jobs::CSerialWorker::Posted::Queued;
    if (db::CheckStoreDatabases() == db::kCheckPassed) return true;
    // Only a restore cut off by a crash leaves a store without its database, and only its
    // recovery can bring it back: without it the console cannot start, so it waits.
    if (posted) done.wait();
    return db::CheckStoreDatabases() == db::kCheckPassed;
}

void CConsoleDlg::ShowStartupFailure(std::u16string_view text, int exitCode) {
    QGuiApplication::restoreOverrideCursor();
    m_messageBox.ShowMessageBox(kNoticeTitle, text, platform::kMessageBoxStyleInformation,
                                platform::kMessageBoxButtonsOk);
    m_services.endProcess(exitCode);
}

void CConsoleDlg::OnTimer(int identifier) {
    switch (identifier) {
        case TIMER_BAN_SWEEP:
            m_online.ExpireBans();
            break;
        case TIMER_POLL:
            Poll();
            m_listenReport.Poll(ListeningPort());
            if (m_control) m_control->Poll();
            AnswerLateStatus();
            m_backupSite.rootWorker->Watch();
            m_backupSite.mirrorWorker->Watch();
            break;
        case TIMER_AUTOBACKUP:
            m_schedule.OnAutoBackupTimer();
            break;
        case TIMER_WATCHDOG:
            platform::NotifyServiceManager("WATCHDOG=1");
            break;
        default:
            break;
    }
}

void CConsoleDlg::OnTrayNotify(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) {
        showNormal();
        raise();
        activateWindow();
        return;
    }
    if (reason != QSystemTrayIcon::Context) return;
    QMenu menu(this);
    // The commands run once the menu has closed and is gone: ending the program from inside
    // the menu's own mouse handling would leave Qt delivering the release to a freed menu.
    menu.addAction(
        skinkit::ToQString(kAboutItem), this, [this] { OnAbout(); }, Qt::QueuedConnection);
    menu.addSeparator();
    menu.addAction(
        skinkit::ToQString(kExitItem), this, [this] { OnExit(); }, Qt::QueuedConnection);
    ui::CMenuSkin& skin = ui::CMenuSkin::GetInstance();
    skin.EnableSkin(true, &menu);
    menu.exec(QCursor::pos());
    skin.EnableSkin(false, nullptr);
}

void CConsoleDlg::OnAbout() {
    ui::CAboutDlg about;
    about.exec();
}

void CConsoleDlg::OnExit() {
    if (m_exited) return;
    m_exited = true;
    m_trayIconShown = false;
    if (m_trayIcon) m_trayIcon->hide();
    while (!m_online.Clients().empty())
        m_online.RemoveClientById(m_online.Clients().front().clientId);
    m_panel.ReleaseImages();
    m_control.reset();
    m_operationLog.LogOperation(db::kOperationExited);
    // Ends every loop of the console's thread, a message box's or a menu's too. Open connections
    // and the listening socket end with the process.
    QCoreApplication::exit(0);
}

void CConsoleDlg::AddTrayIcon() {
    m_trayIconShown = true;
    // Headless there is no notification area to show the icon in.
    if (skinkit::IsHeadless()) return;
    if (!m_trayIcon) {
        m_trayIcon = std::make_unique<QSystemTrayIcon>(m_appIcon);
        connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) { OnTrayNotify(reason); });
    }
    m_trayIcon->setToolTip(windowTitle().left(kTrayTipUnits));
    m_trayIcon->hide();
    m_trayIcon->show();
}

bool CConsoleDlg::TrayIconShown() const { return m_trayIconShown; }

bool CConsoleDlg::RootsAnswering() const {
    for (const auto& worker : {m_backupSite.rootWorker, m_backupSite.mirrorWorker}) {
        if (worker && worker->NotAnsweringForMs()) return false;
    }
    return true;
}

void CConsoleDlg::HideToTray() {
    AddTrayIcon();
    // Without a system tray a hidden window could never be found again.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        showMinimized();
}

void CConsoleDlg::RefreshServerInfo() {
    const std::string host = platform::HostName();
    m_serverName = platform::Utf8ToWide(host);
    auto address = platform::LookUpIPv4(host);
    if (!address) return;
    // Many Linux systems map their own name to a loopback address that the network never sees
    // and the database engine does not accept; the first interface address stands in for it.
    if (IsLoopback(*address)) {
        for (const auto& local : platform::LocalAddresses()) {
            if (local.find('.') != std::string::npos && !IsLoopback(local)) {
                address = local;
                break;
            }
        }
    }
    if (IsLoopback(*address)) address = "127.0.0.1";
    m_serverIp = platform::Utf8ToWide(*address);
}

control::ConsoleStatus CConsoleDlg::ControlStatus() {
    control::ConsoleStatus status;
    status.address = m_serverIp;
    status.listening = ListeningPort() != 0;
    status.port = status.listening ? ListeningPort() : m_services.port;
    status.jobsRunning = (m_recalc.RecalcBusy() ? 1 : 0) + (m_backup.BackupBusy() ? 1 : 0) +
                         (m_restore.RestoreBusy() ? 1 : 0);
    OnGetBackupFolder(status.backupRoot);
    status.connections = Connections().size();
    status.backups = backup::UnreadBackupState(m_backupSite, platform::UnixNow());
    status.backups.rootNotAnsweringMs = m_backupSite.rootWorker->NotAnsweringForMs();
    return status;
}

bool CConsoleDlg::StartStatus(std::uint64_t ticket) {
    if (!m_rootRequests.StartStatus()) return false;
    // A root known not to answer is not waited for again.
    const std::uint64_t now = ConsoleClock().MonotonicMs();
    const bool hung = m_backupSite.rootWorker->NotAnsweringForMs().has_value();
    m_statusWaits.push_back({ticket, hung ? now : now + kStatusRootWaitMs});
    return true;
}

void CConsoleDlg::AnswerStatus(std::uint64_t ticket, const RootStatus* read) {
    if (!m_control) return;
    control::ConsoleStatus status = ControlStatus();
    if (read != nullptr) {
        const auto& schedule = read->schedule;
        status.enabled = schedule.enabled;
        status.intervalDays = schedule.intervalDays;
        status.hour = schedule.hour;
        status.minute = schedule.minute;
        status.backups = read->backups;
    } else if (!status.backups.rootNotAnsweringMs) {
        // Not yet past the limit, but past the status's own wait.
        status.backups.rootNotAnsweringMs = kStatusRootWaitMs;
    }
    m_control->AnswerStatus(ticket, status);
}

void CConsoleDlg::AnswerLateStatus() {
    const std::uint64_t now = ConsoleClock().MonotonicMs();
    std::erase_if(m_statusWaits, [&](const StatusWait& wait) {
        if (now < wait.deadlineMs) return false;
        AnswerStatus(wait.ticket, nullptr);
        return true;
    });
}

void CConsoleDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    HideToTray();
}

void CConsoleDlg::OnSendBlocked(net::CClientConn& connection) {
    m_sendWatch.Watch(connection.Serial(), connection.Socket());
}

void CConsoleDlg::OnSendDrained(net::CClientConn& connection) {
    m_sendWatch.Forget(connection.Serial());
}

void CConsoleDlg::OnClosed(net::CClientConn& connection) {
    m_sendWatch.Forget(connection.Serial());
    m_rootRequests.Forget(connection.Serial());
    CCommandHandler::OnClosed(connection);
}

int CConsoleDlg::OnLogin(net::SocketHandle socket, std::u16string_view operatorName,
                         std::u16string_view usageMode, std::u16string_view clientName,
                         std::int32_t instance) {
    return m_online.OnLogin(socket, operatorName, usageMode, clientName, instance);
}

void CConsoleDlg::OnClientGone(net::SocketHandle socket) { m_online.OnClientGone(socket); }

void CConsoleDlg::OnLogout(net::SocketHandle socket) { m_online.OnLogout(socket); }

int CConsoleDlg::OnRefresh(net::SocketHandle socket) { return m_online.OnRefresh(socket); }

std::u16string CConsoleDlg::Who(const net::CClientConn& connection) const {
    return net::ClientWho(connection.PeerAddress(), m_online.FindBySocket(connection.Socket()));
}

std::u16string CConsoleDlg::Who(net::ConnectionSerial client) const {
    const net::CClientConn* connection = FindBySerial(client);
    return connection == nullptr ? net::ClientWho("", nullptr) : Who(*connection);
}

bool CConsoleDlg::MayChangeData(const net::CClientConn& connection, std::uint16_t command) {
    if (m_gate.Allows(connection.PeerAddress())) return true;
    m_audit.Refused(Who(connection), command);
    return false;
}

void CConsoleDlg::OnBackup(net::ConnectionSerial client, std::u16string_view store,
                           std::u16string_view name, std::u16string_view description) {
    m_audit.Backup(Who(client), store, name);
    m_backup.OnBackup(client, store, name, description);
}

void CConsoleDlg::OnRestore(net::ConnectionSerial client, std::u16string_view store,
                            std::u16string_view name) {
    m_audit.Restore(Who(client), store, name);
    m_restore.OnRestore(client, store, name);
}

bool CConsoleDlg::DeferRootRequest(net::ConnectionSerial client, const net::RootRequest& request) {
    m_audit.RootRequest(Who(client), request);
    // A full queue means the root has long stopped answering: the asker hears at once that
    // nothing was found or done rather than waiting behind the others.
    if (!m_rootRequests.Start(client, request))
        AnswerRootRequest(client, request.command, net::RootAnswer{});
    return true;
}

void CConsoleDlg::OnGetBackupFolder(std::u16string& folder) {
    m_backupSite.root.ReadBackupRoot(folder);
}

bool CConsoleDlg::ReadyFor(std::uint16_t command) const {
    return command != net::CMD_GET_VERSIONS || m_versions.CanTakeQuery();
}

void CConsoleDlg::OnGetVersions(net::ConnectionSerial client, std::u16string_view store,
                                std::u16string_view text) {
    m_versions.OnGetVersions(client, store, text);
}

void CConsoleDlg::OnRecalcCost(std::int32_t first, std::int32_t second, std::u16string_view store) {
    m_recalc.OnRecalcCost(first, second, store, m_serverIp);
}

void CConsoleDlg::OnGetDbPassword(std::array<std::uint8_t, net::kPasswordAreaBytes>& area) {
    m_passwords.OnGetDbPassword(area);
}

bool CConsoleDlg::StartDrill(std::u16string_view store, std::u16string_view name,
                             std::uint64_t ticket) {
    m_audit.Drill(net::kAskedByOperator, store, name);
    return m_drill.Start(std::u16string(store), std::u16string(name), ticket);
}

std::optional<control::RecoveredSettings> CConsoleDlg::RecoverSettings(
    const std::vector<std::pair<std::u16string, std::u16string>>& values) {
    control::RecoveredSettings recovered;
    OnGetBackupFolder(recovered.backupRoot);
    recovered.user = platform::OwnUserId();
    recovered.group = platform::OwnGroupId();
    for (const auto& [name, value] : values) {
        control::RecoveredSettings::Value& outcome = recovered.values.emplace_back();
        outcome.name = name;
        switch (backup::RecordSnapshotValue(m_services.settings, name, value, outcome.now)) {
            case backup::SnapshotValueOutcome::Set:
                outcome.outcome = "set";
                break;
            case backup::SnapshotValueOutcome::Kept:
                outcome.outcome = "kept";
                break;
            case backup::SnapshotValueOutcome::Failed:
                outcome.outcome = "failed";
                break;
        }
    }
    return recovered;
}

void CConsoleDlg::OnConsoleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (message) {
        case platform::WM_RECALC_DONE:
            m_recalc.OnRecalcDone();
            break;
        case platform::WM_BACKUP_DONE: {
            const backup::BackupReply reply = m_backup.OnBackupDone(lParam);
            SendBackupReply(static_cast<net::ConnectionSerial>(wParam), reply.status,
                            reply.message);
            break;
        }
        case platform::WM_DRILL_DONE: {
            const backup::DrillOutcome& outcome = backup::CDrillService::OutcomeOf(lParam);
            if (m_control)
                m_control->AnswerDrill(
                    wParam, {outcome.drilled, outcome.record.sound, outcome.record.backupName,
                             outcome.record.text, outcome.record.seconds, outcome.record.noRoom});
            break;
        }
        case platform::WM_ROOT_ANSWER: {
            const RootAnswerMessage& answer = CRootRequests::AnswerOf(lParam);
            AnswerRootRequest(static_cast<net::ConnectionSerial>(wParam), answer.command,
                              answer.answer);
            break;
        }
        case platform::WM_STATUS_READ: {
            const RootStatus& read = CRootRequests::StatusOf(lParam);
            for (const StatusWait& wait : m_statusWaits) AnswerStatus(wait.ticket, &read);
            m_statusWaits.clear();
            break;
        }
        case platform::WM_RESTORE_DONE:
            SendRestoreReply(static_cast<net::ConnectionSerial>(wParam),
                             m_restore.OnRestoreDone(lParam));
            break;
        case platform::WM_VERSIONS_READY: {
            const version::VersionQueryResult& result = version::VersionResultOf(wParam);
            SendVersionsReply(static_cast<net::ConnectionSerial>(lParam), result.flag == 1,
                              result.updateVersion, result.databaseVersion);
            m_versions.OnVersionsReplied();
            break;
        }
        default:
            break;
    }
}

}  // namespace ledgerhub::shell
