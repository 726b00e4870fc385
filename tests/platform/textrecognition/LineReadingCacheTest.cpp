/*
 * Stores made-up readings under keys built from small grey images and model names, then looks them
 * up again to pin down what counts as the same line. The images follow from a seed, so a test can
 * rebuild an equal image instead of keeping the first one. Lookups matter beyond their answer:
 * they add to the hit and miss counts and renew an entry's place in the order of eviction. The
 * tests therefore depend on the order of their finds and stores. The last one shares a cache
 * between threads and checks both the texts and the counts.
 */
#include "platform/textrecognition/LineReadingCache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace norvale {
namespace {

// A grey line image whose bytes follow from `seed`, with `padding` unused bytes at the end of each row.
PixelImage lineImage(int seed, int width = 40, int height = 12, std::size_t padding = 0) {
    PixelImage image;
    image.width = width;
    image.height = height;
    image.format = PixelImage::Format::grey8;
    // Padding lengthens the stride without touching the pixels, so images with different padding
    // have different byte buffers but the same picture.
    image.bytesPerRow = static_cast<std::size_t>(width) + padding;
    image.bytes.assign(image.bytesPerRow * static_cast<std::size_t>(height), 0xEE);
    // Seeds below 251 give different values at every pixel, so two such seeds never make the same
    // image.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.row(y)[x] = static_cast<std::uint8_t>((x * 7 + y * 13 + seed) % 251);
    return image;
}

std::string key(const PixelImage& image, const std::string& models) {
    return LineReadingCache::keyOf(image, models);
}

LineReading reading(const std::string& text) {
    // A single character entry spans the whole text, which is enough to see that boxes and
    // confidence come back with it.
    return {text, 0.9f, {{0, text.size(), {1, 2, 3, 4}}}};
}

TEST(LineReadingCacheTest, GivesTheReadingOfTheSameLineImageAndModelsOnly) {
    LineReadingCache cache(8);
    cache.store(key(lineImage(1), "eng+chi_sim"), reading("Harbor boats"));

    std::optional<LineReading> same = cache.find(key(lineImage(1), "eng+chi_sim"));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->text, "Harbor boats");
    EXPECT_FLOAT_EQ(same->confidence, 0.9f);
    ASSERT_EQ(same->characters.size(), 1u);
    EXPECT_EQ(same->characters[0].box, (Rect{1, 2, 3, 4}));
    EXPECT_TRUE(cache.find(key(lineImage(1, 40, 12, 5), "eng+chi_sim"))) << "row padding is no part of the image";

    PixelImage onePixel = lineImage(1);
    // Flipping the lowest bit changes the pixel by one level, the smallest difference a key has to
    // notice.
    onePixel.row(6)[20] ^= 1;
    struct Case {
        const char* name;
        PixelImage image;
        std::string models;
    };
    // The 20 × 24 image has 480 pixels, just as the 40 × 12 one does, so the number of pixels
    // cannot tell them apart.
    for (const Case& c :
         {Case{"one pixel differs", onePixel, "eng+chi_sim"}, Case{"other models", lineImage(1), "jpn+eng"},
          Case{"same bytes, other shape", lineImage(1, 20, 24), "eng+chi_sim"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(cache.find(key(c.image, c.models)));
    }
    // The two hits are the plain and the padded image, the three misses the cases above. The
    // lookup of the malformed image comes later and is not in these counts.
    EXPECT_EQ(cache.hits(), 2u);
    EXPECT_EQ(cache.misses(), 3u);

    const PixelImage malformed; // no pixels: never cached
    cache.store(key(malformed, "eng+chi_sim"), reading("junk"));
    EXPECT_FALSE(cache.find(key(malformed, "eng+chi_sim")));
}

TEST(LineReadingCacheTest, ForgetsTheLeastRecentlyUsedReadingWhenFull) {
    LineReadingCache cache(2);
    cache.store(key(lineImage(1), "eng"), reading("one"));
    cache.store(key(lineImage(2), "eng"), reading("two"));
    // This lookup is what saves "one": without it, "one" would be the oldest entry and the third
    // store would push it out instead of "two".
    ASSERT_TRUE(cache.find(key(lineImage(1), "eng"))); // "one" is now the most recently used
    cache.store(key(lineImage(3), "eng"), reading("three"));

    EXPECT_TRUE(cache.find(key(lineImage(1), "eng")));
    EXPECT_FALSE(cache.find(key(lineImage(2), "eng")));
    EXPECT_TRUE(cache.find(key(lineImage(3), "eng")));

    cache.store(key(lineImage(3), "eng"), reading("three again"));
    EXPECT_EQ(cache.find(key(lineImage(3), "eng"))->text, "three again") << "a new reading replaces the old one";
}

TEST(LineReadingCacheTest, ServesManyThreadsAtOnce) {
    LineReadingCache cache(16);
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so the tally needs no lock, and it is checked after
    // the joins.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                // 24 seeds for 16 places keep entries being evicted while other threads read.
                // Neighbouring threads are one seed apart, so they often want the same entries.
                const int seed = (t + round) % 24;
                if (std::optional<LineReading> known = cache.find(key(lineImage(seed), "eng")))
                    wrong[t] += known->text != std::to_string(seed);
                else
                    cache.store(key(lineImage(seed), "eng"), reading(std::to_string(seed)));
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
    // Every round makes exactly one lookup, whether it then stores or not, so no count may be lost
    // between threads.
    EXPECT_EQ(cache.hits() + cache.misses(), 8u * 200u);
}

} // namespace
} // namespace norvale
