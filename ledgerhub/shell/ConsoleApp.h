#pragma once
// The application object: lets one console run on the computer, hands the menu pictures to the
// popup-menu skin, runs the console until its exit and owns the worker jobs, which it gives a
// deadline to end at exit. Console thread only.

#include "ledgerhub/jobs/JobRunner.h"
#include "ledgerhub/platform/InstanceGuard.h"
#include "ledgerhub/platform/SignalWatch.h"
#include "ledgerhub/shell/ConsoleMessages.h"

#include <QPixmap>

#include <chrono>
#include <memory>
#include <string_view>

namespace ledgerhub::shell {

// The executable name counted by the instance check.
inline constexpr std::string_view kProgramFileName = "ledgerhub";
inline constexpr std::string_view kInstanceMutexName = "abcdedgasopiuqweryurtqouierw";
inline constexpr std::u16string_view kAlreadyRunningText =
    u"【加密控制中心程序】已经被本台电脑上面的其他登陆用户运行了，您不可以再运行！";

// How long the exit waits for running jobs: a backup or restore cut short leaves only a
// temporary file behind, but one that ends cleanly is better.
inline constexpr std::chrono::milliseconds kJobsDeadline{30'000};
// With a root that does not answer, the jobs that wait on it may wait for good.
inline constexpr std::chrono::milliseconds kHungRootJobsDeadline{2'000};

inline constexpr std::u16string_view kMenuBackgroundPath =
    u"\\skin2\\mainMenu\\menu_item_background.bmp";
inline constexpr std::u16string_view kMenuHotPath = u"\\skin2\\mainMenu\\menu_item_hot.bmp";
inline constexpr std::u16string_view kMenuSeparatorPath = u"\\skin2\\mainMenu\\menu_sep.bmp";
inline constexpr std::u16string_view kMenuPopupPath = u"\\skin2\\mainMenu\\menu_item_pup.bmp";

// The pictures of the skinned popup menus, in the order the skin takes them; a missing one is
// a null pixmap and leaves that part of the menus without its picture.
struct MenuBitmaps {
    QPixmap background;
    QPixmap hot;
    QPixmap separator;
    QPixmap popup;
};

class CConsoleApp {
public:
    // Always false: the program either refuses to start or runs the console to its end.
    bool InitInstance();
    // Releases the instance mutex; returns the program's exit code (ExitCodes.h).
    int ExitInstance();

    const MenuBitmaps& MenuSkinBitmaps() const { return m_menuBitmaps; }

private:
    platform::CInstanceGuard m_instanceMutex;
    std::unique_ptr<platform::CSignalWatch> m_signals;
    // Lives on after the console so that late worker results have somewhere to go.
    CConsoleMessages m_messages;
    jobs::CJobRunner m_jobs;
    MenuBitmaps m_menuBitmaps;
    int m_exitCode = 0;
};

}  // namespace ledgerhub::shell
