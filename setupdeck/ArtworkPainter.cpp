// Paints the launcher's pictures into the folder named on the command line. Run at build time;
// the pictures depend only on this program and the installed CJK font, so every build paints the
// same pixels.

#include "setupdeck/Artwork.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRawFont>

#include <cstdio>

namespace setupdeck {
namespace {

// The installer's texts ask for the Song face, which Linux desktops do not have under that name.
constexpr const char* kSongFamily = "宋体";
constexpr const char* kSongStandIn = "WenQuanYi Micro Hei";

constexpr const char* kTitle = "TarvellZOR";
constexpr const char* kEdition = "店铺标准版 V4.0";
constexpr const char* kSubtitle = "零售店铺管理系统  ·  安装程序";
constexpr const char* kHint = "按F1打开【安装指南】  按F2打开【用户手册】";
constexpr const char* kFooter = "© Tarvell  版权所有";

enum class Look { Normal, Over, Press };

QFont SongFont(double pixelSize, bool bold = false) {
    QFont font(QString::fromUtf8(kSongFamily));
    font.setPixelSize(static_cast<int>(pixelSize));
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// A picture with a missing glyph would ship boxes instead of text; better no build at all.
bool HasEveryGlyph(const char* text) {
    const QRawFont raw = QRawFont::fromFont(SongFont(16));
    for (const char32_t character : QString::fromUtf8(text).toUcs4()) {
        if (character != U' ' && !raw.supportsCharacter(character)) return false;
    }
    return true;
}

// The picture's x for a place in the window: the background lies left of the client area.
int PictureX(int windowX) { return windowX - ARTWORK_BACKGROUND_LEFT; }

// The product mark: a storefront with an awning on an orange tile.
void PaintMark(QPainter& painter, const QRectF& tile) {
    const double s = tile.width();
    const auto at = [&](double x, double y) { return tile.topLeft() + QPointF(x * s, y * s); };

    QLinearGradient orange(tile.topLeft(), tile.bottomLeft());
    orange.setColorAt(0, QColor(0xFF, 0xA8, 0x4C));
    orange.setColorAt(1, QColor(0xEE, 0x62, 0x1C));
    painter.setPen(Qt::NoPen);
    painter.setBrush(orange);
    painter.drawRoundedRect(tile, s * 0.22, s * 0.22);

    // The awning: a bar with four scallops below it, striped.
    const double left = 0.17, right = 0.83, top = 0.22, bar = 0.13;
    const double scallop = (right - left) / 8;
    QPainterPath awning;
    awning.setFillRule(Qt::WindingFill);
    awning.addRoundedRect(QRectF(at(left, top), at(right, top + bar)), s * 0.03, s * 0.03);
    for (int i = 0; i < 4; ++i) {
        const QPointF centre = at(left + scallop * (2 * i + 1), top + bar);
        awning.addEllipse(centre, scallop * s, scallop * s);
    }
    painter.setBrush(Qt::white);
    awning = awning.simplified();
    painter.drawPath(awning);
    painter.save();
    painter.setClipPath(awning);
    painter.setBrush(QColor(0xFF, 0xD0, 0xA6));
    for (int i = 1; i < 4; i += 2) {
        painter.drawRect(
            QRectF(at(left + scallop * 2 * i, top), at(left + scallop * 2 * (i + 1), 1)));
    }
    painter.restore();

    // The shop below it, with a window and a door.
    const double bodyTop = top + bar + scallop + 0.04;
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(at(left + 0.04, bodyTop), at(right - 0.04, 0.80)), s * 0.02,
                            s * 0.02);
    painter.setBrush(QColor(0xF3, 0x74, 0x24));
    painter.drawRoundedRect(QRectF(at(0.55, bodyTop + 0.08), at(0.70, 0.80)), s * 0.015, s * 0.015);
    painter.drawRoundedRect(QRectF(at(0.28, bodyTop + 0.08), at(0.47, bodyTop + 0.2)), s * 0.015,
                            s * 0.015);
}

void DrawText(QPainter& painter, const QFont& font, const QColor& colour, const QPointF& baseline,
              const char* text) {
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(baseline, QString::fromUtf8(text));
}

QImage PaintBackground() {
    const int width = ARTWORK_BACKGROUND_WIDTH, height = ARTWORK_BACKGROUND_HEIGHT;
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, QColor(0x1D, 0x55, 0x8B));
    sky.setColorAt(0.55, QColor(0x13, 0x36, 0x5C));
    sky.setColorAt(1, QColor(0x0D, 0x24, 0x42));
    painter.fillRect(image.rect(), sky);

