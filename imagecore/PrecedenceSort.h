// A stable in-place sort that stays well defined for a comparison that is not transitive.
//
// The reading-order comparisons treat boxes whose centres are close as one row, so a < b and b < c
// do not imply a < c. std::sort and std::stable_sort are undefined for such a comparison; this sort
// only ever compares elements inside the list, always ends, and returns every element once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace norvale {
namespace detail {

// Sorts [begin, end) given that [begin, sortedEnd) is already in order: each following element moves
// in front of its predecessor while it precedes it, stopping at the first one it does not precede.
template <class T, class Precedes>
void insertionSortRange(std::vector<T>& items, std::size_t begin, std::size_t sortedEnd, std::size_t end,
                        Precedes& precedes) {
    for (std::size_t i = std::max(sortedEnd, begin + 1); i < end; ++i)
        for (std::size_t j = i; j > begin && precedes(items[j], items[j - 1]); --j)
            std::swap(items[j], items[j - 1]);
}

// Between 32 and 64: the shortest run worth merging for a list of n elements.
inline std::size_t minimumRunLength(std::size_t n) {
    std::size_t remainder = 0;
    while (n >= 64) {
        remainder |= n & 1;
        n >>= 1;
    }
    return n + remainder;
}

// Merges the neighbouring ordered ranges [begin, middle) and [middle, end); on ties the left wins.
template <class T, class Precedes>
void mergeRuns(std::vector<T>& items, std::size_t begin, std::size_t middle, std::size_t end, std::vector<T>& buffer,
               Precedes& precedes) {
    buffer.assign(std::make_move_iterator(items.begin() + begin), std::make_move_iterator(items.begin() + middle));
    std::size_t left = 0, right = middle, out = begin;
    while (left < buffer.size() && right < end) {
        if (precedes(items[right], buffer[left]))
            items[out++] = std::move(items[right++]);
        else
            items[out++] = std::move(buffer[left++]);
    }
    while (left < buffer.size())
        items[out++] = std::move(buffer[left++]);
}

} // namespace detail

// Sorts `items` stably so that an element comes first when `precedes(it, other)`. Fewer than 64
// elements: insertion sort. From 64 up: merge sort over the list's natural runs, short runs extended
// by insertion sort, runs merged pairwise.
template <class T, class Precedes> void stableSortByPrecedence(std::vector<T>& items, Precedes precedes) {
    std::size_t n = items.size();
    if (n < 2)
        return;
    if (n < 64) {
        detail::insertionSortRange(items, 0, 1, n, precedes);
        return;
    }

    std::size_t minimumRun = detail::minimumRunLength(n);
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t begin = 0; begin < n;) {
        std::size_t end = begin + 1;
        if (end < n && precedes(items[end], items[end - 1])) {
            // Every element precedes its predecessor: reversed, it is in order.
            while (end < n && precedes(items[end], items[end - 1]))
                ++end;
            std::reverse(items.begin() + begin, items.begin() + end);
        } else {
            while (end < n && !precedes(items[end], items[end - 1]))
                ++end;
        }
        std::size_t forcedEnd = std::min(n, begin + minimumRun);
        if (end < forcedEnd) {
            detail::insertionSortRange(items, begin, end, forcedEnd, precedes);
            end = forcedEnd;
        }
        runs.emplace_back(begin, end);
        begin = end;
    }

    std::vector<T> buffer;
    while (runs.size() > 1) {
        std::vector<std::pair<std::size_t, std::size_t>> merged;
        for (std::size_t i = 0; i + 1 < runs.size(); i += 2) {
            detail::mergeRuns(items, runs[i].first, runs[i].second, runs[i + 1].second, buffer, precedes);
            merged.emplace_back(runs[i].first, runs[i + 1].second);
        }
        if (runs.size() % 2 == 1)
            merged.push_back(runs.back());
        runs = std::move(merged);
    }
}

} // namespace norvale
