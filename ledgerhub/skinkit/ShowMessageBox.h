#pragma once
// The console's modal message box. Without a display (Qt's offscreen platform) nobody could
// answer it, so the title and text go to standard error and the answer is OK.
// Console thread only.

#include <string_view>

class QWidget;

namespace ledgerhub::skinkit {

inline constexpr unsigned kMessageBoxStyleQuestion = 0x20;
inline constexpr unsigned kMessageBoxStyleInformation = 0x40;
inline constexpr unsigned kMessageBoxStyleWarning = 0x60;
inline constexpr unsigned kMessageBoxButtonsOk = 0;
inline constexpr unsigned kMessageBoxButtonsOkCancel = 1;
inline constexpr int kMessageBoxResultOk = 1;
inline constexpr int kMessageBoxResultCancel = 2;

// Style picks the icon (0x20 question, 0x40 information, 0x60 warning); buttons 0 is OK alone,
// 1 OK and Cancel. Returns kMessageBoxResultOk or kMessageBoxResultCancel.
int ShowMessageBox(std::u16string_view title, std::u16string_view text, unsigned style,
                   unsigned buttons, QWidget* owner = nullptr);

// True when the program runs without a display.
bool IsHeadless();

}  // namespace ledgerhub::skinkit
