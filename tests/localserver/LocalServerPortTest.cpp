// Port variables: trimmed, strictly decimal, 1024...65535, consulted in order.
#include "common/localserver/LocalServerPort.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace norvale {
namespace {

TEST(LocalServerPortTest, ParsesOnlyTrimmedDecimalsInRange) {
    struct Case {
        const char* value;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"33000", 33000}, {"+33000", 33000}, {" 40000 ", 40000}, {"\t40000\n", 40000}, {"1024", 1024},
        {"65535", 65535}, {"1023", std::nullopt},  {"65536", std::nullopt},  {"-33000", std::nullopt},
        {"33000x", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"++33000", std::nullopt},
        {"3 3000", std::nullopt}, {"99999999999999999999999", std::nullopt}, {"0x7F00", std::nullopt},
        {"３３０００", std::nullopt},
    };
    for (const Case& example : cases)
        EXPECT_EQ(parseLocalServerPort(example.value), example.expected) << '"' << example.value << '"';
}

TEST(LocalServerPortTest, TakesTheFirstVariableThatGivesAPort) {
    const std::vector<std::string> keys{"NORVALE_TEST_FIRST_PORT", "NORVALE_TEST_SECOND_PORT"};
    ::unsetenv("NORVALE_TEST_FIRST_PORT");
    ::unsetenv("NORVALE_TEST_SECOND_PORT");
    EXPECT_EQ(resolveLocalServerPort(keys, 32548), 32548);

    ::setenv("NORVALE_TEST_FIRST_PORT", "70000", 1);
    ::setenv("NORVALE_TEST_SECOND_PORT", " 40000 ", 1);
    EXPECT_EQ(resolveLocalServerPort(keys, 32548), 40000);

    ::setenv("NORVALE_TEST_FIRST_PORT", "33000", 1);
    EXPECT_EQ(resolveLocalServerPort(keys, 32548), 33000);

    ::setenv("NORVALE_TEST_FIRST_PORT", "", 1);
    ::setenv("NORVALE_TEST_SECOND_PORT", "80", 1);
    EXPECT_EQ(resolveLocalServerPort(keys, 32548), 32548);
    ::unsetenv("NORVALE_TEST_FIRST_PORT");
    ::unsetenv("NORVALE_TEST_SECOND_PORT");
}

} // namespace
} // namespace norvale
