#include "ledgerhub/shell/ConsoleApp.h"

#include "ledgerhub/control/ControlProtocol.h"
#include "ledgerhub/platform/ProcessList.h"
#include "ledgerhub/platform/ProgramFolder.h"
#include "ledgerhub/platform/ServiceManager.h"
#include "ledgerhub/platform/SettingsStore.h"
#include "ledgerhub/platform/ThreadPriority.h"
#include "ledgerhub/shell/ConsoleDlg.h"
#include "ledgerhub/shell/ExitCodes.h"
#include "ledgerhub/skinkit/ShowMessageBox.h"
#include "ledgerhub/skinkit/SkinImageMgr.h"
#include "ledgerhub/ui/MenuSkin.h"

#include <QApplication>
#include <QSocketNotifier>

namespace ledgerhub::shell {

bool CConsoleApp::InitInstance() {
    // This process and at least one more. An unreadable process list leaves the mutex alone on
    // guard.
    if (platform::CountProcesses(kProgramFileName) >= 2) {
        skinkit::ShowMessageBox(kNoticeTitle, kAlreadyRunningText,
                                platform::kMessageBoxStyleWarning, platform::kMessageBoxButtonsOk);
        m_exitCode = kExitAlreadyRunning;
        return false;
    }
    // Another copy under another name in this logon session holds it: leave without a word.
    if (m_instanceMutex.Create(kInstanceMutexName) ==
        platform::InstanceGuardResult::AlreadyExists) {
        m_exitCode = kExitAlreadyRunning;
        return false;
    }
    // From here on SIGTERM and SIGINT wait for the console, which ends as its exit command does.
    m_signals = std::make_unique<platform::CSignalWatch>();

    skinkit::CSkinImageMgr& skin = skinkit::CSkinImageMgr::GetInstance();
    m_menuBitmaps = {skin.GetItemHandle(kMenuBackgroundPath), skin.GetItemHandle(kMenuHotPath),
                     skin.GetItemHandle(kMenuSeparatorPath), skin.GetItemHandle(kMenuPopupPath)};
    ui::CMenuSkin::GetInstance().SetSkinBitmaps(m_menuBitmaps.background, m_menuBitmaps.hot,
                                                m_menuBitmaps.separator, m_menuBitmaps.popup);

    const platform::CSettingsStore settings;
    platform::CPosixServiceManager serviceManager(settings);
    ConsoleServices services{serviceManager, m_messages, platform::ProgramFolder(),
                             m_jobs.Launcher()};
    services.controlSocket = control::ControlSocketPath();
    CConsoleDlg console(std::move(services));
    if (!console.OnInitDialog()) return false;
    QSocketNotifier signalNotifier(m_signals->ReadHandle(), QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &console, [this, &console] {
        while (m_signals->TakeSignal() != 0) {
        }
        console.OnExit();
    });
    signalNotifier.setEnabled(m_signals->ReadHandle() >= 0);
    console.show();
    // Clients' answers wait for this thread's cycles, not for a job's time slice.
    platform::PreferPromptWakeups();
    QApplication::exec();
    // Workers may still be running: their results go nowhere now, and they get a while to end
    // before the process does.
    m_messages.Close();
    m_jobs.Stop(console.RootsAnswering() ? kJobsDeadline : kHungRootJobsDeadline);
    return false;
}

int CConsoleApp::ExitInstance() {
    m_instanceMutex.Close();
    return m_exitCode;
}

}  // namespace ledgerhub::shell
