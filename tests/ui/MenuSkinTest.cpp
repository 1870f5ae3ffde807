/*
 * Compares a skinned QMenu pixel by pixel with the bitmaps it was given, and checks item geometry,
 * window shape, submenu arrows and the shop icon. The fixture loads four bitmaps, hands them to
 * the CMenuSkin singleton and builds a menu of two labels around a separator; a test then switches
 * the skin on, pops the menu up and grabs it as an image. Expected pixels are read from the same
 * bitmaps through slice descriptions, so most checks follow the artwork and not fixed colours. The
 * singleton outlives a test, so teardown switches the skin off again.
 */
#include "ledgerhub/ui/MenuSkin.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "UiTestSupport.h"
#include "ledgerhub/ui/MenuWindowSkin.h"
#include "ledgerhub/ui/ShopMark.h"
#include "ledgerhub/ui/SongFont.h"

namespace ledgerhub::ui {
namespace {

const QString kAboutText = QStringLiteral("显示关于");
// The run of four blanks is itself under test: the exit label test measures the gap it leaves in
// the drawn text.
const QString kExitText = QStringLiteral("退    出");
// qRgb sets alpha to 255, the same as pixel() returns for an RGB32 image, so the two can be
// compared with ==.
constexpr QRgb kKey = qRgb(255, 0, 255);

// A file that cannot be loaded gives a null image, and converting that gives a null image again;
// SetUp checks for it.
QImage SkinPicture(const char* file) {
    return QImage(test::TestProgramFolder() + QStringLiteral("Skin2/mainMenu/") +
                  QString::fromLatin1(file))
        .convertToFormat(QImage::Format_RGB32);
}

// Where one skin bitmap is laid over an item: a left and a right piece copied with the key
// colour see-through, and a column stretched between them.
struct Slices {
    QImage bitmap;
    int top;
    int leftX, leftWidth;
    int middleX;
    int rightX, rightWidth;
};

// The item's pieces show the bitmap's pixels; of the middle only its two outer columns are
// looked at, since text lies between them.
bool SlicesDrawn(const QImage& shot, const QRect& item, const Slices& s) {
    // Only rows that both the item and the bitmap have are compared: with top 6, a bitmap of 30
    // rows gives at most 24.
    const int rows = std::min(item.height(), s.bitmap.height() - s.top);
    // A key-coloured source pixel matches whatever is in the shot, because the copy leaves the
    // earlier pixel standing there.
    const auto same = [&](int x, int y, int sourceX, int sourceY) {
        const QRgb source = s.bitmap.pixel(sourceX, sourceY);
        return source == kKey || shot.pixel(x, y) == source;
    };
    // QRect::right() is the last column inside, hence the + 1: an item at x 3 that is 100 wide
    // ends at 102, and a right piece of 6 starts at 97.
    const int rightStart = item.right() + 1 - s.rightWidth;
    for (int y = 0; y < rows; ++y) {
        const int row = s.top + y;
        for (int x = 0; x < s.leftWidth; ++x) {
            if (!same(item.left() + x, item.top() + y, s.leftX + x, row)) return false;
        }
        for (int x = 0; x < s.rightWidth; ++x) {
            if (!same(rightStart + x, item.top() + y, s.rightX + x, row)) return false;
        }
        // Either of two neighbouring source columns will do for the stretched part, so the check
        // does not depend on which of them the scaling picks.
        for (const int x : {item.left() + s.leftWidth, rightStart - 1}) {
            if (!same(x, item.top() + y, s.middleX, row) &&
                !same(x, item.top() + y, s.middleX + 1, row))
                return false;
        }
    }
    return true;
}

// The columns of the area that hold dark (text) pixels.
std::vector<int> DarkColumns(const QImage& shot, const QRect& area) {
    std::vector<int> columns;
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (qGray(shot.pixel(x, y)) < 100) {
                // One dark pixel settles the column. Leaving here keeps each x single and the list
                // ascending, which the callers need for front(), back() and the gaps between
                // neighbours.
                columns.push_back(x);
                break;
            }
        }
    }
    return columns;
}

