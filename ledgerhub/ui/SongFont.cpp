/*
 * Builds fonts of one family by pixel height and weight, first registering a substitute for
 * systems that lack that family.
 */
#include "ledgerhub/ui/SongFont.h"

#include <QString>

namespace ledgerhub::ui {
namespace {

constexpr const char* kSongFamily = "宋体";
constexpr const char* kSongStandIn = "WenQuanYi Micro Hei";

}  // namespace

void MapSongFamily() {
    // The static's initialiser runs once, on the first call, so later calls do not register the
    // substitution again.
    static const bool mapped = [] {
        QFont::insertSubstitution(QString::fromUtf8(kSongFamily), QString::fromUtf8(kSongStandIn));
        return true;
    }();
    (void)mapped;
}

QFont SongFont(int pixelHeight, int weight) {
    MapSongFamily();
    QFont font(QString::fromUtf8(kSongFamily));
    font.setPixelSize(pixelHeight);
    // The original's weights are on the 100-900 scale, as Qt's own.
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setStyleHint(QFont::SansSerif);
    return font;
}

}  // namespace ledgerhub::ui
