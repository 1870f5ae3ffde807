#pragma once
// Texts cross from the core (UTF-16 in std::u16string) to Qt here, and nowhere else.

#include <QString>

#include <string_view>

namespace ledgerhub::skinkit {

inline QString ToQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace ledgerhub::skinkit
