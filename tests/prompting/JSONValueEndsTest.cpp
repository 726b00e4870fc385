// The one-pass screen that tells where a JSON value starting at a position ends.
#include "backend/prompting/JSONValueEnds.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace norvale {
namespace {

struct EndCase {
    std::string text;
    std::size_t begin;
    std::optional<std::size_t> end;
};

TEST(JSONValueEnds, FindsTheEndOfTheValueAtAPosition) {
    const EndCase cases[] = {
        {R"({"a":[1,2.5e-3,true,false,null,"x"]} tail)", 0, 36},
        {R"({"a":[1,2.5e-3,true,false,null,"x"]} tail)", 5, 35},
        {R"([ { "k" : "v" } , [ ] ])", 0, 23},
        {R"({})", 0, 2},
        {R"([])", 0, 2},
        {R"(["a\"]b"])", 0, 9}, // an escaped quote does not end the string
        {R"(["a\\"])", 0, 7},   // an escaped backslash does not escape the quote
        {R"("}{")", 0, 4},
        {R"({"a" 1})", 0, std::nullopt},  // no colon
        {R"({1:2})", 0, std::nullopt},    // keys are strings
        {R"([1 2])", 0, std::nullopt},    // no comma
        {R"([1,])", 0, std::nullopt},     // a comma needs a value after it
        {R"({"a":1,})", 0, std::nullopt}, // and a key in an object
        {R"([1})", 0, std::nullopt},      // the wrong closer
        {R"([[[[)", 0, std::nullopt},     // never closes
        {R"(["open)", 0, std::nullopt},
        {R"([tru])", 0, std::nullopt},
        {R"(x)", 0, std::nullopt},
        {R"([1])", 3, std::nullopt}, // past the end
    };
    for (const EndCase& c : cases) {
        JSONValueEnds ends(c.text);
        EXPECT_EQ(ends.valueEnd(c.begin), c.end) << c.text << " at " << c.begin;
    }
}

TEST(JSONValueEnds, AgreesWithAStrictParserOnEveryBracket) {
    // Brackets inside strings, escapes and unbalanced pieces, asked about in the worst order (from the
    // last position back) so that remembered values of inner positions are reused.
    const std::string texts[] = {
        R"(say "[" then ["甲", {"t":"]"}] and {"a":{"b":[1,{"c":"\"}"}]}} end ]})",
        R"([[["x"]],[{"y":[]}]] [[[ {"z": [1, 2, {"w": "{[" } ] } ]]])",
        R"({"a":"\\"} {"b":"\\\"}"} [{"c":"["},"]"])",
    };
    for (const std::string& text : texts) {
        JSONValueEnds ends(text);
        for (std::size_t index = text.size(); index-- > 0;) {
            if (text[index] != '{' && text[index] != '[')
                continue;
            std::optional<std::size_t> end = ends.valueEnd(index);
            for (std::size_t stop = index + 1; stop <= text.size(); ++stop) {
                std::string_view span = std::string_view(text).substr(index, stop - index);
                bool parses = !nlohmann::json::parse(span.begin(), span.end(), nullptr, false).is_discarded();
                if (parses && span.back() != ' ') {
                    EXPECT_EQ(end, stop) << text << " at " << index;
                }
            }
        }
    }
}

TEST(JSONValueEnds, HandlesNestingFarDeeperThanTheStackAllows) {
    std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    JSONValueEnds ends(deep);
    EXPECT_EQ(ends.valueEnd(0), deep.size());
    EXPECT_EQ(ends.valueEnd(1), deep.size() - 1);
    std::string open(1'000'000, '[');
    JSONValueEnds unclosed(open);
    for (std::size_t index = 0; index < open.size(); index += 1000)
        EXPECT_EQ(unclosed.valueEnd(index), std::nullopt);
}

} // namespace
} // namespace norvale
