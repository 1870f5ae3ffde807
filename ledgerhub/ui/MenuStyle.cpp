/*
 * Translates Qt's menu item options into the skin's terms and sends the work to CMenuSkin or to
 * the base style. Each override asks the skin whether it is enabled at the moment of the call, so
 * switching the skin takes effect at the next measuring or painting. Measuring and drawing both go
 * through ItemDataOf, so they work from the same text, icon and item kind.
 */
#include "ledgerhub/ui/MenuStyle.h"

#include <QStyleOptionMenuItem>

#include <algorithm>

#include "ledgerhub/ui/MenuSkin.h"

namespace ledgerhub::ui {
namespace {

MenuItemData ItemDataOf(const QStyleOptionMenuItem& option) {
    MenuItemData item;
    item.text = option.text;
    item.separator = option.menuItemType == QStyleOptionMenuItem::Separator;
    item.opensSubmenu = option.menuItemType == QStyleOptionMenuItem::SubMenu;
    item.radioCheck = option.checkType == QStyleOptionMenuItem::Exclusive;
    item.itemBitmap = option.icon;
    return item;
}

// Qt flags an item that is enabled, the skin one that is disabled, so that test is inverted. The
// checked flag counts for checkable items alone.
unsigned StateOf(const QStyleOptionMenuItem& option) {
    unsigned state = 0;
    if (option.state.testFlag(QStyle::State_Selected)) state |= ODS_SELECTED;
    if (!option.state.testFlag(QStyle::State_Enabled)) state |= ODS_DISABLED;
    if (option.checkType != QStyleOptionMenuItem::NotCheckable && option.checked)
        state |= ODS_CHECKED;
    return state;
}

}  // namespace

void CMenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    // The cast gives null for options of other kinds, so controls that are not menu items fall
    // through to the base style.
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (!m_skin.IsEnabled() || item == nullptr) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    if (element == CE_MenuItem) {
        m_skin.DrawMenuItem(*painter, ItemDataOf(*item), item->rect, StateOf(*item));
        return;
    }
    // The window's frame has painted what lies around the items.
    if (element == CE_MenuEmptyArea) return;
    QProxyStyle::drawControl(element, option, painter, widget);
}

void CMenuStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
    // The window's event filter has already painted border and background; a panel drawn now would
    // cover them.
    if (m_skin.IsEnabled() && (element == PE_PanelMenu || element == PE_FrameMenu)) return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QSize CMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                   const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (!m_skin.IsEnabled() || item == nullptr || type != CT_MenuItem)
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    // The size Qt proposes is ignored.
    QSize measured = m_skin.MeasureMenuItem(ItemDataOf(*item));
    // Qt leaves out items of no width; every item of a column is as wide as the widest anyway.
    measured.setWidth(std::max(measured.width(), 1));
    return measured;
}

// Any width reported here would be added to the contents margins and push the items in twice.
int CMenuStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                            const QWidget* widget) const {
    // The frame is the window's contents margins.
    if (m_skin.IsEnabled() &&
        (metric == PM_MenuPanelWidth || metric == PM_MenuHMargin || metric == PM_MenuVMargin))
        return 0;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

// A non-zero mask hint would let QMenu replace the shape set by BuildRegion.
int CMenuStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* returnData) const {
    // The window's frame gives the shape; menus neither fade in nor out.
    if (m_skin.IsEnabled() && (hint == SH_Menu_Mask || hint == SH_Menu_FadeOutOnHide)) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

}  // namespace ledgerhub::ui
