#pragma once
// The look of the skinned popup menus: slicing of the skin bitmaps, key and text colours, the
// frame of a menu window and its opacity. Plain data, copied into every menu window's frame.

#include <QColor>
#include <QMargins>

namespace ledgerhub::ui {

struct MenuSkinSettings {
    // Width of the left and right caps when the hot and separator bitmaps are sliced.
    int capWidth = 5;
    // Pixels of this colour in a skin bitmap are see-through.
    QColor keyColour{255, 0, 255};
    QColor normalTextColour{0, 0, 0};
    QColor highlightedTextColour{0, 0, 0};
    QColor disabledTextColour{128, 128, 128};
    // The frame of a menu window: left, top, right, bottom.
    QMargins frameWidths{3, 3, 3, 3};
    QMargins cornerSizes{6, 6, 6, 6};
    // Insets into the background bitmap; the left one is the icon column.
    QMargins backgroundInsets{26, 6, 6, 6};
    int topMargin = 0;
    // 255 is opaque.
    int opacity = 255;
};

}  // namespace ledgerhub::ui
