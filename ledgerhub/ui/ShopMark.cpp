/*
 * Draws the storefront mark from shapes scaled by the tile's width, so one routine serves every
 * icon size. ShopIcon runs it once per entry of SHOP_ICON_SIZES, each time on a fresh transparent
 * image, and gathers the results in one QIcon.
 */
#include "ledgerhub/ui/ShopMark.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

namespace ledgerhub::ui {
namespace {

QLinearGradient Orange(const QRectF& tile) {
    QLinearGradient gradient(0, tile.top(), 0, tile.bottom());
    gradient.setColorAt(0, QColor(0xFF, 0xA8, 0x4C));
    gradient.setColorAt(1, QColor(0xF0, 0x7A, 0x2A));
    return gradient;
}

// A small margin keeps the rounded corners whole where the tray draws the icon edge to edge.
constexpr double kIconInset = 1.0 / 32;

}  // namespace

void PaintShopMark(QPainter& painter, const QRectF& tile) {
    const double s = tile.width();
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Orange(tile));
    painter.drawRoundedRect(tile, s * 0.22, s * 0.22);
    // The awning: a bar with four scallops below it.
    painter.setBrush(Qt::white);
    const QRectF awning(tile.left() + s * 0.18, tile.top() + s * 0.22, s * 0.64, s * 0.16);
    painter.drawRect(awning);
    // An eighth of the awning's width is the radius, so centres at 1, 3, 5 and 7 radii give four
    // touching circles that span the bar exactly; their upper halves merge into the white bar.
    const double scallop = awning.width() / 8;
    for (int i = 0; i < 4; ++i) {
        painter.drawEllipse(QPointF(awning.left() + scallop * (2 * i + 1), awning.bottom()),
                            scallop, scallop);
    }
    // The shop front with its door.
    painter.drawRect(QRectF(tile.left() + s * 0.24, tile.top() + s * 0.5, s * 0.52, s * 0.3));
    // The gradient again runs over the whole tile, not the door, so the door's colours match the
    // background at the same height and it looks cut out.
    painter.setBrush(Orange(tile));
    painter.drawRect(QRectF(tile.left() + s * 0.42, tile.top() + s * 0.58, s * 0.16, s * 0.22));
    painter.restore();
}

QIcon ShopIcon() {
    QIcon icon;
    for (const int size : SHOP_ICON_SIZES) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const double inset = size * kIconInset;
        PaintShopMark(painter, QRectF(inset, inset, size - 2 * inset, size - 2 * inset));
        // Painting must be finished before the image is converted to a pixmap.
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace ledgerhub::ui
