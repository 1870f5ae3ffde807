// Paints the console's skin pictures into <folder>/Skin2: the monitor panel, the about dialog and
// the popup menus. Run at build time; the pictures depend only on this program and the installed
// CJK font, so every build paints the same pixels.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

#include <cstdio>
#include <functional>

#include "ledgerhub/ui/AboutLayout.h"
#include "ledgerhub/ui/PanelLayout.h"
#include "ledgerhub/ui/ShopMark.h"
#include "ledgerhub/ui/SongFont.h"

namespace ledgerhub::ui {
namespace {

// The palette: a dark title bar over light surfaces, so that the panel's grey texts read well
// and the white captions sit on saturated buttons.
const QColor kBarTop(0x40, 0x44, 0x4C);
const QColor kBarBottom(0x2A, 0x2D, 0x33);
const QColor kEdge(0x83, 0x89, 0x93);
const QColor kSurface(0xEE, 0xF1, 0xF5);
const QColor kCard(0xFF, 0xFF, 0xFF);
const QColor kCardEdge(0xD3, 0xD9, 0xE1);
const QColor kBand(0xE2, 0xE7, 0xEE);
const QColor kRule(0xEC, 0xEF, 0xF3);
const QColor kInk(0x34, 0x3C, 0x48);
const QColor kMutedInk(0x8A, 0x93, 0x9F);
const QColor kHighlight(0xDC, 0xEB, 0xFB);
const QColor kHighlightEdge(0xA6, 0xC8, 0xEE);
// Taken from the layout header rather than written here, so the pictures and the code that
// includes that header share one value.
const QColor kKey = QColor::fromRgb(ABOUT_KEY_RGB);

using Painting = std::function<void(QPainter&)>;

// Fills the whole picture first, then runs the painting with antialiasing on for shapes and text.
// A painting that needs hard edges has to switch antialiasing off itself. With a transparent fill,
// whatever is left unpainted stays see-through in a PNG.
QImage Paint(int width, int height, const QColor& fill, const Painting& paint) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(fill);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paint(painter);
    return image;
}

// The file name's ending picks the format. A failure is reported here and returned, so the caller
// can go on with the other pictures and still end with an error.
bool Save(const QImage& image, const QString& path) {
    const bool bmp = path.endsWith(QLatin1String(".bmp"));
    // Bitmaps have no alpha: they are flattened, the key colour marks what is see-through.
    const QImage out = bmp ? image.convertToFormat(QImage::Format_RGB32) : image;
    if (out.save(path, bmp ? "BMP" : "PNG")) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

// top and bottom are positions in the picture, not in the shape being filled: a shape that covers
// only part of that span shows only that slice of the gradient.
QLinearGradient Vertical(double top, double bottom, const QColor& from, const QColor& to) {
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    return gradient;
}

void TitleBar(QPainter& painter, int width, int height) {
    painter.fillRect(QRectF(0, 0, width, height), Vertical(0, height, kBarTop, kBarBottom));
    // The last row is painted over the gradient as a darker line that closes the bar.
    painter.fillRect(QRectF(0, height - 1, width, 1), QColor(0x1E, 0x20, 0x24));
}

// A rack server with two drive bays and status lights.
void ServerGlyph(QPainter& painter, const QRectF& box) {
    painter.setPen(QPen(QColor(0x4A, 0x5A, 0x70), 1.2));
    for (int unit = 0; unit < 2; ++unit) {
        // Each unit takes half the box, less three pixels that form the gap. For the panel's box,
        // with top 38 and height 42, the faces run from 39 to 57 and from 60 to 78.
        const QRectF face(box.left(), box.top() + unit * box.height() / 2 + 1, box.width(),
                          box.height() / 2 - 3);
        painter.setBrush(Vertical(face.top(), face.bottom(), QColor(0xF4, 0xF7, 0xFB),
                                  QColor(0xD7, 0xDE, 0xE8)));
        painter.drawRoundedRect(face, 3, 3);
        painter.setBrush(QColor(0x4A, 0x5A, 0x70));
        for (int slot = 0; slot < 3; ++slot) {
            painter.drawRect(
                QRectF(face.left() + 6 + slot * 6, face.top() + 5, 2, face.height() - 10));
        }
        // The status light has no outline, so the pen is dropped for it and set again afterwards;
        // otherwise the second unit's face would be drawn without its edge.
        painter.setPen(Qt::NoPen);
        painter.setBrush(unit == 0 ? QColor(0x3C, 0xC0, 0x6A) : QColor(0x3D, 0x8F, 0xE0));
        painter.drawEllipse(QPointF(face.right() - 7, face.center().y()), 2.5, 2.5);
        painter.setPen(QPen(QColor(0x4A, 0x5A, 0x70), 1.2));
    }
}

void Text(QPainter& painter, const QRectF& box, const QString& text, int pixels, int weight,
          const QColor& colour, int flags = Qt::AlignLeft | Qt::AlignVCenter) {
    painter.setFont(SongFont(pixels, weight));
    painter.setPen(colour);
    painter.drawText(box, flags | Qt::TextSingleLine, text);
}

void Card(QPainter& painter, const QRectF& box) {
    painter.setPen(QPen(kCardEdge, 1));
    painter.setBrush(kCard);
    // A one-pixel pen is centred on its path, so the half-pixel inset makes the straight edges
    // fill whole pixels. A box from x 10 to 630 gets its outline at 10.5 and 629.5, which colours
    // columns 10 and 629 and stays inside the box.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

QImage PanelBackground() {
    return Paint(PANEL_WIDTH, PANEL_HEIGHT, kSurface, [](QPainter& painter) {
        TitleBar(painter, PANEL_WIDTH, PANEL_TITLE_BAR_HEIGHT);
        PaintShopMark(painter, QRectF(2, 6, 12, 12));

        // The server card: a glyph and a heading on the left, the address and name below them,
        // the two buttons on the right.
        Card(painter, QRectF(10, 30, 620, 110));
        ServerGlyph(painter, QRectF(22, 38, 34, 42));
        Text(painter, QRectF(66, 40, 300, 20), QStringLiteral("本机服务器"), 14, 700, kInk);
        Text(painter, QRectF(66, 60, 340, 18),
             QStringLiteral("店铺客户端通过本机的地址连接加密控制中心"), 12, 400, kMutedInk);
        painter.fillRect(QRectF(20, 84, 380, 1), kRule);

        // The client list: a band behind the column titles, a rule under every row.
        Card(painter, QRectF(10, 146, PANEL_ROWS_RIGHT - 10 + 1, PANEL_HEIGHT - 146 - 3));
        // The band starts one pixel inside the card and stops before its right edge, so the
        // outline stays visible. It covers rows 147 to 173, and the line below takes row 174.
        painter.fillRect(QRectF(11, 147, PANEL_ROWS_RIGHT - 11, 27), kBand);
        painter.fillRect(QRectF(11, 174, PANEL_ROWS_RIGHT - 11, 1), kCardEdge);
        // Starts at 1 because a separator stands three pixels to the left of a column's start, and
        // the first column needs none.
        for (int column = 1; column < PANEL_COLUMN_COUNT; ++column) {
            const int x = PANEL_COLUMN_SPANS[column][0] - 3;
            painter.fillRect(QRectF(x, 151, 1, 19), QColor(0xC6, 0xCD, 0xD7));
        }
        // One rule fewer than there are visible rows: the last row gets none.
        for (int row = 0; row < PANEL_VISIBLE_ROWS - 1; ++row) {
            const int y = PANEL_ROW_TOP + PANEL_ROW_HEIGHT * row + 33;
            painter.fillRect(QRectF(14, y, PANEL_ROWS_RIGHT - 18, 1), kRule);
        }

        painter.setPen(kEdge);
        painter.setBrush(Qt::NoBrush);
        // The frame must be one crisp pixel wide. Without antialiasing, a rectangle of width - 1
        // by height - 1 puts its right and bottom lines on the picture's last column and row; with
        // it, lines on whole coordinates would blur over two pixels.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.drawRect(0, 0, PANEL_WIDTH - 1, PANEL_HEIGHT - 1);
    });
}

// In ButtonState order, as the picture files are numbered.
constexpr int kPressed = 0, kHot = 1, kNormal = 2;
using Look = int;

// A rounded button face: saturated with a white caption, or light with a grey one.
QImage ButtonFace(int width, int height, Look look, bool light) {
    // Paints the face alone, without any caption, so one set of pictures does not depend on the
    // text shown over it. The look picks the gradient.
    return Paint(width, height, Qt::transparent, [=](QPainter& painter) {
        QColor top, bottom, edge;
        if (light) {
            top = look == kPressed ? QColor(0xDD, 0xE3, 0xEA)
                  : look == kHot   ? QColor(0xF5, 0xFA, 0xFF)
                                   : Qt::white;
            // The pressed light face turns the gradient round: it is darker at the top and lighter
            // at the bottom, which makes it look sunk in. The other light looks run from light to
            // dark.
            bottom = look == kPressed ? QColor(0xEC, 0xEF, 0xF3)
                     : look == kHot   ? QColor(0xD9, 0xE8, 0xF8)
                                      : QColor(0xE6, 0xEA, 0xEF);
            edge = look == kHot ? QColor(0x7F, 0xA9, 0xD8) : QColor(0xAE, 0xB7, 0xC2);
        } else {
            top = look == kPressed ? QColor(0x22, 0x5E, 0xA6)
                  : look == kHot   ? QColor(0x5C, 0xA6, 0xEE)
                                   : QColor(0x3F, 0x90, 0xE1);
            bottom = look == kPressed ? QColor(0x1D, 0x53, 0x93)
                     : look == kHot   ? QColor(0x3A, 0x83, 0xD5)
                                      : QColor(0x2A, 0x6F, 0xC0);
            // Saturated buttons keep the same edge in all three looks; only the gradient changes.
            edge = QColor(0x1F, 0x58, 0x9C);
        }
        painter.setPen(QPen(edge, 1));
        painter.setBrush(Vertical(0, height, top, bottom));
        painter.drawRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), 3, 3);
    });
}

// Built like the saturated button face, with the same half-pixel inset and corner radius, but in
// red and at the kick button's fixed size.
QImage KickFace(Look look) {
    return Paint(PANEL_KICK_WIDTH, PANEL_KICK_HEIGHT, Qt::transparent, [=](QPainter& painter) {
        const QColor top = look == kPressed ? QColor(0xB0, 0x34, 0x2C)
                           : look == kHot   ? QColor(0xF0, 0x6C, 0x62)
                                            : QColor(0xE0, 0x53, 0x4A);
        const QColor bottom = look == kPressed ? QColor(0x9C, 0x2D, 0x26)
                              : look == kHot   ? QColor(0xD6, 0x4A, 0x40)
                                               : QColor(0xC2, 0x3C, 0x33);
        painter.setPen(QPen(QColor(0x96, 0x2B, 0x24), 1));
        painter.setBrush(Vertical(0, PANEL_KICK_HEIGHT, top, bottom));
        painter.drawRoundedRect(QRectF(0.5, 0.5, PANEL_KICK_WIDTH - 1, PANEL_KICK_HEIGHT - 1), 3,
                                3);
    });
}

// A close cross on the title bar; hot and pressed light up red. Bitmaps have no alpha, so they
// carry the bar's own gradient (barHeight) behind the cross.
QImage CloseFace(int width, int height, Look look, int barHeight) {
    return Paint(width, height, Qt::transparent, [=](QPainter& painter) {
        // A barHeight of 0 leaves the background transparent. Otherwise the gradient spans the
        // bar's height, not the button's, so that a button at the top of the bar blends in: 20
        // pixels of button on a 30-pixel bar would show the upper two thirds of the gradient.
        if (barHeight > 0) {
            painter.fillRect(QRectF(0, 0, width, height),
                             Vertical(0, barHeight, kBarTop, kBarBottom));
        }
        if (look != kNormal) {
            // Stops one row short, so the lit background does not cover the bottom row.
            painter.fillRect(QRectF(0, 0, width, height - 1),
                             look == kHot ? QColor(0xD9, 0x46, 0x3E) : QColor(0xA8, 0x31, 0x2A));
        }
        // The cross is laid out from the centre, so it keeps its size whatever the button's. The
        // arms reach 4.5 pixels each way, and the round caps of the 1.6-pixel pen add 0.8 more,
        // about 10.6 pixels across in all.
        const QPointF centre(width / 2.0, height / 2.0);
        const double arm = 4.5;
        painter.setPen(QPen(look == kNormal ? QColor(0xC8, 0xCC, 0xD2) : Qt::white, 1.6,
                            Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
        painter.drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
    });
}

QImage Highlight() {
    return Paint(PANEL_HIGHLIGHT_WIDTH, PANEL_ROW_HEIGHT, Qt::transparent, [](QPainter& painter) {
        painter.setPen(QPen(kHighlightEdge, 1));
        painter.setBrush(kHighlight);
        // The outline covers rows 0 to 31 and leaves two clear columns on either side.
        painter.drawRoundedRect(QRectF(2.5, 0.5, PANEL_HIGHLIGHT_WIDTH - 5, 31), 3, 3);
        painter.fillRect(QRectF(3, 1, 3, 31), QColor(0x3F, 0x90, 0xE1));
    });
}

// Despite the parameter names, the gradient runs across the piece: top colours its left side and
// bottom its right. Track and thumb both take their width from the track rectangle, so they line
// up.
QImage ScrollPiece(int height, const QColor& top, const QColor& bottom) {
    const int width = PANEL_TRACK_RECT.Width();
    return Paint(width, height, Qt::transparent, [=](QPainter& painter) {
        painter.setPen(Qt::NoPen);
        QLinearGradient across(0, 0, width, 0);
        across.setColorAt(0, top);
        across.setColorAt(1, bottom);
        painter.setBrush(across);
        // A corner radius of half the width turns both ends into half circles, as long as the
        // piece is at least as tall as it is wide.
        painter.drawRoundedRect(QRectF(0, 0, width, height), width / 2.0, width / 2.0);
    });
}

// The dialog's background: a rounded card whose corners are the key colour.
QImage AboutBackground() {
    return Paint(ABOUT_WIDTH, ABOUT_HEIGHT, kKey, [](QPainter& painter) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(0, 0, ABOUT_WIDTH, ABOUT_HEIGHT), 6, 6);
        // Hard edges: a blended edge pixel would be neither key nor card.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setClipPath(shape);
        painter.fillRect(QRectF(0, 0, ABOUT_WIDTH, ABOUT_HEIGHT), QColor(0xF7, 0xF9, 0xFB));
        TitleBar(painter, ABOUT_WIDTH, ABOUT_TITLE_BAR_HEIGHT);
        // Inside the card, blending is harmless because the pixels behind are card colours, so the
        // mark and the texts are drawn smoothly.
        painter.setRenderHint(QPainter::Antialiasing);
        PaintShopMark(painter, QRectF(24, 50, 52, 52));
        Text(painter, QRectF(90, 50, 270, 28), QStringLiteral("TarvellZOR"), 22, 700, kInk);
        Text(painter, QRectF(90, 78, 270, 22), QStringLiteral("店铺标准版 · 加密控制中心"), 13, 400,
             kMutedInk);
        painter.fillRect(QRectF(24, 118, ABOUT_WIDTH - 48, 1), kCardEdge);
        painter.fillRect(QRectF(24, 168, ABOUT_WIDTH - 48, 1), kRule);
        painter.fillRect(QRectF(0, ABOUT_FOOTER_TOP, ABOUT_WIDTH, ABOUT_HEIGHT - ABOUT_FOOTER_TOP),
                         kBand);
        painter.fillRect(QRectF(0, ABOUT_FOOTER_TOP, ABOUT_WIDTH, 1), kCardEdge);
        // The outline runs along the boundary with the key colour, so it needs hard edges again.
        // The clip is lifted first because it would cut off outline pixels that fall outside the
        // shape.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setClipping(false);
        painter.setPen(kEdge);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    });
}

// The popup menu pictures: a framed background with the icon column, the highlighted item, the
// separator and the submenu arrow, on the key colour.
constexpr int kMenuWidth = 140;
constexpr int kMenuIconColumn = 26;

QImage MenuBackground() {
    return Paint(kMenuWidth, 80, kKey, [](QPainter& painter) {
        // Switched off before the clip is set and filled, so that each corner pixel is either the
        // key colour or the frame, never a mix.
        painter.setRenderHint(QPainter::Antialiasing, false);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(0, 0, kMenuWidth, 80), 6, 6);
        painter.setClipPath(shape);
        painter.fillRect(QRectF(0, 0, kMenuWidth, 80), kEdge);
        // The frame is what remains of the full fill after this inner one: three pixels on every
        // side, hence 80 - 6 = 74 rows. The icon column then takes x 3 to 25, and its dividing
        // line stands at x 26.
        painter.fillRect(QRectF(3, 3, kMenuWidth - 6, 74), Qt::white);
        painter.fillRect(QRectF(3, 3, kMenuIconColumn - 3, 74), kSurface);
        painter.fillRect(QRectF(kMenuIconColumn, 3, 1, 74), kCardEdge);
    });
}

