/*
 * Tests the about dialog from three sides: the version line taken from an update descriptor, the
 * look and place of the window's parts, and what the mouse does to it. The version test calls a
 * static function on temporary folders and opens no dialog. The other two show real dialogs, the
 * last one in a modal loop, where a queued callback plays the user. The fixture ensures the
 * application object before each test, because Qt widgets cannot be made without one.
 */
#include "ledgerhub/ui/AboutDlg.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

#include "UiTestSupport.h"
#include "ledgerhub/skinkit/PellamWTS.h"
#include "ledgerhub/ui/AboutLayout.h"
#include "ledgerhub/ui/SkinBtn.h"
#include "tests/support/TempFolder.h"

namespace ledgerhub::ui {
namespace {

class AboutDlgTest : public ::testing::Test {
protected:
    void SetUp() override { test::EnsureApplication(); }
};

TEST_F(AboutDlgTest, VersionLineComesFromTheDescriptorOrTheProgram) {
    // The expected value wherever the descriptor yields no version. Were it empty, the fallback
    // cases could not tell a fallback from a missing version.
    const QString own = QString::fromStdU16String(skinkit::CPellamWTS().GetAppVersionInfo());
    ASSERT_FALSE(own.isEmpty());
    struct Case {
        const char* descriptor;  // null: no file
        QString version;
    };
    // The first version element wins, so 5.2 and not 9.9. A missing file, an empty ver, no version
    // element, a root other than update and text that is not XML must each lead to the program's
    // own version.
    const Case cases[] = {
        {R"(<update><version ver="4.0.1"/></update>)", QStringLiteral("4.0.1")},
        {R"(<update><version ver="5.2"/><version ver="9.9"/></update>)", QStringLiteral("5.2")},
        {nullptr, own},
        {R"(<update><version ver=""/></update>)", own},
        {R"(<update><other ver="7"/></update>)", own},
        {R"(<setup><version ver="7"/></setup>)", own},
        {"not xml <", own},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptor ? c.descriptor : "no descriptor");
        test::CTempFolder folder;
        if (c.descriptor != nullptr) std::ofstream(folder.File("RQMUpdate.xml")) << c.descriptor;
        std::string path = folder.Path();
        // Path() ends in '/'; VersionLine is given the folder without it.
        path.pop_back();
        EXPECT_EQ(CAboutDlg::VersionLine(QString::fromStdString(path).toStdU16String()),
                  QStringLiteral("版本:TarvellZOR店铺标准版 V") + c.version + u' ');
    }
}

TEST_F(AboutDlgTest, ShapedBorderlessDialogWithItsControlsInPlace) {
    CAboutDlg dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.size(), QSize(ABOUT_WIDTH, ABOUT_HEIGHT));
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("关于"));

    // The controls are found by their object names, which are numbers written as text.
    const auto* version = dialog.findChild<QLabel*>(QStringLiteral("1301"));
    ASSERT_NE(version, nullptr);
    // Compared with a fresh call for the work path, so the check holds whether or not a descriptor
    // lies there.
    EXPECT_EQ(version->text(), CAboutDlg::VersionLine(skinkit::CPellamWTS().GetWorkPath(1)));
    const auto* close = dialog.findChild<CSkinBtn*>(QStringLiteral("1194"));
    const auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("1"));
    ASSERT_NE(close, nullptr);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(close->geometry(), QRect(345, 0, 35, 24));
    EXPECT_EQ(ok->geometry(), QRect(280, 234, 85, 24));
    EXPECT_EQ(ok->text(), QStringLiteral("确定"));

    const QImage shot = dialog.grab().toImage();
    // The bold white title on the dark bar.
    const QImage background(test::TestProgramFolder() + QStringLiteral("Skin2/about_bk.bmp"));
    // Both pictures go in with the same pixel format and the same rectangle, so that the format
    // itself makes no difference between them.
    const test::TextLook title =
        test::LookAtText(shot.convertToFormat(QImage::Format_RGB32),
                         background.convertToFormat(QImage::Format_RGB32), QRect(12, 8, 200, 16));
    // Limits instead of an exact picture, since glyph shapes and smoothing vary with the fonts
    // installed. Lightness runs from 0 to 255, so 230 or more is close to white.
    EXPECT_GE(title.pixels, 50);
    EXPECT_GE(title.strongest.lightness(), 230);
    // The key-coloured corners are cut out of the dialog's shape, the rest stays.
    const QRegion shape = dialog.mask();
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));
    EXPECT_FALSE(shape.contains(QPoint(ABOUT_WIDTH - 1, ABOUT_HEIGHT - 1)));
    EXPECT_TRUE(shape.contains(QPoint(ABOUT_WIDTH / 2, ABOUT_HEIGHT / 2)));
    // Still on the top edge, where (0, 0) is cut out: by x = 6 the corner's cut must have ended.
    EXPECT_TRUE(shape.contains(QPoint(6, 0)));
}

TEST_F(AboutDlgTest, CloseCancelsOkAcceptsAndTheSurfaceDrags) {
    struct Case {
        const char* button;
        int result;
    };
    const Case cases[] = {{"1194", QDialog::Rejected}, {"1", QDialog::Accepted}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        CAboutDlg dialog;
        // exec() below blocks until the dialog closes, so the user's steps are queued beforehand
        // and run once its event loop turns.
        QTimer::singleShot(0, &dialog, [&] {
            const QPoint start = dialog.pos();
            QTest::mousePress(&dialog, Qt::LeftButton, {}, QPoint(200, 150));
            QTest::mouseMove(&dialog, QPoint(240, 170));
            // The pointer stays over the same point of the screen; the dialog moved under it.
            QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(200, 150));
            // The pointer went from (200, 150) to (240, 170), so the dialog must have moved by the
            // difference, (40, 20).
            EXPECT_EQ(dialog.pos(), start + QPoint(40, 20));
            // Looked up by the base class, because the two buttons are of different types.
            auto* button = dialog.findChild<QAbstractButton*>(QString::fromUtf8(c.button));
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        });
        EXPECT_EQ(dialog.exec(), c.result);
    }
}

}  // namespace
}  // namespace ledgerhub::ui
