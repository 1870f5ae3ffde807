#pragma once
// The update descriptor "RQMUpdate.xml" in the work folder: the update version this installation
// has reached. Safe to call from any thread; each call reads the file anew.

#include <string>
#include <string_view>

namespace ledgerhub::version {

inline constexpr std::string_view kUpdateDescriptorName = "RQMUpdate.xml";

// The attribute "ver" of the first "version" element inside the document element "update" of
// the descriptor in workFolder (with a trailing '/'). Empty when the file cannot be read as XML
// or the elements or the attribute are missing.
std::u16string ReadUpdateVersion(const std::string& workFolder);

}  // namespace ledgerhub::version
