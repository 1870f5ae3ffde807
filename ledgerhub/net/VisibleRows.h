#pragma once
// How the online list maps onto the panel's visible rows: the scroll position counts ten units
// per row, and visible row 0 shows the client at the first scrolled-to position. The online
// list's kick and the panel's drawing both go through here, so they never disagree.

#include <algorithm>
#include <cstddef>
#include <optional>

namespace ledgerhub::net {

inline constexpr int kScrollUnitsPerRow = 10;

// Index of the first client shown, at most count.
constexpr std::size_t FirstVisibleClient(int scrollPos, std::size_t count) {
    return std::min(static_cast<std::size_t>(std::max(scrollPos, 0) / kScrollUnitsPerRow), count);
}

// The client shown in a visible row; nothing for a negative row or a row below the last client.
constexpr std::optional<std::size_t> ClientOfVisibleRow(int scrollPos, int row, std::size_t count) {
    if (row < 0) return std::nullopt;
    const std::size_t index = FirstVisibleClient(scrollPos, count) + static_cast<std::size_t>(row);
    if (index >= count) return std::nullopt;
    return index;
}

}  // namespace ledgerhub::net
