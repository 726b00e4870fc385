// The built-in phrase dictionary's exact, case-insensitive lookup.
#include "realtime/engines/PhraseDictionary.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

TEST(PhraseDictionaryTest, MatchesOnlyTheExactTrimmedLowerCasedKey) {
    const PhraseDictionary dictionary;
    EXPECT_EQ(dictionary.size(), 92u);
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"  Sign In\n", "登录"},
        {"Sign  In", std::nullopt},
        {"OK", "好"},
        {"OK!", std::nullopt},
        {"Search By Name...", "按名称搜索..."},
        {"search by name…", std::nullopt},
        {"login", "登录"},
        {"Log in", "登录"},
        {"BYOK", "自带 API Key"},
        {"We just crossed 10,000 users. Here is every growth lever that actually worked...",
         "我们刚刚突破 10,000 名用户。这是每个真正有效的增长杠杆……"},
        {"settings page", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(dictionary.translation(text), expected) << text;
}

} // namespace
} // namespace norvale
