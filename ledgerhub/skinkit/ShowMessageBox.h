#pragma once
// The console's modal message box. Without a display (Qt's offscreen platform) nobody could
// answer it, so the title and text go to standard error and the answer is OK.
// Console thread only.

#include <memory>
#include <string_view>

#include "ledgerhub/platform/MessageBoxCodes.h"

class QMessageBox;
class QWidget;

namespace ledgerhub::skinkit {

// Style, buttons and the answer are platform::kMessageBox* codes. The buttons speak the
// product's language.
int ShowMessageBox(std::u16string_view title, std::u16string_view text, unsigned style,
                   unsigned buttons, QWidget* owner = nullptr);

// The box ShowMessageBox runs, not yet shown.
std::unique_ptr<QMessageBox> MakeMessageBox(std::u16string_view title, std::u16string_view text,
                                            unsigned style, unsigned buttons,
                                            QWidget* owner = nullptr);

// True when the program runs without a display.
bool IsHeadless();
// False where the platform keeps no window shapes or opacity (it would complain on every try).
bool SupportsWindowShapes();

}  // namespace ledgerhub::skinkit
