#include "ledgerhub/shell/ConsoleDlg.h"

#include "ledgerhub/backup/RestoreRecovery.h"
#include "ledgerhub/db/StoreChecks.h"
#include "ledgerhub/net/OperationLog.h"
#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/HostInfo.h"
#include "ledgerhub/platform/HostLookup.h"
#include "ledgerhub/skinkit/ShowMessageBox.h"
#include "ledgerhub/ui/AboutDlg.h"
#include "ledgerhub/ui/PanelLayout.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRegion>
#include <QWheelEvent>

#include <cstdio>
#include <cstdlib>

namespace ledgerhub::shell {

namespace {

// The notification area keeps at most 63 units of a tip.
constexpr qsizetype kTrayTipUnits = 63;

const platform::CSystemClock& ConsoleClock() {
    static const platform::CSystemClock clock;
    return clock;
}

QString ToQString(std::u16string_view text) {
    return QString::fromStdU16String(std::u16string(text));
}

// The application icon: a plain mark until the artwork brings its own.
QIcon MakeAppIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1F, 0x6F, 0xB5));
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(9, 9, 14, 3));
    painter.drawRect(QRectF(9, 20, 14, 3));
    return QIcon(pixmap);
}

bool IsLoopback(const std::string& address) { return address.rfind("127.", 0) == 0; }

}  // namespace

void EndProcessNow(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

CConsoleDlg::CConsoleDlg(ConsoleServices services)
    : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint),
      net::CCommandHandler(ConsoleClock()),
      m_services(std::move(services)),
      m_messageBox(m_services.messageBox != nullptr ? *m_services.messageBox
                                                    : static_cast<net::IMessageBox&>(*this)),
      m_passwords(m_services.programFolder),
      m_recalc(m_services.messages, m_services.programFolder, m_services.launchJob),
      m_backupSite{backup::CBackupRoot(m_services.settings), std::u16string(db::kProviderLibrary),
                   m_services.programFolder},
      m_backup(m_services.messages, m_services.launchJob, m_backupSite),
      m_restore(m_services.messages, m_services.launchJob, m_backupSite),
      m_schedule(m_services.launchJob, m_backupSite, std::make_shared<platform::CSystemClock>()),
      m_catalogue(m_backupSite.root),
      m_online(ConsoleClock(), *this, m_messageBox, *this),
      m_appIcon(MakeAppIcon()) {
    m_panel = std::make_unique<ui::CMonitorPanel>(
        *this, *this,
        QString::fromStdString(m_services.programFolder) + ui::PANEL_SKIN_FOLDER + u'/');
    move(0, 0);
    setFont(QFont(QStringLiteral("宋体"), 12));
    m_pollTimer.setInterval(kPollPeriodMs);
    m_banSweepTimer.setInterval(kBanSweepPeriodMs);
    m_autoBackupTimer.setInterval(backup::kAutoBackupPeriodMs);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { OnTimer(TIMER_POLL); });
    connect(&m_autoBackupTimer, &QTimer::timeout, this, [this] { OnTimer(TIMER_AUTOBACKUP); });
    connect(&m_banSweepTimer, &QTimer::timeout, this, [this] { OnTimer(TIMER_BAN_SWEEP); });
    m_services.messages.SetHandler(
        [this](unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
            OnConsoleMessage(message, wParam, lParam);
        });
}

CConsoleDlg::~CConsoleDlg() { m_services.messages.SetHandler({}); }

bool CConsoleDlg::OnInitDialog() {
    setWindowIcon(m_appIcon);
    resize(kConsoleWidth, kConsoleHeight);

    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    if (db::CheckSqlService(m_services.serviceManager) != db::kCheckPassed) {
        ShowStartupFailure(kNoSqlServiceText);
        return false;
    }
    db::CLoginProvisioning(m_passwords).ProvisionAtStart(m_services.wait);
    // A restore cut off by a crash may have left a store without its database.
    backup::RecoverInterruptedRestores(m_backupSite);
    QGuiApplication::restoreOverrideCursor();

    if (db::CheckStoreDatabases() != db::kCheckPassed) {
        ShowStartupFailure(kNoStoreDatabaseText);
        return false;
    }
    net::LogOperation(net::kOperationStarted);
    // A port in use is not reported: every poll tries again.
    Listen(m_services.port);
    RefreshServerInfo();
    setWindowTitle(ToQString(kConsoleTitle));
    m_pollTimer.start();
    AddTrayIcon();
    m_autoBackupTimer.start();
    m_banSweepTimer.start();

    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, width() + 1, height() + 1), 2, 2);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
    return true;
}

void CConsoleDlg::ShowStartupFailure(std::u16string_view text) {
    QGuiApplication::restoreOverrideCursor();
    m_messageBox.ShowMessageBox(kNoticeTitle, text, skinkit::kMessageBoxStyleInformation,
                                skinkit::kMessageBoxButtonsOk);
    m_services.endProcess(0);
}

