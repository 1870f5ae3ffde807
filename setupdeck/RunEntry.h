#pragma once
// What running one Config.lst entry means: the word "exit" ends the launcher, a text file or a
// web page opens in the desktop's viewer, anything else is a program below the launcher's folder
// with its arguments.

#include "setupdeck/Starter.h"

#include <QString>

namespace setupdeck {

enum class RunOutcome { Continue, Exit };

// The desktop's opener, which stands for the text viewer and the web browser.
inline constexpr const char* RUN_DOCUMENT_OPENER = "xdg-open";

// folder: the launcher's own folder, ending in '/'. Backslashes in the entry's path are path
// separators, since these files are often written on Windows. Failure to start is silent.
RunOutcome RunEntry(const QString& folder, const QString& entry, CStarter& starter);

}  // namespace setupdeck
