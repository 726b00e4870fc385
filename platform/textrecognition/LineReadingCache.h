// The readings of the last line images read, so that a line whose pixels did not change between two
// recognitions (a paragraph read again because a neighbour changed) is not read a second time.
#pragma once

#include "common/PixelImage.h"
#include "platform/textrecognition/TextLineRecognition.h"

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace norvale {

// Keyed by the exact line image (size, format and every byte of its rows) and the models it was read
// with; holds at most `capacity` readings and forgets the least recently used first. Safe to use from
// any thread.
class LineReadingCache {
public:
    explicit LineReadingCache(std::size_t capacity);

    // The one every recognition of this process shares.
    static LineReadingCache& shared();

    std::optional<LineReading> find(const PixelImage& line, const std::string& models);
    void store(const PixelImage& line, const std::string& models, const LineReading& reading);

    // How many finds were answered and how many were not, since the start.
    std::size_t hits() const;
    std::size_t misses() const;

private:
    struct Entry {
        std::string key;
        LineReading reading;
    };
    static std::string keyOf(const PixelImage& line, const std::string& models);

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::list<Entry> entries_; // most recently used first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
    std::size_t hits_ = 0;
    std::size_t misses_ = 0;
};

} // namespace norvale
