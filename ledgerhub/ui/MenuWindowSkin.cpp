/*
 * Paints a menu window's border and background from one bitmap by slicing it into corners, edges
 * and a middle. An event filter drives it: a resize rebuilds the border picture and then the
 * window shape read from that picture, and a paint draws border and background before the menu
 * draws its items. The settings are copied at construction, while the bitmap is fetched from the
 * skin on every build and paint.
 */
#include "ledgerhub/ui/MenuWindowSkin.h"

#include <QApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QWidget>

#include <algorithm>

#include "ledgerhub/skinkit/ShowMessageBox.h"
#include "ledgerhub/ui/MenuSkin.h"

namespace ledgerhub::ui {
namespace {

// Copies the source strip, starting at origin, along the destination in whole tiles of the
// given length and then what remains.
void TileAlong(QPainter& painter, const QImage& source, const QRect& destination,
               const QPoint& origin, int tile, Qt::Orientation along) {
    // A bitmap no larger than its two corners leaves a tile of zero or less, with which the loop
    // below would never end.
    if (tile <= 0 || destination.isEmpty()) return;
    const bool vertical = along == Qt::Vertical;
    const int length = vertical ? destination.height() : destination.width();
    // A length of 50 with tiles of 20 is drawn as 20, 20 and 10; the last piece is cut, not
    // squeezed.
    for (int done = 0; done < length; done += tile) {
        const int piece = std::min(tile, length - done);
        if (vertical) {
            painter.drawImage(destination.topLeft() + QPoint(0, done), source,
                              QRect(origin, QSize(destination.width(), piece)));
        } else {
            painter.drawImage(destination.topLeft() + QPoint(done, 0), source,
                              QRect(origin, QSize(piece, destination.height())));
        }
    }
}

// Qt reads an empty source as "to the picture's edge"; here it means nothing to draw.
void Stretch(QPainter& painter, const QRect& destination, const QImage& source, const QRect& from) {
    if (destination.isEmpty() || from.isEmpty()) return;
    painter.drawImage(destination, source, from);
}

}  // namespace

CMenuWindowSkin::CMenuWindowSkin(QWidget& window, const CMenuSkin& skin)
    : QObject(&window), m_window(window), m_skin(skin), m_settings(skin.Settings()) {
    // The filter sees each event before the window does, which puts the skin's painting underneath
    // the menu's own.
    window.installEventFilter(this);
    MakeLayered();
    AdjustClient();
}

void CMenuWindowSkin::MakeLayered() {
    // This program's menus only; the desktop's own settings stay as they are.
    QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);
    QApplication::setEffectEnabled(Qt::UI_FadeMenu, false);
    // The floating-point divisor keeps the fraction: 255 gives 1.0 and 51 gives 0.2, where whole
    // numbers would give 0.
    if (skinkit::SupportsWindowShapes()) m_window.setWindowOpacity(m_settings.opacity / 255.0);
}

void CMenuWindowSkin::AdjustClient() {
    const QMargins& frame = m_settings.frameWidths;
    // CMenuStyle reports zero panel width and margins while the skin is on, so these margins alone
    // hold the items off the border.
    m_window.setContentsMargins(frame.left(), frame.top() + m_settings.topMargin, frame.right(),
                                frame.bottom());
}

QRect CMenuWindowSkin::ClientRect() const {
    // With margins of 3 all round, a window of 200 by 100 has a client rectangle at (3, 3) of 194
    // by 94.
    return m_window.rect().marginsRemoved(m_window.contentsMargins());
}

