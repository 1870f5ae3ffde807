/*
 * Asks the user a question or gives a notice in a modal box, translating platform codes to Qt's on
 * the way in and Qt's answer back on the way out. ShowMessageBox first checks IsHeadless, which
 * also decides SupportsWindowShapes, and runs the box from MakeMessageBox only when there is a
 * display.
 */
#include "ledgerhub/skinkit/ShowMessageBox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

#include <cstdio>
#include <memory>

namespace ledgerhub::skinkit {

namespace {

QMessageBox::Icon IconOf(unsigned style) {
    switch (style) {
        case platform::kMessageBoxStyleQuestion:
            return QMessageBox::Question;
        case platform::kMessageBoxStyleWarning:
            return QMessageBox::Warning;
        // An unknown style code still gives a usable box, with the information icon.
        default:
            return QMessageBox::Information;
    }
}

}  // namespace

bool IsHeadless() {
    const QString platform = QGuiApplication::platformName();
    return platform == u"offscreen" || platform == u"minimal";
}

bool SupportsWindowShapes() { return !IsHeadless(); }

std::unique_ptr<QMessageBox> MakeMessageBox(std::u16string_view title, std::u16string_view text,
                                            unsigned style, unsigned buttons, QWidget* owner) {
    auto box = std::make_unique<QMessageBox>(
        IconOf(style), QString::fromStdU16String(std::u16string(title)),
        QString::fromStdU16String(std::u16string(text)), QMessageBox::Ok, owner);
    // Only the caption changes; the button stays Qt's standard one, so exec() still reports it as
    // Ok.
    box->button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    if (buttons == platform::kMessageBoxButtonsOkCancel) {
        box->addButton(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    }
    return box;
}

int ShowMessageBox(std::u16string_view title, std::u16string_view text, unsigned style,
                   unsigned buttons, QWidget* owner) {
    const QString qTitle = QString::fromStdU16String(std::u16string(title));
    const QString qText = QString::fromStdU16String(std::u16string(text));
    if (IsHeadless()) {
        std::fprintf(stderr, "%s\n%s\n", qTitle.toUtf8().constData(), qText.toUtf8().constData());
        std::fflush(stderr);
        return platform::kMessageBoxResultOk;
    }
    const auto box = MakeMessageBox(title, text, style, buttons, owner);
    // Escape or closing the box counts as Cancel when that button is present; with OK alone, Qt
    // makes it the escape button and the answer is OK.
    return box->exec() == QMessageBox::Ok ? platform::kMessageBoxResultOk
                                          : platform::kMessageBoxResultCancel;
}

}  // namespace ledgerhub::skinkit
