// The JSON batches sent to the ingestion service and their gzip form.
#include "common/analytics/AnalyticsEvent.h"
#include "common/analytics/GzipCompression.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <limits>
#include <vector>

namespace norvale {
namespace {

// Unpacks with zlib directly, so the compressor is checked against an independent reader. Failures
// are reported through EXPECT, and the text unpacked so far is still returned.
std::string gunzip(const std::string& compressed) {
    z_stream stream{};
    // 15 is the largest window size, and adding 16 makes zlib accept only the gzip wrapper, so a
    // bare zlib stream would fail.
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    char buffer[4096];
    int result = Z_OK;
    // Each pass refills the same buffer, so 100000 bytes take 25 passes. Damaged or cut-off input
    // gives a result other than Z_OK, which ends the loop and fails the check for Z_STREAM_END.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        // avail_out is the space left over, so the difference is what this pass wrote; the last of
        // those 25 passes adds 1696 bytes.
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    EXPECT_EQ(result, Z_STREAM_END);
    return out;
}

TEST(AnalyticsEvent, BatchKeepsEveryValueWithItsJsonType) {
    std::vector<AnalyticsEvent> events{
        {"translation_completed",
         {{"has_byok_service", true},
          {"result_count", std::int64_t{3}},
          {"ratio", 2.5},
          {"mode", std::string("3")},
          {"path", std::string("a/b")}}},
        {"app_launched", {}},
    };
    std::string body = encodeAnalyticsBatch(events);
    // Parsing turns "\/" back into "/", so the escaped slash can be seen only in the raw text.
    EXPECT_NE(body.find(R"("a\/b")"), std::string::npos) << body;

    nlohmann::json batch = nlohmann::json::parse(body);
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0]["event"], "translation_completed");
    const nlohmann::json& properties = batch[0]["properties"];
    EXPECT_TRUE(properties["has_byok_service"].is_boolean());
    EXPECT_TRUE(properties["result_count"].is_number_integer());
    EXPECT_EQ(properties["result_count"], 3);
    EXPECT_TRUE(properties["ratio"].is_number_float());
    EXPECT_EQ(properties["ratio"], 2.5);
    EXPECT_EQ(properties["mode"], "3");
    EXPECT_EQ(properties["path"], "a/b");
    // An event without properties still carries an empty object, not null or a missing key.
    EXPECT_EQ(batch[1], (nlohmann::json{{"event", "app_launched"}, {"properties", nlohmann::json::object()}}));
}

// JSON has no form for NaN or infinity. The property is dropped, and its event and the finite
// values beside it stay.
TEST(AnalyticsEvent, NonFiniteNumbersAreLeftOutRatherThanWrittenAsNull) {
    std::vector<AnalyticsEvent> events{{"app_launched",
                                        {{"nan", std::numeric_limits<double>::quiet_NaN()},
                                         {"infinity", std::numeric_limits<double>::infinity()},
                                         {"kept", 1.5}}}};
    nlohmann::json batch = nlohmann::json::parse(encodeAnalyticsBatch(events));
    EXPECT_EQ(batch[0]["properties"], (nlohmann::json{{"kept", 1.5}}));
}

TEST(GzipCompression, RoundTripsThroughZlib) {
    // Empty text must also give a complete gzip stream, and the long run needs more than one
    // output buffer to unpack.
    for (std::string text : {std::string(), std::string("[{\"event\":\"app_launched\"}]"), std::string(100000, 'x')}) {
        std::optional<std::string> compressed = gzipCompressed(text);
        ASSERT_TRUE(compressed);
        ASSERT_GE(compressed->size(), 2u);
        EXPECT_EQ(static_cast<unsigned char>((*compressed)[0]), 0x1f); // gzip magic
        EXPECT_EQ(static_cast<unsigned char>((*compressed)[1]), 0x8b);
        EXPECT_EQ(gunzip(*compressed), text);
    }
}

} // namespace
} // namespace norvale