    const auto glow = [&](QPointF centre, double radius, QColor colour) {
        QRadialGradient light(centre, radius);
        light.setColorAt(0, colour);
        colour.setAlpha(0);
        light.setColorAt(1, colour);
        painter.fillRect(image.rect(), light);
    };
    glow({590, 90}, 340, QColor(0x4A, 0xA8, 0xFF, 80));
    glow({110, 430}, 280, QColor(0x00, 0xC8, 0xB4, 50));

    // Soft waves across the lower half.
    for (int i = 0; i < 6; ++i) {
        QPainterPath wave;
        const double y = 300 + i * 9;
        wave.moveTo(-10, y + 30);
        wave.cubicTo(200, y - 60 + i * 6, 430, y + 90 - i * 8, width + 10, y - 20 + i * 4);
        painter.setPen(QPen(QColor(255, 255, 255, 14 + i * 4), 1.3));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(wave);
    }

    PaintMark(painter, QRectF(PictureX(92), 112, 112, 112));
    DrawText(painter, SongFont(48, true), Qt::white, QPointF(PictureX(230), 158), kTitle);
    DrawText(painter, SongFont(28), QColor(0xE3, 0xF0, 0xFF), QPointF(PictureX(232), 200),
             kEdition);
    DrawText(painter, SongFont(16), QColor(0x9C, 0xC6, 0xEC), QPointF(PictureX(233), 232),
             kSubtitle);
    QLinearGradient accent(PictureX(232), 0, PictureX(600), 0);
    accent.setColorAt(0, QColor(0xFF, 0x9A, 0x3C));
    accent.setColorAt(1, QColor(0xFF, 0x9A, 0x3C, 0));
    painter.fillRect(QRectF(PictureX(232), 248, 368, 2), accent);

    // The hint for F1 and F2 in the top right corner, on a dark pill.
    const QFont hintFont = SongFont(13);
    const double hintWidth = QFontMetricsF(hintFont).horizontalAdvance(QString::fromUtf8(kHint));
    const QRectF pill(width - 14 - hintWidth - 20, 10, hintWidth + 20, 26);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 70));
    painter.drawRoundedRect(pill, 13, 13);
    DrawText(painter, hintFont, QColor(0xDC, 0xEA, 0xF8), {pill.left() + 10, pill.top() + 18},
             kHint);

    // A glass shelf under the three buttons.
    const double shelfLeft = PictureX(ArtworkButtonLeft(0)) - 16;
    const double shelfRight = PictureX(ArtworkButtonLeft(2)) + ARTWORK_BUTTON_WIDTH + 16;
    painter.setPen(QPen(QColor(255, 255, 255, 46), 1));
    painter.setBrush(QColor(255, 255, 255, 20));
    painter.drawRoundedRect(QRectF(shelfLeft + 0.5, ARTWORK_BUTTON_TOP - 12.5,
                                   shelfRight - shelfLeft, ARTWORK_BUTTON_HEIGHT + 25),
                            12, 12);

    const QFont footerFont = SongFont(12);
    const QString footer = QString::fromUtf8(kFooter);
    const double footerWidth = QFontMetricsF(footerFont).horizontalAdvance(footer);
    DrawText(painter, footerFont, QColor(255, 255, 255, 110),
             QPointF(PictureX(0) + (width - footerWidth) / 2, height - 14), kFooter);

    // The frame; its right side is the window's own column beside the picture.
    const QColor frame = QColor::fromRgb(ARTWORK_FRAME_RGB);
    painter.fillRect(QRect(PictureX(0), 0, width, 1), frame);
    painter.fillRect(QRect(PictureX(0), height - 1, width, 1), frame);
    painter.fillRect(QRect(PictureX(0), 0, 1, height), frame);
    return image;
}

