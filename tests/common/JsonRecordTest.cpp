// The strict record codec: exact forms, absent versus null, declared order, non-finite refusal.
#include "common/JsonRecord.h"

#include <gtest/gtest.h>

#include <limits>

namespace norvale {
namespace {

// Checks the JSON codec on two small records. Each record describes itself through jsonFields, a
// tuple that pairs a JSON name with a member pointer, and the codec takes the names and the output
// order from there. Optional members may be missing or null, while a plain one such as name has to
// be present in its exact type. Decoding reports a failure by an empty result and an error text;
// encoding a number that JSON can't hold throws.
struct Inner {
    std::string label;
    static constexpr auto jsonFields() { return std::tuple{Field{"label", &Inner::label}}; }
};

// Tests build this record by position, so moving a member changes what their initialisers mean,
// while the encoded order follows the tuple in jsonFields.
struct Sample {
    std::string name;
    std::optional<std::int32_t> count;
    std::optional<double> ratio;
    std::optional<std::vector<Inner>> items;
    bool flag = false;
    static constexpr auto jsonFields() {
        return std::tuple{Field{"name", &Sample::name}, Field{"count", &Sample::count}, Field{"ratio", &Sample::ratio},
                          Field{"items", &Sample::items}, Field{"flag", &Sample::flag}};
    }
};

TEST(JsonRecord, DecodesOnlyTheDeclaredFormOfEachField) {
    struct Case {
        const char* json;
        bool decodes;
    };
    // Both ends of the 32-bit range decode and 2147483648, one past the end, does not. ratio
    // accepts the whole number 3, but count refuses 12.5. The empty object in items lacks its
    // label, and that one bad item fails the whole record.
    const Case cases[] = {
        {R"({"name":"a","flag":true})", true},
        {R"({"name":"a","flag":true,"count":2147483647})", true},
        {R"({"name":"a","flag":true,"count":-2147483648})", true},
        {R"({"name":"a","flag":true,"count":2147483648})", false},
        {R"({"name":"a","flag":true,"count":12.5})", false},
        {R"({"name":"a","flag":true,"count":"12"})", false},
        {R"({"name":"a","flag":1})", false},
        {R"({"name":5,"flag":true})", false},
        {R"({"flag":true})", false},
        {R"({"name":null,"flag":true})", false},
        {R"({"name":"a","flag":true,"count":null,"ratio":null,"items":null})", true},
        {R"({"name":"a","flag":true,"ratio":3})", true},
        {R"({"name":"a","flag":true,"items":[{"label":"x"},{}]})", false},
        {R"({"name":"a","flag":true,"unknown":{"deep":[1,2]}})", true},
        {R"([])", false},
        {R"()", false},
        {R"({"name":"a","flag":true)", false},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that each case starts with an empty text; a message left
        // from an earlier case would satisfy the check below.
        std::string error;
        auto value = decodeJson<Sample>(c.json, error);
        EXPECT_EQ(value.has_value(), c.decodes) << c.json << " -> " << error;
        if (!c.decodes) {
            EXPECT_FALSE(error.empty()) << c.json;
        }
    }
}

TEST(JsonRecord, NullAndMissingBothMeanAbsent) {
    std::string error;
    auto withNull = decodeJson<Sample>(R"({"name":"a","flag":false,"count":null})", error);
    auto missing = decodeJson<Sample>(R"({"name":"a","flag":false})", error);
    // Both results are dereferenced next, so the test has to stop here if either failed to decode.
    ASSERT_TRUE(withNull && missing);
    EXPECT_FALSE(withNull->count.has_value());
    EXPECT_FALSE(missing->count.has_value());
}

TEST(JsonRecord, EncodesInDeclaredOrderLeavingAbsentFieldsOut) {
    // ratio is absent and must leave no trace in the output, not even a null.
    Sample sample{"a/b", 3, std::nullopt, std::vector<Inner>{{"é"}}, true};
    EXPECT_EQ(encodeJson(sample), R"({"name":"a/b","count":3,"items":[{"label":"é"}],"flag":true})");
}

TEST(JsonRecord, NonFiniteNumbersFailTheWholeRecord) {
    // JSON has no form for these values. Encoding must throw even though ratio is optional,
    // instead of leaving the field out.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        Sample sample{"a", std::nullopt, bad, std::nullopt, false};
        EXPECT_THROW(encodeJson(sample), JsonEncodingError);
    }
}

TEST(JsonRecord, ServiceBodiesEscapeSlashesAndStandardOutputDoesNot) {
    Json body = {{"url", "https://example.test/a"}};
    EXPECT_EQ(dumpJson(body), R"({"url":"https://example.test/a"})");
    // Only this form writes the slash as \/. A JSON parser reads the same string from both.
    EXPECT_EQ(dumpJsonEscapingSlashes(body), R"({"url":"https:\/\/example.test\/a"})");
}

TEST(JsonRecord, InvalidUTF8InOutputIsReplacedNotFatal) {
    // The literal is split because a hex escape takes in all hex digits that follow, and b is one.
    // The invalid byte becomes U+FFFD, which is EF BF BD in UTF-8.
    Json body = {{"text", std::string("a\xff" "b")}};
    EXPECT_EQ(dumpJson(body), "{\"text\":\"a\xEF\xBF\xBD" "b\"}");
}

} // namespace
} // namespace norvale
