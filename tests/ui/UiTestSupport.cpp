/*
 * Shared helpers for the UI tests: they start Qt without a display, and find skin pictures and
 * text in a grabbed window by comparing pixels.
 */
#include "UiTestSupport.h"

#include <QApplication>

#include <cstdlib>

#include "ledgerhub/platform/ProgramFolder.h"

namespace ledgerhub::test {

void EnsureApplication() {
    if (QApplication::instance() != nullptr) return;
    // Must be set before the application is constructed, because Qt chooses its platform plugin
    // there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps referring to argc and argv, so they are static and last as long as it
    // does.
    static int argc = 1;
    static char name[] = "ledgerhub_ui_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's objects must outlive every test, and the process ends with them.
    new QApplication(argc, argv);
}

QString TestProgramFolder() { return QString::fromStdString(platform::ProgramFolder()); }

// Captions are centred on their buttons, so a picture's top and bottom rows stay unpainted over.
constexpr int kEdgeRows = 3;

bool PictureDrawnAt(const QImage& shot, const QImage& picture, int x, int y) {
    if (picture.isNull()) return false;
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < source.height(); ++row) {
        // Only the first and last three rows are compared: of 22 rows, 0 to 2 and 19 to 21.
        if (row >= kEdgeRows && row < source.height() - kEdgeRows) continue;
        for (int column = 0; column < source.width(); ++column) {
            const QRgb pixel = source.pixel(column, row);
            if (qAlpha(pixel) != 255 || !shot.rect().contains(x + column, y + row)) continue;
            if ((shot.pixel(x + column, y + row) & 0xFFFFFF) != (pixel & 0xFFFFFF)) return false;
        }
    }
    return true;
}

// Treats each pixel that differs from the underlay as text, so the underlay must hold everything
// else painted there. Without a difference, pixels stays 0.
TextLook LookAtText(const QImage& shot, const QImage& underlay, const QRect& area) {
    TextLook look;
    int strongest = 0;
    const QRect inside = area & shot.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb drawn = shot.pixel(x, y);
            const QRgb under = underlay.pixel(x, y);
            const int difference = std::abs(qRed(drawn) - qRed(under)) +
                                   std::abs(qGreen(drawn) - qGreen(under)) +
                                   std::abs(qBlue(drawn) - qBlue(under));
            if (difference == 0) continue;
            ++look.pixels;
            look.bounds |= QRect(x, y, 1, 1);
            // The pixel furthest from the underlay, by the sum of its channel differences, gives
            // the colour; on a tie the first one stays.
            if (difference > strongest) {
                strongest = difference;
                look.strongest = QColor(drawn);
            }
        }
    }
    return look;
}

}  // namespace ledgerhub::test
