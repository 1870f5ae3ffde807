#pragma once
// The Song face ("宋体") that the console's texts ask for. Linux has no face of that name, so the
// family is mapped once to the CJK face the scripts install. User-interface thread only.

#include <QFont>

namespace ledgerhub::ui {

// Maps "宋体" to the installed CJK face; later calls do nothing.
void MapSongFamily();

// "宋体" at this cell height in pixels and weight (400 normal, 700 bold).
QFont SongFont(int pixelHeight, int weight);

}  // namespace ledgerhub::ui