QImage MenuHot() {
    return Paint(kMenuWidth, 24, Qt::white, [](QPainter& painter) {
        painter.setPen(QPen(kHighlightEdge, 1));
        painter.setBrush(kHighlight);
        // The outline lands on columns 1 to 138 and rows 1 to 22 of the 140 by 24 picture, which
        // leaves a one-pixel white margin all round.
        painter.drawRoundedRect(QRectF(1.5, 1.5, kMenuWidth - 3, 21), 3, 3);
    });
}

QImage MenuSeparator() {
    return Paint(kMenuWidth, 5, Qt::white, [](QPainter& painter) {
        // The line sits on the middle one of five rows and stops five pixels short of each side,
        // 130 pixels long.
        painter.fillRect(QRectF(5, 2, kMenuWidth - 10, 1), kCardEdge);
    });
}

QImage MenuArrow() {
    return Paint(8, 8, kKey, [](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kInk);
        // A triangle pointing right, four pixels wide and eight high, with hard edges against the
        // key colour.
        painter.drawPolygon(QPolygonF({QPointF(2, 0), QPointF(6, 4), QPointF(2, 8)}));
    });
}

// A picture with a missing glyph would ship boxes instead of text; better no build at all.
bool HasEveryGlyph(const QString& text) {
    // Asks the raw font itself, because ordinary text drawing may quietly take a missing character
    // from another font. Only one size and weight is checked, not each one the pictures use.
    const QRawFont raw = QRawFont::fromFont(SongFont(16, 400));
    // Goes by whole code points, so a character stored as a surrogate pair is looked up once
    // rather than as two halves.
    for (const char32_t character : text.toUcs4()) {
        if (character != U' ' && !raw.supportsCharacter(character)) return false;
    }
    return true;
}

}  // namespace