// A button painted over the piece of background it covers, so its rounded corners blend in.
QImage PaintButton(const QImage& background, int index, Look look) {
    QImage image = background.copy(PictureX(ArtworkButtonLeft(index)), ARTWORK_BUTTON_TOP,
                                   ARTWORK_BUTTON_WIDTH, ARTWORK_BUTTON_HEIGHT);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    struct Colours {
        QColor top, bottom;
    };
    const Colours fill =
        look == Look::Normal ? Colours{QColor(0x5E, 0x63, 0x6B), QColor(0x3C, 0x40, 0x46)}
        : look == Look::Over ? Colours{QColor(0xB0, 0xB5, 0xBD), QColor(0x86, 0x8B, 0x93)}
                             : Colours{QColor(0x4C, 0xBB, 0x5E), QColor(0x2A, 0x86, 0x3B)};
    const QRectF body(0.5, 0.5, ARTWORK_BUTTON_WIDTH - 1, ARTWORK_BUTTON_HEIGHT - 1);
    QLinearGradient gradient(body.topLeft(), body.bottomLeft());
    gradient.setColorAt(0, fill.top);
    gradient.setColorAt(1, fill.bottom);
    painter.setPen(QPen(QColor(0, 0, 0, 120), 1));
    painter.setBrush(gradient);
    painter.drawRoundedRect(body, 7, 7);
    // A pressed button loses its light edge and its text sinks by a pixel.
    const bool pressed = look == Look::Press;
    if (!pressed) {
        painter.setPen(QPen(QColor(255, 255, 255, 70), 1));
        painter.drawLine(QPointF(6, 1.5), QPointF(ARTWORK_BUTTON_WIDTH - 6, 1.5));
    }

    const QString caption = QString::fromUtf8(ARTWORK_BUTTONS[index].caption);
    QFont font = SongFont(17);
    // Two-character captions are spaced out like the four-character one; the spacing also
    // follows the last character, so the text moves right by half of it to stay centred.
    const double spacing = caption.size() == 2 ? 6 : 0;
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    painter.setFont(font);
    const QRectF textBox = body.translated(spacing / 2, pressed ? 1 : 0);
    painter.setPen(QColor(0, 0, 0, 90));
    painter.drawText(textBox.translated(0, 1), Qt::AlignCenter, caption);
    painter.setPen(Qt::white);
    painter.drawText(textBox, Qt::AlignCenter, caption);
    return image;
}

QImage PaintIcon() {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    PaintMark(painter, QRectF(2, 2, 60, 60));
    return image;
}

bool Save(const QImage& image, const QString& folder, const char* file) {
    if (image.save(folder + QString::fromLatin1(file), "PNG")) return true;
    std::fprintf(stderr, "cannot write %s\n", file);
    return false;
}

// The window's pictures are 24 bits per pixel.
bool SavePicture(const QImage& image, const QString& folder, const char* file) {
    return Save(image.convertToFormat(QImage::Format_RGB888), folder, file);
}

}  // namespace
}  // namespace setupdeck

int main(int argc, char* argv[]) {
    using namespace setupdeck;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]) + u'/';

    QFont::insertSubstitution(QString::fromUtf8(kSongFamily), QString::fromLatin1(kSongStandIn));
    for (const char* text :
         {kTitle, kEdition, kSubtitle, kHint, kFooter, ARTWORK_BUTTONS[0].caption,
          ARTWORK_BUTTONS[1].caption, ARTWORK_BUTTONS[2].caption}) {
        if (!HasEveryGlyph(text)) {
            std::fprintf(stderr, "the font for %s lacks glyphs of \"%s\"\n", kSongFamily, text);
            return 1;
        }
    }

    const QImage background = PaintBackground();
    bool saved = SavePicture(background, folder, ARTWORK_BACKGROUND_FILE);
    for (int i = 0; i < static_cast<int>(ARTWORK_BUTTONS.size()); ++i) {
        saved = SavePicture(PaintButton(background, i, Look::Normal), folder,
                            ARTWORK_BUTTONS[i].normalFile) &&
                saved;
        saved = SavePicture(PaintButton(background, i, Look::Over), folder,
                            ARTWORK_BUTTONS[i].overFile) &&
                saved;
        saved = SavePicture(PaintButton(background, i, Look::Press), folder,
                            ARTWORK_BUTTONS[i].pressFile) &&
                saved;
    }
    saved = Save(PaintIcon(), folder, ARTWORK_ICON_FILE) && saved;
    return saved ? 0 : 1;
}
