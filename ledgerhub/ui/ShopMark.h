#pragma once
// The product mark, an orange tile with a white storefront: painted into the console's title
// bar and the about dialog by the skin painter, and made into the program's window and tray
// icon. User-interface thread only (or the painter's one thread).

#include <QIcon>
#include <QRectF>

class QPainter;

namespace ledgerhub::ui {

// The sizes the icon carries: what notification areas and task bars ask for.
inline constexpr int SHOP_ICON_SIZES[] = {16, 22, 24, 32, 48, 64};

// Paints the mark filling the square tile.
void PaintShopMark(QPainter& painter, const QRectF& tile);

// The mark at every size of SHOP_ICON_SIZES, on a transparent ground.
QIcon ShopIcon();

}  // namespace ledgerhub::ui