// Keeps the bitmaps as QImage for reading pixels, while the skin receives QPixmap copies of them.
class MenuSkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnsureApplication();
        m_background = SkinPicture("menu_item_background.bmp");
        m_hot = SkinPicture("menu_item_hot.bmp");
        m_separator = SkinPicture("menu_sep.bmp");
        m_arrow = SkinPicture("menu_item_pup.bmp");
        // A fatal failure in SetUp makes googletest skip the test body, so no test goes on to read
        // pixels from a null image.
        ASSERT_FALSE(m_background.isNull() || m_hot.isNull() || m_separator.isNull() ||
                     m_arrow.isNull());
        CMenuSkin::GetInstance().SetSkinBitmaps(
            QPixmap::fromImage(m_background), QPixmap::fromImage(m_hot),
            QPixmap::fromImage(m_separator), QPixmap::fromImage(m_arrow));

        // The menu is built but neither skinned nor shown yet, so a test can still add to it
        // before it calls Show.
        m_menu = std::make_unique<QMenu>();
        m_about = m_menu->addAction(kAboutText);
        m_menu->addSeparator();
        m_exit = m_menu->addAction(kExitText);
    }

    void TearDown() override {
        // The menu goes before the skin is switched off, so the fixture's menu never sees that
        // change at teardown.
        m_menu.reset();
        CMenuSkin::GetInstance().EnableSkin(false, nullptr);
    }

    // The menu as the console shows it: skin on, popped up.
    void Show(QMenu& menu) {
        // The skin must be on before popup, so that the menu is laid out and shown with it.
        // Waiting for the exposure lets the geometry and the grab that follow describe the shown
        // menu.
        CMenuSkin::GetInstance().EnableSkin(true, &menu);
        menu.popup(QPoint(40, 40));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    }

    QImage Shot(QMenu& menu) const {
        return menu.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    Slices Hot() const { return {m_hot, 0, 0, 5, 5, m_hot.width() - 5, 5}; }
    Slices Separator() const { return {m_separator, 0, 0, 5, 5, m_separator.width() - 5, 5}; }
    // The outer three columns of the bitmap are left out: the left piece is columns 3 to 28, the
    // stretched one starts at 29, and the right piece runs from width - 9 to width - 4. Item row 0
    // is compared with bitmap row 6.
    Slices Background() const { return {m_background, 6, 3, 26, 29, m_background.width() - 9, 6}; }

    QImage m_background, m_hot, m_separator, m_arrow;
    std::unique_ptr<QMenu> m_menu;
    QAction* m_about = nullptr;
    QAction* m_exit = nullptr;
};

TEST_F(MenuSkinTest, ItemsTakeTheBitmapHeightsAndTheWidestTextWidth) {
    Show(*m_menu);
    // Item width comes from the application's font, although the exit label test measures the
    // drawn text with SongFont. With labels of 60 and 52 pixels an item is 26 + 60 + 11 = 97 wide,
    // and the window 103.
    const QFontMetrics screen(QGuiApplication::font());
    const int width =
        26 + std::max(screen.horizontalAdvance(kAboutText), screen.horizontalAdvance(kExitText)) +
        11;
    QAction* const separator = m_menu->actions().at(1);
    EXPECT_EQ(m_menu->actionGeometry(m_about), QRect(3, 3, width, m_hot.height()));
    EXPECT_EQ(m_menu->actionGeometry(separator),
              QRect(3, 3 + m_hot.height(), width, m_separator.height()));
    EXPECT_EQ(m_menu->actionGeometry(m_exit),
              QRect(3, 3 + m_hot.height() + m_separator.height(), width, m_hot.height()));
    // The frame of three pixels all round.
    EXPECT_EQ(m_menu->size(), QSize(width + 6, 2 * m_hot.height() + m_separator.height() + 6));
}

