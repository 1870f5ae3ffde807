/*
 * Converts text between the system code page and UTF-16, names the program folder and version,
 * opens web addresses and cuts a window to a picture's outline. The methods share no data and none
 * calls another; platform helpers and Qt do the main work.
 */
#include "ledgerhub/skinkit/PellamWTS.h"

#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/ProgramFolder.h"
#include "ledgerhub/platform/Text.h"

#include <QBitmap>
#include <QDesktopServices>
#include <QImage>
#include <QRegion>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cstring>

namespace ledgerhub::skinkit {

namespace {

// The most bytes callers' 256-byte areas take besides the terminator.
constexpr std::size_t kMaxAnsiBytes = CPellamWTS::kAnsiBufferBytes - 1;

}  // namespace

std::u16string CPellamWTS::AnsiStringToUnicodeString(std::string_view text) const {
    return platform::AnsiToWide(text);
}

std::size_t CPellamWTS::UnicodeStringToAnsiString(std::u16string_view text,
                                                  std::span<char> out) const {
    // Without room for the terminator nothing is written; size() is unsigned, so 0 - 1 below would
    // wrap round.
    if (out.empty()) return 0;
    const std::size_t limit = std::min(out.size() - 1, kMaxAnsiBytes);
    std::string converted = platform::WideToAnsi(text);
    if (converted.size() > limit) {
        // Convert character by character so the cut never splits a multi-byte character.
        converted.clear();
        std::size_t at = 0;
        while (at < text.size()) {
            // A surrogate pair is one character and must be converted as a whole.
            const std::size_t units =
                platform::IsHighSurrogate(text[at]) && at + 1 < text.size() ? 2 : 1;
            const std::string bytes = platform::WideToAnsi(text.substr(at, units));
            // With 254 bytes held and a limit of 255, a two-byte character would make 256, so the
            // text ends at 254.
            if (converted.size() + bytes.size() > limit) break;
            converted += bytes;
            at += units;
        }
    }
    std::memcpy(out.data(), converted.data(), converted.size());
    out[converted.size()] = '\0';
    return converted.size();
}

std::u16string CPellamWTS::GetWorkPath(int) const {
    std::string folder = platform::ProgramFolder();
    // A lone "/" stays, or the root folder would become an empty path.
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return platform::Utf8ToWide(folder);
}

std::u16string CPellamWTS::GetAppVersionInfo() const { return u"" LEDGERHUB_VERSION; }

bool CPellamWTS::OpenUrl(std::u16string_view address) const {
    return QDesktopServices::openUrl(QUrl(QString::fromStdU16String(std::u16string(address))));
}

void CPellamWTS::ChangeWindowRgn(QWidget& window, const QImage& picture, QColor key, int) const {
    // key.rgb() carries full alpha, so the pixels must be opaque for the exact comparison to
    // match.
    const QImage opaque = picture.convertToFormat(QImage::Format_RGB32);
    const QRegion kept(QBitmap::fromImage(opaque.createMaskFromColor(key.rgb(), Qt::MaskInColor)));
    const QRegion current = window.mask();
    // An empty mask means the window has no shape yet. Otherwise the old shape is intersected, so
    // a call can take pixels away but never bring back those cut earlier.
    window.setMask(current.isEmpty() ? kept : current.intersected(kept));
}

}  // namespace ledgerhub::skinkit
