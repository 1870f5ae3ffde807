#pragma once
// The codes of a modal message box, as the system's callers pass and read them: a style picks
// the icon, a button set the buttons, and the answer says which button was pressed.

namespace ledgerhub::platform {

inline constexpr unsigned kMessageBoxStyleQuestion = 0x20;
inline constexpr unsigned kMessageBoxStyleInformation = 0x40;
inline constexpr unsigned kMessageBoxStyleWarning = 0x60;
inline constexpr unsigned kMessageBoxButtonsOk = 0;
inline constexpr unsigned kMessageBoxButtonsOkCancel = 1;
inline constexpr int kMessageBoxResultOk = 1;
inline constexpr int kMessageBoxResultCancel = 2;

}  // namespace ledgerhub::platform
