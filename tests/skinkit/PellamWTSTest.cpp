/*
 * Checks the text conversions, the program's path and version, and the shaping of a window by a
 * key colour. The conversion tests send text to bytes and back, once with exact bytes and once
 * with areas too small for the text. The window test uses a picture whose two colours meet at a
 * known column.
 */
#include "ledgerhub/skinkit/PellamWTS.h"

#include "ledgerhub/platform/ProgramFolder.h"
#include "tests/support/OffscreenApplication.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <array>
#include <string>

namespace ledgerhub::skinkit {
namespace {

TEST(PellamWTSTest, ConvertsBothWaysThroughTheAnsiCodePage) {
    const CPellamWTS wts;
    struct Case {
        std::u16string_view text;
        std::string_view bytes;
    } cases[] = {
        {u"", ""},
        {u"backup 2024", "backup 2024"},
        {u"我的店铺", "\xCE\xD2\xB5\xC4\xB5\xEA\xC6\xCC"},
        {u"体验店铺 1", "\xCC\xE5\xD1\xE9\xB5\xEA\xC6\xCC 1"},
    };
    for (const Case& each : cases) {
        std::array<char, CPellamWTS::kAnsiBufferBytes> area{};
        const std::size_t written = wts.UnicodeStringToAnsiString(each.text, area);
        // The returned count leaves out the terminator, which must stand right after the counted
        // bytes.
        EXPECT_EQ(std::string_view(area.data(), written), each.bytes);
        EXPECT_EQ(area[written], '\0');
        EXPECT_EQ(wts.AnsiStringToUnicodeString(each.bytes), each.text);
    }
}

// One byte of the area is kept for the terminator and a character is never split. An area of 10
// leaves 9 bytes, enough for four two-byte characters, hence 8. An area of 2 leaves 1 byte, too
// few for any, hence 0. An area of 8 leaves 7, so only one of the four-byte characters fits.
TEST(PellamWTSTest, AnsiTextStaysWithinItsAreaAndKeepsWholeCharacters) {
    const CPellamWTS wts;
    struct Case {
        std::u16string text;
        std::size_t area;
        std::size_t expectedBytes;
    } cases[] = {
        {std::u16string(300, u'a'), 256, 255},
        {std::u16string(300, u'a'), 1000, 255},  // the bound holds for larger areas too
        {std::u16string(200, u'我'), 256, 254},  // 127 whole characters, not 127.5
        {u"我我我我我我", 10, 8},
        {u"我", 2, 0},
        {u"\U0002000B\U0002000B", 8, 4},  // four bytes each in GB18030
    };
    for (const Case& each : cases) {
        // The filler is not zero, so the terminator found below must have been written by the
        // conversion.
        std::string area(each.area, '\x7F');
        const std::size_t written = wts.UnicodeStringToAnsiString(each.text, area);
        EXPECT_EQ(written, each.expectedBytes);
        EXPECT_EQ(area[written], '\0');
        const std::u16string back =
            wts.AnsiStringToUnicodeString(std::string_view(area.data(), written));
        // The text read back must be an unchanged beginning of the original, however much was cut
        // off.
        EXPECT_EQ(back, each.text.substr(0, back.size()));
    }
}

TEST(PellamWTSTest, WorkPathAndVersionDescribeThisProgram) {
    const CPellamWTS wts;
    std::string folder = platform::ProgramFolder();
    // ProgramFolder ends with a slash, while GetWorkPath is expected to give the folder without
    // one.
    folder.pop_back();
    const std::u16string expected(folder.begin(), folder.end());  // the build path is ASCII
    EXPECT_EQ(wts.GetWorkPath(0), expected);
    EXPECT_EQ(wts.GetWorkPath(1), expected);
    // The empty u"" literal joins with the macro's string literal and makes the whole a UTF-16
    // literal.
    EXPECT_EQ(wts.GetAppVersionInfo(), u"" LEDGERHUB_VERSION);
}

TEST(PellamWTSTest, KeyColourIsCutOutOfTheWindowShape) {
    test::EnsureOffscreenApplication();
    QWidget window;
    window.resize(20, 10);
    QImage picture(20, 10, QImage::Format_ARGB32);
    picture.fill(QColor(0x20, 0x40, 0x60));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 5; ++x) picture.setPixel(x, y, QColor(Qt::magenta).rgb());

    CPellamWTS().ChangeWindowRgn(window, picture, Qt::magenta, 3);
    const QRegion shape = window.mask();
    // Columns 0 to 4 are magenta, so (0, 0) and (4, 9) are opposite corners of the removed block.
    // Column 5 is the first one kept, and (19, 9) is the window's last pixel.
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));
    EXPECT_FALSE(shape.contains(QPoint(4, 9)));
    EXPECT_TRUE(shape.contains(QPoint(5, 0)));
    EXPECT_TRUE(shape.contains(QPoint(19, 9)));
}

}  // namespace
}  // namespace ledgerhub::skinkit