void CMenuWindowSkin::BuildFrameBitmap(const QSize& size) {
    const int width = size.width();
    const int height = size.height();
    // An empty size leaves the previous picture in place.
    if (width <= 0 || height <= 0) return;
    m_frame = QImage(size, QImage::Format_RGB32);
    m_frame.fill(kFillColour);
    const QImage& background = m_skin.Background();
    if (background.isNull()) return;

    const QMargins& edge = m_settings.frameWidths;
    const QMargins& corner = m_settings.cornerSizes;
    const int bw = background.width();
    const int bh = background.height();
    QPainter painter(&m_frame);
    // Pixels are copied without blending, so key-coloured ones arrive unchanged for BuildRegion to
    // find.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The strips run between the corners. With corners of 6, a window 100 high has 88 rows to
    // fill; a bitmap 40 high gives tiles of 28, so the side is drawn as 28, 28, 28 and 4.
    const int rows = height - corner.top() - corner.bottom();
    const int columns = width - corner.left() - corner.right();
    const int rowTile = bh - corner.top() - corner.bottom();
    const int columnTile = bw - corner.left() - corner.right();
    TileAlong(painter, background, QRect(0, corner.top(), edge.left(), rows),
              QPoint(0, corner.top()), rowTile, Qt::Vertical);
    TileAlong(painter, background, QRect(width - edge.right(), corner.top(), edge.right(), rows),
              QPoint(bw - edge.right(), corner.top()), rowTile, Qt::Vertical);
    TileAlong(painter, background, QRect(corner.left(), 0, columns, edge.top()),
              QPoint(corner.left(), 0), columnTile, Qt::Horizontal);
    TileAlong(painter, background,
              QRect(corner.left(), height - edge.bottom(), columns, edge.bottom()),
              QPoint(corner.left(), bh - edge.bottom()), columnTile, Qt::Horizontal);

    // Corners are never scaled or tiled. In a window smaller than two corners they overlap, and
    // the one drawn later wins.
    painter.drawImage(QPoint(0, 0), background, QRect(0, 0, corner.left(), corner.top()));
    painter.drawImage(QPoint(width - corner.right(), 0), background,
                      QRect(bw - corner.right(), 0, corner.right(), corner.top()));
    painter.drawImage(QPoint(0, height - corner.bottom()), background,
                      QRect(0, bh - corner.bottom(), corner.left(), corner.bottom()));
    painter.drawImage(
        QPoint(width - corner.right(), height - corner.bottom()), background,
        QRect(bw - corner.right(), bh - corner.bottom(), corner.right(), corner.bottom()));
}

void CMenuWindowSkin::BuildRegion() {
    const int width = m_window.width();
    const int height = m_window.height();
    m_region = QRegion(0, 0, width, height);
    // Pixels of a picture of another size would not line up with the window, so the shape then
    // stays the full rectangle.
    if (!m_skin.Background().isNull() && m_frame.size() == m_window.size()) {
        const QMargins& edge = m_settings.frameWidths;
        const QRgb key = m_settings.keyColour.rgb();
        // The validity test drops the column at width and the row at height, which the inclusive
        // loops below reach. Both sides of the comparison carry full alpha, as an RGB32 image and
        // QColor::rgb() give it.
        const auto cut = [&](int x, int y) {
            if (m_frame.valid(x, y) && m_frame.pixel(x, y) == key) m_region -= QRect(x, y, 1, 1);
        };
        // The bands' bounds are inclusive.
        for (int y = 0; y <= height; ++y) {
            for (int x = 0; x <= edge.left(); ++x) cut(x, y);
            for (int x = width - edge.right(); x <= width; ++x) cut(x, y);
            // Between the top and bottom bands just the two sides are searched, so key-coloured
            // pixels further in do not make holes.
            if (y <= edge.top() || y >= height - edge.bottom()) {
                for (int x = edge.left(); x <= width - edge.right(); ++x) cut(x, y);
            }
        }
    }
    if (skinkit::SupportsWindowShapes()) m_window.setMask(m_region);
}

void CMenuWindowSkin::PaintFrame(QPainter& painter) const {
    if (m_frame.isNull()) return;
    painter.save();
    // The corner pictures may be larger than the border is wide; the clip keeps them out of the
    // client rectangle. The clip must be undone before PaintBackground uses the same painter, or
    // nothing of the background would show.
    painter.setClipRegion(QRegion(m_window.rect()).subtracted(ClientRect()));
    painter.drawImage(0, 0, m_frame);
    painter.restore();
}

