#pragma once
// The about dialog's size, key colour and picture files. Shared by the dialog and by the program
// that paints the pictures, so that the background fits the controls placed over it.

namespace ledgerhub::ui {

inline constexpr int ABOUT_WIDTH = 380;
inline constexpr int ABOUT_HEIGHT = 268;
// Pixels of this colour in the background are cut out of the dialog's shape.
inline constexpr unsigned ABOUT_KEY_RGB = 0xFF00FF;
inline constexpr int ABOUT_TITLE_LEFT = 12;
inline constexpr int ABOUT_TITLE_TOP = 8;
inline constexpr int ABOUT_TITLE_BAR_HEIGHT = 32;
inline constexpr int ABOUT_CLOSE_WIDTH = 35;
inline constexpr int ABOUT_CLOSE_HEIGHT = 24;
inline constexpr int ABOUT_OK_WIDTH = 85;
inline constexpr int ABOUT_OK_HEIGHT = 24;
// The OK button's right and bottom edges inside the client area.
inline constexpr int ABOUT_OK_RIGHT_GAP = 15;
inline constexpr int ABOUT_OK_BOTTOM_GAP = 10;
// The footer band behind the OK button.
inline constexpr int ABOUT_FOOTER_TOP = 224;

// Paths as the skin image manager takes them, below the program folder.
inline constexpr const char16_t* ABOUT_BACKGROUND_PATH = u"\\skin2\\about_bk.bmp";
inline constexpr const char16_t* ABOUT_CLOSE_NORMAL_PATH =
    u"\\Skin2\\login\\login_btn_close_normal.bmp";
inline constexpr const char16_t* ABOUT_CLOSE_OVER_PATH =
    u"\\Skin2\\login\\login_btn_close_over.bmp";
inline constexpr const char16_t* ABOUT_CLOSE_DOWN_PATH =
    u"\\Skin2\\login\\login_btn_close_down.bmp";

}  // namespace ledgerhub::ui
