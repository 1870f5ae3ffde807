#pragma once
// Where everything on the monitor panel sits, and its picture files. Shared by the panel and by
// the program that paints the pictures, so that the artwork lines up with what is drawn over it.
// Rectangles are (left, top, right, bottom) in client pixels, right and bottom exclusive.

#include <array>

#include "ledgerhub/net/VisibleRows.h"

namespace ledgerhub::ui {

struct PanelRect {
    int left;
    int top;
    int right;
    int bottom;
    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
};

// Where a button answers the pointer, both edges inside; the header buttons answer a pixel in
// from their pictures (and the close button a pixel past its right edge).
struct PanelHitRect {
    int left;
    int top;
    int right;
    int bottom;
    constexpr bool Contains(int x, int y) const {
        return x >= left && x <= right && y >= top && y <= bottom;
    }
};

struct PanelRgb {
    int red;
    int green;
    int blue;
};

inline constexpr int PANEL_WIDTH = 640;
inline constexpr int PANEL_HEIGHT = 443;

inline constexpr PanelRgb PANEL_FILL_RGB{71, 71, 73};
inline constexpr PanelRgb PANEL_TITLE_RGB{164, 164, 164};
inline constexpr PanelRgb PANEL_TEXT_RGB{98, 98, 98};
inline constexpr PanelRgb PANEL_CAPTION_RGB{255, 255, 255};

// The header.
inline constexpr PanelRect PANEL_TITLE_RECT{16, 0, 200, 24};
inline constexpr int PANEL_TITLE_BAR_HEIGHT = 24;
inline constexpr int PANEL_CLOSE_LEFT = 599;
inline constexpr int PANEL_CLOSE_TOP = 0;
inline constexpr PanelRect PANEL_IP_LABEL_RECT{20, 88, 75, 115};
inline constexpr PanelRect PANEL_NAME_LABEL_RECT{20, 109, 75, 137};
inline constexpr int PANEL_REDETECT_LEFT = 419;
inline constexpr int PANEL_REDETECT_TOP = 36;
inline constexpr PanelRect PANEL_REDETECT_CAPTION_RECT{430, 30, 530, 66};
inline constexpr int PANEL_COPY_LEFT = 419;
inline constexpr int PANEL_COPY_TOP = 88;
inline constexpr PanelRect PANEL_COPY_CAPTION_RECT{440, 93, 500, 105};
inline constexpr PanelHitRect PANEL_CLOSE_HIT{600, 1, 641, 23};
inline constexpr PanelHitRect PANEL_REDETECT_HIT{420, 37, 490, 59};
inline constexpr PanelHitRect PANEL_COPY_HIT{420, 89, 490, 111};
inline constexpr PanelRect PANEL_IP_RECT{80, 87, 200, 115};
inline constexpr PanelRect PANEL_NAME_RECT{80, 107, 500, 137};

// The list: column titles, then up to seven rows of 37 pixels.
inline constexpr int PANEL_COLUMN_COUNT = 5;
inline constexpr std::array<PanelRect, PANEL_COLUMN_COUNT> PANEL_COLUMN_TITLE_RECTS{{
    {25, 153, 100, 175},
    {113, 153, 188, 175},
    {238, 153, 313, 175},
    {360, 153, 435, 175},
    {491, 153, 566, 175},
}};
// Left and right of each column's row text; the text starts at the row's text top.
inline constexpr std::array<std::array<int, 2>, PANEL_COLUMN_COUNT> PANEL_COLUMN_SPANS{{
    {20, 65},
    {105, 220},
    {225, 345},
    {345, 465},
    {465, 585},
}};
inline constexpr int PANEL_VISIBLE_ROWS = 7;
inline constexpr int PANEL_ROW_HEIGHT = 37;
inline constexpr int PANEL_ROW_TEXT_TOP = 192;
// Top of the first row's highlight and kick button.
inline constexpr int PANEL_ROW_TOP = 186;
inline constexpr int PANEL_HIGHLIGHT_LEFT = 10;
inline constexpr int PANEL_KICK_LEFT = 579;
// The kick button sits this far below its row's top; its caption box is 41 x 22.
inline constexpr int PANEL_KICK_OFFSET = 3;
inline constexpr int PANEL_KICK_WIDTH = 41;
inline constexpr int PANEL_KICK_HEIGHT = 22;
// Pointers right of this are over the scroll bar, not the rows.
inline constexpr int PANEL_ROWS_RIGHT = 622;

// The scroll bar.
inline constexpr PanelRect PANEL_TRACK_RECT{630, 146, 638, 440};
inline constexpr int PANEL_THUMB_HEIGHT = 70;
// How far the thumb can be dragged: the track's height less the thumb's.
inline constexpr int PANEL_THUMB_TRAVEL = 224;
inline constexpr int PANEL_SCROLL_UNITS_PER_ROW = net::kScrollUnitsPerRow;

// Picture sizes the artwork is painted at.
inline constexpr int PANEL_CLOSE_WIDTH = 41;
inline constexpr int PANEL_CLOSE_HEIGHT = 24;
inline constexpr int PANEL_BUTTON_WIDTH = 72;
inline constexpr int PANEL_BUTTON_HEIGHT = 24;
inline constexpr int PANEL_HIGHLIGHT_WIDTH = 612;

// The panel's pictures; each button's three looks are in ButtonState order (Pressed, Hot,
// Normal).
enum PanelImage {
    PANEL_IMAGE_BACKGROUND,
    PANEL_IMAGE_CLOSE,
    PANEL_IMAGE_REDETECT = PANEL_IMAGE_CLOSE + 3,
    PANEL_IMAGE_COPY = PANEL_IMAGE_REDETECT + 3,
    PANEL_IMAGE_SELECTED = PANEL_IMAGE_COPY + 3,
    PANEL_IMAGE_KICK,
    PANEL_IMAGE_TRACK = PANEL_IMAGE_KICK + 3,
    PANEL_IMAGE_THUMB,
    PANEL_IMAGE_COUNT
};

// Files in the Skin2 folder beside the program. The re-detect files are numbered differently
// from the others: Pressed is 3, Hot 1, Normal 2.
inline constexpr std::array<const char*, PANEL_IMAGE_COUNT> PANEL_IMAGE_FILES{{
    "srvmonitor.png",
    "srvclose1.png",
    "srvclose2.png",
    "srvclose3.png",
    "srvretest3.png",
    "srvretest1.png",
    "srvretest2.png",
    "srvcopybtn1.png",
    "srvcopybtn2.png",
    "srvcopybtn3.png",
    "srvselected.png",
    "srvkickoff1.png",
    "srvkickoff2.png",
    "srvkickoff3.png",
    "scrollbarbk.png",
    "scrollbarimg.png",
}};

inline constexpr const char* PANEL_SKIN_FOLDER = "Skin2";

}  // namespace ledgerhub::ui
