#pragma once
// The small utilities the console's parts share: text conversions to and from the system's ANSI
// code page (GB18030), the work folder, the program's version, opening a web address, and
// window shapes cut out by a key colour. Made where needed; keeps no state. Text conversions
// are safe from any thread; the rest runs on the console's thread.

#include <QColor>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

class QImage;
class QWidget;

namespace ledgerhub::skinkit {

class CPellamWTS {
public:
    // What callers give UnicodeStringToAnsiString: room for 255 bytes and the terminator.
    static constexpr std::size_t kAnsiBufferBytes = 256;

    std::u16string AnsiStringToUnicodeString(std::string_view text) const;
    // Writes the converted text, zero-terminated, into out: at most out.size() - 1 bytes and
    // never more than 255, cut before a character that would not fit whole. Returns the bytes
    // written without the terminator.
    std::size_t UnicodeStringToAnsiString(std::u16string_view text, std::span<char> out) const;

    // Selectors 0 and 1 both stand for the program folder; without a trailing '/'.
    std::u16string GetWorkPath(int selector) const;
    // The program's own version, "major.minor.patch".
    std::u16string GetAppVersionInfo() const;
    // Opens the address in the user's browser; false when nothing could open it.
    bool OpenUrl(std::u16string_view address) const;
    // Cuts the pixels of the key colour in the window's picture out of the window's shape.
    // Mode 3 (the only one in use) compares the colour exactly.
    void ChangeWindowRgn(QWidget& window, const QImage& picture, QColor key, int mode) const;
};

}  // namespace ledgerhub::skinkit
