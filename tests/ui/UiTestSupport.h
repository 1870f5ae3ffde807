#pragma once
// What the console's painted parts need in a test: one offscreen application for the whole
// program, and looks at the pixels they paint.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

namespace ledgerhub::test {

// Starts the offscreen application once; it lives until the process ends.
void EnsureApplication();

// The program folder of the tests, where the skin is painted, with a trailing '/'.
QString TestProgramFolder();

// True when the opaque pixels of the picture's edges (its top and bottom rows, where no caption
// lies) appear unchanged in the shot at (x, y).
bool PictureDrawnAt(const QImage& shot, const QImage& picture, int x, int y);

// The pixels of a text inside the area: those that differ from what lies under it.
struct TextLook {
    int pixels = 0;
    QRect bounds;
    // The pixel that differs most from the underlay: the text's own colour where anti-aliasing
    // left a stroke whole.
    QColor strongest;
};
TextLook LookAtText(const QImage& shot, const QImage& underlay, const QRect& area);

}  // namespace ledgerhub::test