TEST_F(MenuSkinTest, HoveredItemTakesTheHotSlicesTheOthersTheBackground) {
    Show(*m_menu);
    QAction* const none = nullptr;
    // The null entry has to come first, while the test has not yet moved the pointer onto an item;
    // afterwards one of the labels is hovered.
    for (QAction* hovered : {none, m_about, m_exit}) {
        SCOPED_TRACE(hovered == nullptr ? "nothing hovered" : qPrintable(hovered->text()));
        if (hovered != nullptr) {
            QTest::mouseMove(m_menu.get(), m_menu->actionGeometry(hovered).center());
            // The grab must wait until the menu has taken in the move, or it could still show the
            // previous item as hot.
            QTRY_VERIFY(m_menu->activeAction() == hovered);
        }
        const QImage shot = Shot(*m_menu);
        for (QAction* item : m_menu->actions()) {
            SCOPED_TRACE(
                qPrintable(item->isSeparator() ? QStringLiteral("separator") : item->text()));
            const QRect rect = m_menu->actionGeometry(item);
            const Slices expected = item->isSeparator() ? Separator()
                                    : item == hovered   ? Hot()
                                                        : Background();
            EXPECT_TRUE(SlicesDrawn(shot, rect, expected));
            if (item->isSeparator()) continue;
            // The label in black, starting past the icon column.
            const std::vector<int> text = DarkColumns(shot, rect);
            ASSERT_FALSE(text.empty());
            // The search covers the whole item, so a dark pixel in the icon column would fail here
            // too: 26 columns of the left piece and 3 more must stay free.
            EXPECT_GE(text.front(), rect.left() + 29);
            int darkest = 255;
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                for (const int x : text) darkest = std::min(darkest, qGray(shot.pixel(x, y)));
            }
            // DarkColumns accepts greys up to 99; this asks for at least one pixel darker than 60,
            // so a merely grey label fails.
            EXPECT_LT(darkest, 60);
        }
    }
}

TEST_F(MenuSkinTest, ExitLabelKeepsItsFourBlanksAndDrawsNoShortcut) {
    Show(*m_menu);
    const QRect rect = m_menu->actionGeometry(m_exit);
    const std::vector<int> text = DarkColumns(Shot(*m_menu), rect);
    ASSERT_GE(text.size(), 2u);
    int widestGap = 0;
    for (std::size_t i = 1; i < text.size(); ++i)
        widestGap = std::max(widestGap, text[i] - text[i - 1] - 1);
    // Dark columns 10 and 15 leave a gap of 15 - 10 - 1 = 4. The widest gap must reach the advance
    // of four blanks, less one pixel of tolerance, which collapsed blanks would not.
    const QFontMetrics menuFont(SongFont(12, 400));
    EXPECT_GE(widestGap, 4 * menuFont.horizontalAdvance(u' ') - 1);
    // Nothing right of the label.
    EXPECT_LE(text.back(), rect.left() + 29 + menuFont.horizontalAdvance(kExitText));
}

TEST_F(MenuSkinTest, KeyColouredFramePixelsFallOutsideTheWindowShape) {
    Show(*m_menu);
    const CMenuWindowSkin* frame = CMenuSkin::GetInstance().WindowSkin(m_menu.get());
    ASSERT_NE(frame, nullptr);
    const QImage& picture = frame->FramePicture();
    ASSERT_EQ(picture.size(), m_menu->size());
    const QRegion& shape = frame->Region();
    const QImage shot = Shot(*m_menu);
    const int w = picture.width();
    const int h = picture.height();
    int holes = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The band that can be cut out is four pixels wide at the left and top (0 to 3) but
            // three at the right and bottom (w - 3 to w - 1). A key-coloured pixel further in
            // stays part of the shape.
            const bool band = x <= 3 || x >= w - 3 || y <= 3 || y >= h - 3;
            const bool key = picture.pixel(x, y) == kKey;
            ASSERT_EQ(shape.contains(QPoint(x, y)), !(band && key)) << x << "," << y;
            holes += band && key ? 1 : 0;
            // Outside the client area the window shows its frame picture.
            if (x < 3 || x >= w - 3 || y < 3 || y >= h - 3) {
                ASSERT_EQ(shot.pixel(x, y), picture.pixel(x, y)) << x << "," << y;
            }
        }
    }
    // The background's rounded corners.
    EXPECT_GT(holes, 4);
    EXPECT_EQ(picture.pixel(0, 0), kKey);
    // This platform keeps no shapes: none was handed to it.
    EXPECT_TRUE(m_menu->mask().isEmpty());
}

