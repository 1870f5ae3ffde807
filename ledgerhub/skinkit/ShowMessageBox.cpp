#include "ledgerhub/skinkit/ShowMessageBox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QString>

#include <cstdio>

namespace ledgerhub::skinkit {

namespace {

QMessageBox::Icon IconOf(unsigned style) {
    switch (style) {
        case kMessageBoxStyleQuestion:
            return QMessageBox::Question;
        case kMessageBoxStyleWarning:
            return QMessageBox::Warning;
        default:
            return QMessageBox::Information;
    }
}

}  // namespace

bool IsHeadless() {
    const QString platform = QGuiApplication::platformName();
    return platform == u"offscreen" || platform == u"minimal";
}

int ShowMessageBox(std::u16string_view title, std::u16string_view text, unsigned style,
                   unsigned buttons, QWidget* owner) {
    const QString qTitle = QString::fromStdU16String(std::u16string(title));
    const QString qText = QString::fromStdU16String(std::u16string(text));
    if (IsHeadless()) {
        std::fprintf(stderr, "%s\n%s\n", qTitle.toUtf8().constData(), qText.toUtf8().constData());
        std::fflush(stderr);
        return kMessageBoxResultOk;
    }
    QMessageBox box(IconOf(style), qTitle, qText,
                    buttons == kMessageBoxButtonsOkCancel ? QMessageBox::Ok | QMessageBox::Cancel
                                                          : QMessageBox::Ok,
                    owner);
    return box.exec() == QMessageBox::Ok ? kMessageBoxResultOk : kMessageBoxResultCancel;
}

}  // namespace ledgerhub::skinkit