int PaintSkin(const QString& folder) {
    // The string holds each Chinese character painted on the two backgrounds once. A new character
    // in those texts has to be added here too, or its absence from the font goes unnoticed. The
    // check comes before any folder is made or picture written.
    if (!HasEveryGlyph(QStringLiteral("本机服务器店铺客户端通过的地址连接加密控制中心标准版"))) {
        std::fprintf(stderr, "the CJK font is missing: install fonts-wqy-microhei\n");
        return 1;
    }
    const QString skin = folder + u'/' + QString::fromUtf8(PANEL_SKIN_FOLDER) + u'/';
    // mkpath also makes missing parent folders and succeeds when the folder is already there, so
    // these two calls create the skin folder itself and a repeated build works.
    if (!QDir().mkpath(skin + QStringLiteral("login")) ||
        !QDir().mkpath(skin + QStringLiteral("mainMenu"))) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(skin));
        return 1;
    }
    const auto file = [&](int image) { return skin + QString::fromUtf8(PANEL_IMAGE_FILES[image]); };
    bool ok = Save(PanelBackground(), file(PANEL_IMAGE_BACKGROUND));
    // Each button's three pictures must have consecutive indexes in the order pressed, hot,
    // normal, as the look is added to the first: the copy button's normal face goes to
    // PANEL_IMAGE_COPY + 2. Using &= rather than && means a failed save does not skip those after
    // it.
    for (const Look look : {kPressed, kHot, kNormal}) {
        ok &= Save(CloseFace(PANEL_CLOSE_WIDTH, PANEL_CLOSE_HEIGHT, look, 0),
                   file(PANEL_IMAGE_CLOSE + look));
        ok &= Save(ButtonFace(PANEL_BUTTON_WIDTH, PANEL_BUTTON_HEIGHT, look, false),
                   file(PANEL_IMAGE_REDETECT + look));
        ok &= Save(ButtonFace(PANEL_BUTTON_WIDTH, PANEL_BUTTON_HEIGHT, look, true),
                   file(PANEL_IMAGE_COPY + look));
        ok &= Save(KickFace(look), file(PANEL_IMAGE_KICK + look));
    }
    ok &= Save(Highlight(), file(PANEL_IMAGE_SELECTED));
    ok &= Save(
        ScrollPiece(PANEL_TRACK_RECT.Height(), QColor(0xD8, 0xDE, 0xE5), QColor(0xE4, 0xE8, 0xED)),
        file(PANEL_IMAGE_TRACK));
    ok &= Save(ScrollPiece(PANEL_THUMB_HEIGHT, QColor(0x9E, 0xA8, 0xB5), QColor(0x86, 0x91, 0x9F)),
               file(PANEL_IMAGE_THUMB));

    ok &= Save(AboutBackground(), skin + QStringLiteral("about_bk.bmp"));
    // Indexed by look, so the order must stay pressed, hot, normal.
    const char* closeFiles[] = {"login/login_btn_close_down.bmp", "login/login_btn_close_over.bmp",
                                "login/login_btn_close_normal.bmp"};
    for (const Look look : {kPressed, kHot, kNormal}) {
        // These are bitmaps, so unlike the panel's close faces they get the title bar's height and
        // carry its gradient.
        ok &= Save(CloseFace(ABOUT_CLOSE_WIDTH, ABOUT_CLOSE_HEIGHT, look, ABOUT_TITLE_BAR_HEIGHT),
                   skin + QString::fromUtf8(closeFiles[look]));
    }
    ok &= Save(MenuBackground(), skin + QStringLiteral("mainMenu/menu_item_background.bmp"));
    ok &= Save(MenuHot(), skin + QStringLiteral("mainMenu/menu_item_hot.bmp"));
    ok &= Save(MenuSeparator(), skin + QStringLiteral("mainMenu/menu_sep.bmp"));
    ok &= Save(MenuArrow(), skin + QStringLiteral("mainMenu/menu_item_pup.bmp"));
    return ok ? 0 : 1;
}

}  // namespace ledgerhub::ui

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <program folder>\n", argv[0]);
        // A wrong command line ends with 2, a missing font or a failed write with 1, so a build
        // script can tell them apart.
        return 2;
    }
    // Has to be set before the application object is built, since that is when Qt picks its
    // platform plugin; offscreen lets the painter run on a machine without a display. The
    // application must in turn exist before fonts are used.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    return ledgerhub::ui::PaintSkin(QString::fromLocal8Bit(argv[1]));
}
