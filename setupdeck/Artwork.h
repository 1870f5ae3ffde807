#pragma once
// The launcher's pictures: their file names in the program folder, their sizes and the places of
// the three buttons. Shared by the window and by the program that paints the pictures at build
// time, so that the buttons are painted over exactly the background they cover.

#include <array>

namespace setupdeck {

inline constexpr int ARTWORK_BACKGROUND_WIDTH = 746;
inline constexpr int ARTWORK_BACKGROUND_HEIGHT = 469;
// The background lies one pixel left of the client area's edge.
inline constexpr int ARTWORK_BACKGROUND_LEFT = -1;
inline constexpr int ARTWORK_BUTTON_WIDTH = 102;
inline constexpr int ARTWORK_BUTTON_HEIGHT = 45;
inline constexpr int ARTWORK_BUTTON_TOP = 368;
inline constexpr int ARTWORK_FIRST_BUTTON_LEFT = 212;
// The button's width and a 10-pixel gap.
inline constexpr int ARTWORK_BUTTON_STEP = ARTWORK_BUTTON_WIDTH + 10;
// The window's own colour, seen in the column that the background leaves free; the background's
// frame has the same colour so that the column reads as part of it.
inline constexpr unsigned ARTWORK_FRAME_RGB = 0x0B1D31;

inline constexpr const char* ARTWORK_BACKGROUND_FILE = "imgMain.png";
inline constexpr const char* ARTWORK_ICON_FILE = "setupdeck.png";

// One button: its caption, its Config.lst entry and its three picture files.
struct ArtworkButton {
    const char* caption;
    int entry;
    const char* normalFile;
    const char* overFile;
    const char* pressFile;
};

// Left to right: Install, release notes, Exit.
inline constexpr std::array<ArtworkButton, 3> ARTWORK_BUTTONS = {{
    {"安装", 2, "imgInstall.png", "ImgInstallOver.png", "ImgInstallPress.png"},
    {"发版说明", 5, "imgInfo.png", "ImgInfoOver.png", "ImgInfoPress.png"},
    {"退出", 6, "ImgExit.png", "ImgExitOver.png", "ImgExitPress.png"},
}};

constexpr int ArtworkButtonLeft(int index) {
    return ARTWORK_FIRST_BUTTON_LEFT + index * ARTWORK_BUTTON_STEP;
}

}  // namespace setupdeck
