/*
 * Keeps line readings in a list ordered by use, beside a hash index whose keys are views into the
 * strings held by the list's entries. A key from keyOf serves both find and store, and keyOf
 * hashes without taking the lock. One mutex guards list, index and counters together.
 */
#include "platform/textrecognition/LineReadingCache.h"

#include "common/digest/Sha256.h"

namespace norvale {
namespace {

// The lines of about two full screens of text; a reading and its key take a few hundred bytes.
constexpr std::size_t sharedCapacity = 128;

} // namespace

LineReadingCache::LineReadingCache(std::size_t capacity) : capacity_(capacity) {}

LineReadingCache& LineReadingCache::shared() {
    static LineReadingCache cache(sharedCapacity);
    return cache;
}

std::string LineReadingCache::keyOf(const PixelImage& line, const std::string& models) {
    if (!line.isValid())
        return {};
    std::string key = models;
    // The size keeps apart images with the same bytes: 8x1 and 4x2 grey pixels give equal digests.
    key += '\n' + std::to_string(line.width) + 'x' + std::to_string(line.height) + ':' +
           std::to_string(static_cast<int>(line.format)) + '\n';
    const std::size_t rowBytes = static_cast<std::size_t>(line.width) * line.bytesPerPixel();
    Sha256 digest;
    for (int y = 0; y < line.height; ++y)
        digest.update(line.row(y), rowBytes);
    const Sha256::Digest bytes = digest.finish();
    key.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return key;
}

std::optional<LineReading> LineReadingCache::find(const std::string& key) {
    // Returns before counting, so an empty key is neither hit nor miss.
    if (capacity_ == 0 || key.empty())
        return std::nullopt;
    std::lock_guard lock(mutex_);
    auto found = index_.find(key);
    if (found == index_.end()) {
        ++misses_;
        return std::nullopt;
    }
    ++hits_;
    // Splicing relinks the node without moving it, so the index's iterator and view stay valid.
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->reading;
}

void LineReadingCache::store(std::string key, const LineReading& reading) {
    if (capacity_ == 0 || key.empty())
        return;
    std::lock_guard lock(mutex_);
    if (auto found = index_.find(key); found != index_.end()) {
        found->second->reading = reading;
        entries_.splice(entries_.begin(), entries_, found->second);
        return;
    }
    entries_.push_front({std::move(key), reading});
    // The view must come from the stored entry, as `key` has been moved from.
    index_.emplace(entries_.front().key, entries_.begin());
    while (entries_.size() > capacity_) {
        // Erase from the index first: its view points into the string that pop_back destroys.
        index_.erase(entries_.back().key);
        entries_.pop_back();
    }
}

void LineReadingCache::clear() {
    std::lock_guard lock(mutex_);
    index_.clear();
    entries_.clear();
}

std::size_t LineReadingCache::hits() const {
    std::lock_guard lock(mutex_);
    return hits_;
}

std::size_t LineReadingCache::misses() const {
    std::lock_guard lock(mutex_);
    return misses_;
}

} // namespace norvale