void CMenuWindowSkin::PaintBackground(QPainter& painter) const {
    const QRect client = ClientRect();
    const int cw = client.width();
    const int ch = client.height();
    if (cw <= 0 || ch <= 0) return;
    // The picture is composed in client coordinates, starting at 0, and moved into place by the
    // final draw.
    QImage picture(cw, ch, QImage::Format_RGB32);
    picture.fill(kFillColour);
    const QImage& background = m_skin.Background();
    if (!background.isNull()) {
        const QMargins& edge = m_settings.frameWidths;
        const QMargins& inset = m_settings.backgroundInsets;
        const int bw = background.width();
        const int bh = background.height();
        // The bitmap's inside: without its frame band and the extra top margin.
        const int sx = edge.left();
        const int sy = edge.top() + m_settings.topMargin;
        // What is left to stretch once frame and insets are taken off. A bitmap 80 wide with a
        // frame of 3 and insets of 26 and 6 gives 80 - 3 - 3 - 26 - 6 = 42; the right column then
        // starts at 80 - 3 - 6 = 71, just where the middle ends (3 + 26 + 42).
        const int sw = bw - edge.left() - edge.right() - inset.left() - inset.right();
        const int sh =
            bh - edge.top() - edge.bottom() - m_settings.topMargin - inset.top() - inset.bottom();
        const int rightX = bw - edge.right() - inset.right();
        const int bottomY = bh - edge.bottom() - inset.bottom();
        const int middleWidth = cw - inset.left() - inset.right();
        const int middleHeight = ch - inset.top() - inset.bottom();

        QPainter canvas(&picture);
        // The middle stretches both ways, the side columns in height and the top and bottom rows
        // in width. A client area smaller than its insets makes these sizes negative, and Stretch
        // skips them.
        Stretch(canvas, QRect(inset.left(), inset.top(), middleWidth, middleHeight), background,
                QRect(sx + inset.left(), sy + inset.top(), sw, sh));
        Stretch(canvas, QRect(0, inset.top(), inset.left(), middleHeight), background,
                QRect(sx, sy + inset.top(), inset.left(), sh));
        Stretch(canvas, QRect(cw - inset.right(), inset.top(), inset.right(), middleHeight),
                background, QRect(rightX, sy + inset.top(), inset.right(), sh));
        Stretch(canvas, QRect(inset.left(), 0, middleWidth, inset.top()), background,
                QRect(sx + inset.left(), sy, sw, inset.top()));
        Stretch(canvas, QRect(inset.left(), ch - inset.bottom(), middleWidth, inset.bottom()),
                background, QRect(sx + inset.left(), bottomY, sw, inset.bottom()));

        const QSize topLeft(inset.left(), inset.top());
        const QSize topRight(inset.right(), inset.top());
        const QSize bottomLeft(inset.left(), inset.bottom());
        const QSize bottomRight(inset.right(), inset.bottom());
        // The corners keep their size, so the icon column stays as wide as its inset whatever the
        // menu's width.
        canvas.drawImage(QPoint(0, 0), background, QRect(QPoint(sx, sy), topLeft));
        canvas.drawImage(QPoint(cw - inset.right(), 0), background,
                         QRect(QPoint(rightX, sy), topRight));
        canvas.drawImage(QPoint(0, ch - inset.bottom()), background,
                         QRect(QPoint(sx, bottomY), bottomLeft));
        canvas.drawImage(QPoint(cw - inset.right(), ch - inset.bottom()), background,
                         QRect(QPoint(rightX, bottomY), bottomRight));
    }
    painter.drawImage(client.topLeft(), picture);
}

bool CMenuWindowSkin::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &m_window || !m_skin.IsEnabled()) return false;
    if (event->type() == QEvent::Resize) {
        // The frame comes first because BuildRegion reads its pixels and compares its size with
        // the window's.
        BuildFrameBitmap(static_cast<QResizeEvent*>(event)->size());
        BuildRegion();
    } else if (event->type() == QEvent::Paint) {
        // Under the items, which the menu paints next.
        QPainter painter(&m_window);
        // The painter is gone at the end of this block, before the menu opens its own on the same
        // window.
        PaintFrame(painter);
        PaintBackground(painter);
    }
    // The event is passed on even when handled, since the menu still has to lay out and paint its
    // items.
    return false;
}

}  // namespace ledgerhub::ui
