/*
 * Checks how skin pictures are found, drawn and kept, using real bitmap files in a temporary
 * program folder. The first test looks up paths with backslashes in varying case, including ones
 * that lead nowhere or out of the folder. The second draws a picture, then deletes its file to
 * tell a kept picture from one loaded again.
 */
#include "ledgerhub/skinkit/SkinImageMgr.h"

#include "tests/support/OffscreenApplication.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

namespace ledgerhub::skinkit {
namespace {

// Both colours carry full alpha because QImage::pixel reports RGB32 pixels as opaque.
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kWhite = 0xFFFFFFFF;

// A program folder below the temporary folder, so that a path can try to lead out of it.
class SkinImageMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnsureOffscreenApplication();
        m_program = QString::fromStdString(m_folder.Path()) + "program/";
        ASSERT_TRUE(QDir().mkpath(m_program + "Skin2/mainMenu"));
        // Unequal sides make a swapped width and height show up in the size check.
        QImage picture(7, 5, QImage::Format_RGB32);
        picture.fill(kRed);
        ASSERT_TRUE(picture.save(m_program + "Skin2/mainMenu/Menu_Item_Hot.bmp"));
        // This file really exists, so the lookups with ".." must fail because they leave the
        // program folder, not because the picture is missing.
        ASSERT_TRUE(picture.save(QString::fromStdString(m_folder.Path()) + "outside.bmp"));
    }

    test::CTempFolder m_folder;
    QString m_program;
};

TEST_F(SkinImageMgrTest, FindsPicturesBelowTheProgramFolderWhateverTheCase) {
    struct Case {
        std::u16string_view path;
        bool found;
    } cases[] = {
        {u"\\skin2\\mainMenu\\menu_item_hot.bmp", true},
        {u"\\Skin2\\MAINMENU\\MENU_ITEM_HOT.BMP", true},
        {u"\\Skin2\\mainMenu\\Menu_Item_Hot.bmp", true},
        {u"\\skin2\\mainMenu\\menu_sep.bmp", false},
        {u"\\skin2\\mainMenu", false},
        {u"\\", false},
        {u"\\..\\outside.bmp", false},
        {u"\\skin2\\..\\..\\outside.bmp", false},
    };
    CSkinImageMgr manager(m_program);
    for (const Case& each : cases) {
        const QString path = QString::fromStdU16String(std::u16string(each.path));
        const QPixmap pixmap = manager.GetItemHandle(each.path);
        EXPECT_EQ(!pixmap.isNull(), each.found) << path.toStdString();
        // Both ways of asking must agree on whether the picture exists.
        EXPECT_EQ(manager.GetImage(each.path) != nullptr, each.found) << path.toStdString();
        if (each.found) {
            EXPECT_EQ(pixmap.size(), QSize(7, 5)) << path.toStdString();
        }
    }
}

TEST_F(SkinImageMgrTest, DrawsAtNaturalSizeAndKeepsThePictureUntilRemoved) {
    CSkinImageMgr manager(m_program);
    constexpr std::u16string_view kPath = u"\\skin2\\mainmenu\\menu_item_hot.bmp";
    CSkinImage* image = manager.GetImage(kPath);
    ASSERT_NE(image, nullptr);

    QImage target(20, 20, QImage::Format_RGB32);
    target.fill(kWhite);
    {
        // The inner scope ends the painter before the target's pixels are read.
        QPainter painter(&target);
        image->BitBlt(painter, 3, 2);
    }
    // Drawn at (3, 2), a 7 by 5 picture covers columns 3 to 9 and rows 2 to 6. The pixels just
    // right of, below and left of it must stay white.
    EXPECT_EQ(target.pixel(3, 2), kRed);
    EXPECT_EQ(target.pixel(9, 6), kRed);
    EXPECT_EQ(target.pixel(10, 6), kWhite);
    EXPECT_EQ(target.pixel(9, 7), kWhite);
    EXPECT_EQ(target.pixel(2, 2), kWhite);

    ASSERT_TRUE(QFile::remove(m_program + "Skin2/mainMenu/Menu_Item_Hot.bmp"));
    // The file is gone, so the same pointer can only come from the manager's kept pictures.
    EXPECT_EQ(manager.GetImage(kPath), image);
    manager.RemoveItem(kPath);
    // With the kept picture removed, the manager has to look for the file again and finds none.
    EXPECT_EQ(manager.GetImage(kPath), nullptr);
}

}  // namespace
}  // namespace ledgerhub::skinkit
