// The parser self-check as the host runs it: one command, one request line, one reply line.
#include "backend/prompting/ModelOutputParserVerification.h"
#include "tests/support/ProcessRunner.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

TEST(VerifyModelParserCommand, AnswersTheSingleSuccessLine) {
    testing::ProcessOptions options;
    options.arguments = {"verify_model_parser"};
    options.standardInput = "{}\n";
    testing::ProcessResult result = testing::runProcess(testing::builtProgram("NorvaleBackend"), options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "{\"text\":\"Model parser verification passed.\"}\n");
    EXPECT_EQ(result.standardError, "");
}

TEST(VerifyModelParserCommand, PassesInProcess) {
    EXPECT_NO_THROW(verifyModelOutputParser());
}

} // namespace
} // namespace norvale
