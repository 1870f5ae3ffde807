#pragma once
// One QApplication on Qt's offscreen platform for the whole test program.

#include <QApplication>

namespace ledgerhub::test {

inline void EnsureOffscreenApplication() {
    if (QApplication::instance() != nullptr) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "ledgerhub_shell_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's objects must outlive every test, and the process ends with them.
    static QApplication* application = new QApplication(argc, argv);
    static_cast<void>(application);
}

}  // namespace ledgerhub::test
