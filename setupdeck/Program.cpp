// setupdeck: the launcher that the installation medium shows first.

#include "setupdeck/DetachedStarter.h"
#include "setupdeck/Main.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // Without a display Qt would abort; the launcher then runs on the offscreen platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QString::fromUtf8(setupdeck::MAIN_CAPTION));
    setupdeck::CDetachedStarter starter;
    setupdeck::TfrmMain frmMain(QApplication::applicationDirPath() + u'/', starter);
    frmMain.show();
    return QApplication::exec();
}
