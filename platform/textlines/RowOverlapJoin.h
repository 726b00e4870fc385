// Lines of one row whose boxes overlap, joined into one.
#pragma once

#include "common/Geometry.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace norvale {

// Replaces each two elements of `lines` (anything with a `box`) whose boxes overlap and share at least
// half the rows of the lower one by `join(first, other)`, `first` being the one that starts further
// left, until no two overlap so.
template <typename Line, typename Join> void joinOverlappingLinesOfARow(std::vector<Line>& lines, Join join) {
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t i = 0; i < lines.size() && !joined; ++i) {
            for (std::size_t j = i + 1; j < lines.size() && !joined; ++j) {
                const Rect& a = lines[i].box;
                const Rect& b = lines[j].box;
                const Rect common = a.intersected(b);
                if (common.isEmpty() || common.height < 0.5 * std::min(a.height, b.height))
                    continue;
                lines[i] = a.minX() <= b.minX() ? join(lines[i], lines[j]) : join(lines[j], lines[i]);
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(j));
                joined = true;
            }
        }
    }
}

} // namespace norvale