TEST_F(MenuSkinTest, SubmenusAreSkinnedAndOnlyTheyCarryTheArrow) {
    // The submenu is added before Show, so it already hangs in the menu when EnableSkin is given
    // the top one. It is never opened here, yet must have its window skin.
    QMenu* more = m_menu->addMenu(QStringLiteral("更多"));
    more->addAction(QStringLiteral("帮助"));
    Show(*m_menu);
    EXPECT_NE(CMenuSkin::GetInstance().WindowSkin(more), nullptr);

    const QImage shot = Shot(*m_menu);
    const QColor ink = QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
    for (QAction* item : {m_about, m_exit, more->menuAction()}) {
        SCOPED_TRACE(qPrintable(item->text()));
        const QRect rect = m_menu->actionGeometry(item);
        // The arrow sits flush with the item's right edge and is centred vertically: in an item 24
        // high, an arrow 10 high starts 7 rows down.
        const QPoint at(rect.right() + 1 - m_arrow.width(),
                        rect.top() + (rect.height() - m_arrow.height()) / 2);
        bool arrowDrawn = true;
        for (int y = 0; y < m_arrow.height(); ++y) {
            for (int x = 0; x < m_arrow.width(); ++x) {
                const QRgb pixel = m_arrow.pixel(x, y);
                if (pixel == kKey) continue;
                // The arrow is combined with the text colour by XOR: black ink leaves a pixel as
                // it is, white ink inverts it. XOR also cancels the two alpha bytes, so full alpha
                // is put back before comparing.
                const QRgb tinted = 0xFF000000u | ((pixel ^ ink.rgb()) & 0xFFFFFFu);
                arrowDrawn = arrowDrawn && shot.pixel(at + QPoint(x, y)) == tinted;
            }
        }
        // The same spot is examined on each label, so an arrow on a plain item fails just as a
        // missing one on the submenu's item does.
        EXPECT_EQ(arrowDrawn, item == more->menuAction());
    }
}

TEST_F(MenuSkinTest, MenusShownWithoutTheSkinKeepQtsLook) {
    CMenuSkin::GetInstance().EnableSkin(false, nullptr);
    m_menu->popup(QPoint(40, 40));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_menu.get()));
    EXPECT_EQ(CMenuSkin::GetInstance().WindowSkin(m_menu.get()), nullptr);
    // The bitmap dictates the height only while the skin is on; this relies on Qt's own item
    // height being a different one.
    EXPECT_NE(m_menu->actionGeometry(m_about).height(), m_hot.height());
}

// Runs without the fixture, so it has to create the application itself before any pixmap is made.
TEST(ShopIconTest, CarriesTheMarkAtTheTraySizes) {
    test::EnsureApplication();
    const QIcon icon = ShopIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(sizes.contains(QSize(size, size)));
        const QImage image = icon.pixmap(size).toImage();
        ASSERT_EQ(image.size(), QSize(size, size));
        // Transparent corner, orange tile, white awning.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        // The sample points scale with the icon: at 16 the tile is read at (8, 2) and the awning
        // at (8, 4), at 64 at (32, 7) and (32, 19).
        const QColor tile = image.pixelColor(size / 2, size / 10 + 1);
        EXPECT_GT(tile.red(), 200);
        EXPECT_LT(tile.blue(), 120);
        EXPECT_EQ(image.pixelColor(size / 2, size * 30 / 100), QColor(Qt::white));
    }
}

}  // namespace
}  // namespace ledgerhub::ui
