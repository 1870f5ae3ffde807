// ledgerhub: the server console of the store management product.

#include "ledgerhub/shell/CommandLine.h"
#include "ledgerhub/shell/ConsoleApp.h"
#include "ledgerhub/ui/SongFont.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    // Answered before Qt starts, which would take some options for itself.
    if (const auto code =
            ledgerhub::shell::HandleCommandLine({argv + 1, argv + argc}, std::cout, std::cerr)) {
        return *code;
    }
    // Without a display Qt would abort; the console then runs headless on the offscreen platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    // Fontconfig knows no "宋体": every window and dialog gets the installed CJK face instead.
    ledgerhub::ui::MapSongFamily();
    // Closing the console's window never ends the program; only its exit command does.
    QApplication::setQuitOnLastWindowClosed(false);

    ledgerhub::shell::CConsoleApp theApp;
    theApp.InitInstance();
    const int code = theApp.ExitInstance();
    std::fflush(nullptr);
    // Worker threads may still run and use the provider and the console's posting interface;
    // destroying the static and Qt objects under them could crash the exit, so nothing is torn
    // down.
    std::quick_exit(code);
}
