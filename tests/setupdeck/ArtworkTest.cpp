#include "setupdeck/Artwork.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace setupdeck {
namespace {

QString PathOf(const char* file) {
    return QString::fromUtf8(SETUPDECK_PROGRAM_DIR) + QString::fromLatin1(file);
}

// The PNG header's bit depth and colour type: 8 bits of red, green and blue, no alpha.
bool IsTwentyFourBitPng(const char* file) {
    QFile png(PathOf(file));
    if (!png.open(QIODevice::ReadOnly)) return false;
    const QByteArray header = png.read(26);
    return header.size() == 26 && header.startsWith("\x89PNG") && header[24] == 8 &&
           header[25] == 2;
}

// Pixels at least as light as `floor` in each of red, green and blue.
int LightPixels(const QImage& image, const QRect& area, int floor) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.red() >= floor && colour.green() >= floor && colour.blue() >= floor) ++count;
        }
    }
    return count;
}

TEST(ArtworkTest, BackgroundCarriesTheFunctionKeyHint) {
    ASSERT_TRUE(IsTwentyFourBitPng(ARTWORK_BACKGROUND_FILE));
    const QImage background(PathOf(ARTWORK_BACKGROUND_FILE));
    ASSERT_EQ(background.size(), QSize(746, 469));
    // Glyphs of the hint in the top right corner, and none in the empty band below it.
    EXPECT_GT(LightPixels(background, QRect(420, 4, 325, 40), 200), 150);
    EXPECT_EQ(LightPixels(background, QRect(420, 60, 325, 40), 200), 0);
}

// Each button: white text over its fill, normal darker grey than highlighted, pressed green.
TEST(ArtworkTest, ButtonsShowTheirLookAndText) {
    const QImage background(PathOf(ARTWORK_BACKGROUND_FILE));
    for (int i = 0; i < static_cast<int>(ARTWORK_BUTTONS.size()); ++i) {
        const ArtworkButton& button = ARTWORK_BUTTONS[i];
        SCOPED_TRACE(button.normalFile);
        QColor fills[3];
        const char* files[3] = {button.normalFile, button.overFile, button.pressFile};
        for (int look = 0; look < 3; ++look) {
            ASSERT_TRUE(IsTwentyFourBitPng(files[look])) << files[look];
            const QImage picture(PathOf(files[look]));
            ASSERT_EQ(picture.size(), QSize(102, 45));
            EXPECT_GT(LightPixels(picture, QRect(10, 8, 82, 30), 245), 20) << files[look];
            fills[look] = picture.pixelColor(6, 30);
            // Painted over the background it covers, which lies one pixel to the left.
            EXPECT_EQ(picture.pixel(0, 0), background.pixel(ArtworkButtonLeft(i) + 1, 368));
        }
        const auto isGrey = [](QColor c) {
            return std::abs(c.red() - c.green()) < 16 && std::abs(c.green() - c.blue()) < 16;
        };
        EXPECT_TRUE(isGrey(fills[0]) && isGrey(fills[1]));
        EXPECT_LT(fills[0].lightness() + 40, fills[1].lightness());
        EXPECT_GT(fills[2].green(), fills[2].red() + 60);
        EXPECT_GT(fills[2].green(), fills[2].blue() + 60);
    }
}

}  // namespace
}  // namespace setupdeck
