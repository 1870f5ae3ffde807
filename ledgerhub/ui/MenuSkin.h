#pragma once
// The skinned popup menus: one process-wide object that, while it is enabled around a tracked
// menu, has the menu and its submenus measured and drawn with the skin's bitmaps and font and
// gives every menu window its skinned frame (CMenuWindowSkin). Created on first use, after the
// application object, and never destroyed. User-interface thread only.

#include <QIcon>
#include <QImage>
#include <QString>

#include <map>
#include <memory>

#include "ledgerhub/ui/MenuSkinSettings.h"

class QMenu;
class QPainter;
class QPixmap;
class QWidget;

namespace ledgerhub::ui {

class CMenuStyle;
class CMenuWindowSkin;

// One menu item as the skin measures and draws it.
struct MenuItemData {
    // The label, then a tab and the shortcut when the item has one.
    QString text;
    bool separator = false;
    bool opensSubmenu = false;
    // One of a group of which only one is checked.
    bool radioCheck = false;
    QIcon itemBitmap;
};

// How an item is to be drawn.
enum MenuItemState : unsigned { ODS_SELECTED = 0x1, ODS_DISABLED = 0x4, ODS_CHECKED = 0x8 };

// A skin bitmap as painted, and a copy whose key-coloured pixels are see-through.
struct SkinBitmap {
    QImage image;
    QImage keyed;
};

class CMenuSkin {
public:
    // Units of an item's text that are measured, and that are drawn.
    static constexpr int kMeasuredTextUnits = 200;
    static constexpr int kDrawnTextUnits = 260;
    // The item width beyond the icon column and the text.
    static constexpr int kTextTrailingSpace = 11;

    static CMenuSkin& GetInstance();
    CMenuSkin(const CMenuSkin&) = delete;
    CMenuSkin& operator=(const CMenuSkin&) = delete;

    // The background, hot (highlighted item), separator and submenu-arrow pictures; a null
    // pixmap leaves that part undrawn (and items or separators 0 high).
    void SetSkinBitmaps(const QPixmap& background, const QPixmap& hot, const QPixmap& separator,
                        const QPixmap& arrow);

    // On: the menu and its submenus take the skin's look from here on. Off: menus shown later,
    // and those still open, are left to Qt again.
    void EnableSkin(bool on, QMenu* menu);
    bool IsEnabled() const { return m_enabled; }

    // The item's size: separators are as high as the separator bitmap, items as high as the hot
    // bitmap and as wide as the widest item of the menu so far.
    QSize MeasureMenuItem(const MenuItemData& item);
    void DrawMenuItem(QPainter& painter, const MenuItemData& item, const QRect& rect,
                      unsigned state) const;

    const MenuSkinSettings& Settings() const { return m_settings; }
    const QImage& Background() const { return m_background.image; }
    // The frame of a skinned menu window; null for any other window.
    CMenuWindowSkin* WindowSkin(const QWidget* window) const;

private:
    CMenuSkin();
    ~CMenuSkin();

    // A menu about to be shown: its width starts afresh.
    void PrepareMenu(QMenu* menu);
    // The menu's items and those of its submenus become the skin's to measure and draw.
    void ConvertItems(QMenu* menu);
    void AttachMenuWindow(QMenu* menu);
    void DrawItemBackground(QPainter& painter, const QRect& rect) const;
    void DrawMarks(QPainter& painter, const MenuItemData& item, const QRect& rect, unsigned state,
                   const QColor& colour) const;
    void DrawArrow(QPainter& painter, const QRect& rect, unsigned state) const;

    bool m_enabled = false;
    MenuSkinSettings m_settings;
    SkinBitmap m_background;
    SkinBitmap m_hot;
    SkinBitmap m_separator;
    SkinBitmap m_arrow;
    int m_itemWidth = 0;
    std::unique_ptr<CMenuStyle> m_style;
    // Each frame belongs to its window and goes with it.
    std::map<const QWidget*, CMenuWindowSkin*> m_windows;
};

}  // namespace ledgerhub::ui
