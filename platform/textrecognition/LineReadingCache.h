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

namespace norvale {

// Keyed by the exact line image (size, format and a SHA-256 digest of every byte of its rows) and the
// models it was read with; holds at most `capacity` readings and forgets the least recently used
// first. Safe to use from any thread.
class LineReadingCache {
public:
    explicit LineReadingCache(std::size_t capacity);

    // The one every recognition of this process shares.
    static LineReadingCache& shared();

    // The key of a line image read with `models`: equal keys are equal images (rows without their
    // padding) and models. Empty for a malformed image, which is never cached.
    static std::string keyOf(const PixelImage& line, const std::string& models);

    std::optional<LineReading> find(const std::string& key);
    void store(std::string key, const LineReading& reading);
    // Forgets every reading (a benchmark times screens as if seen for the first time).
    void clear();

    // How many finds were answered and how many were not, since the start.
    std::size_t hits() const;
    std::size_t misses() const;

private:
    struct Entry {
        std::string key;
        LineReading reading;
    };
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::list<Entry> entries_; // most recently used first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
    std::size_t hits_ = 0;
    std::size_t misses_ = 0;
};

} // namespace norvale