void CConsoleDlg::OnTimer(int identifier) {
    switch (identifier) {
        case TIMER_BAN_SWEEP:
            m_online.ExpireBans();
            break;
        case TIMER_POLL:
            Poll();
            break;
        case TIMER_AUTOBACKUP:
            m_schedule.OnAutoBackupTimer();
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
    menu.addAction(ToQString(kAboutItem), this, [this] { OnAbout(); });
    menu.addSeparator();
    menu.addAction(ToQString(kExitItem), this, [this] { OnExit(); });
    menu.exec(QCursor::pos());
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
    m_panel->ReleaseImages();
    net::LogOperation(net::kOperationExited);
    // Ends every loop of the console's thread, a message box's too. Open connections and the
    // listening socket end with the process.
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

void CConsoleDlg::RedrawPanel() { repaint(); }

void CConsoleDlg::InvalidatePanel() { update(); }

int CConsoleDlg::ShowMessageBox(std::u16string_view title, std::u16string_view text, unsigned style,
                                unsigned buttons) {
    return skinkit::ShowMessageBox(title, text, style, buttons);
}

void CConsoleDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    HideToTray();
}

void CConsoleDlg::paintEvent(QPaintEvent*) { m_panel->OnPaint(); }

void CConsoleDlg::mouseMoveEvent(QMouseEvent* event) { m_panel->OnMouseMove(*event); }

void CConsoleDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_panel->OnLButtonDown(*event);
}

void CConsoleDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_panel->OnLButtonUp(*event);
}

void CConsoleDlg::wheelEvent(QWheelEvent* event) {
    if (!m_panel->OnMouseWheel(*event)) event->ignore();
}

void CConsoleDlg::moveEvent(QMoveEvent*) { m_panel->OnMove(); }

int CConsoleDlg::OnLogin(net::SocketHandle socket, std::u16string_view operatorName,
                         std::u16string_view usageMode, std::u16string_view clientName,
                         std::int32_t instance) {
    return m_online.OnLogin(socket, operatorName, usageMode, clientName, instance);
}

void CConsoleDlg::OnClientGone(net::SocketHandle socket) { m_online.OnClientGone(socket); }

void CConsoleDlg::OnLogout(net::SocketHandle socket) { m_online.OnLogout(socket); }

int CConsoleDlg::OnRefresh(net::SocketHandle socket) { return m_online.OnRefresh(socket); }

void CConsoleDlg::OnBackup(net::SocketHandle socket, std::u16string_view store,
                           std::u16string_view name, std::u16string_view description) {
    m_backup.OnBackup(socket, store, name, description);
}

void CConsoleDlg::OnRestore(net::SocketHandle socket, std::u16string_view store,
                            std::u16string_view name) {
    m_restore.OnRestore(socket, store, name);
}

void CConsoleDlg::OnSetAutoBackup(std::uint16_t enabled, std::uint16_t intervalDays,
                                  std::uint16_t hour, std::uint16_t minute) {
    m_schedule.OnSetAutoBackup(enabled, intervalDays, hour, minute);
}

void CConsoleDlg::OnGetAutoBackup(std::uint16_t& enabled, std::uint16_t& intervalDays,
                                  std::uint16_t& hour, std::uint16_t& minute) {
    m_schedule.OnGetAutoBackup(enabled, intervalDays, hour, minute);
}

bool CConsoleDlg::OnLatestBackup(std::u16string_view store, std::u16string& text) {
    return m_catalogue.NewestBackupTime(store, text);
}

void CConsoleDlg::OnListBackups(std::vector<backup::BackupFileEntry>& list,
                                std::u16string_view store) {
    list = m_catalogue.ListDescriptions(store);
}

void CConsoleDlg::OnGetBackupFolder(std::u16string& folder) {
    folder = m_catalogue.OnGetBackupFolder();
}

int CConsoleDlg::OnDeleteBackup(std::u16string_view name, std::u16string_view store) {
    return m_catalogue.DeleteBackup(name, store);
}

// The version query is not served yet: its request gets no reply.
void CConsoleDlg::OnGetVersions(net::SocketHandle, std::u16string_view, std::u16string_view) {}

void CConsoleDlg::OnRecalcCost(std::int32_t first, std::int32_t second, std::u16string_view store) {
    m_recalc.OnRecalcCost(first, second, store, m_serverIp);
}

void CConsoleDlg::OnGetDbPassword(std::array<std::uint8_t, net::kPasswordAreaBytes>& area) {
    m_passwords.OnGetDbPassword(area);
}

void CConsoleDlg::OnConsoleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    const auto client = static_cast<net::SocketHandle>(wParam);
    switch (message) {
        case platform::WM_RECALC_DONE:
            m_recalc.OnRecalcDone();
            break;
        case platform::WM_BACKUP_DONE: {
            const backup::BackupReply reply = m_backup.OnBackupDone(lParam);
            SendBackupReply(client, reply.status, reply.message);
            break;
        }
        case platform::WM_RESTORE_DONE:
            SendRestoreReply(client, m_restore.OnRestoreDone(lParam));
            break;
        default:
            break;
    }
}

}  // namespace ledgerhub::shell
