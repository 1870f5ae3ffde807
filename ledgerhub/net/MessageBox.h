#pragma once
// The console's modal message box, as the online list asks the operator to confirm a kick. The
// shell implements it on the console's thread; its loop may go on serving the console's timers
// while the box is open.

#include <string_view>

#include "ledgerhub/platform/MessageBoxCodes.h"

namespace ledgerhub::net {

class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    // Style, buttons and answer are platform::kMessageBox* codes.
    virtual int ShowMessageBox(std::u16string_view title, std::u16string_view text, unsigned style,
                               unsigned buttons) = 0;
};

}  // namespace ledgerhub::net
