// Credential precedence: request fields, the generic key, environment variables, then key files.
#include "backend/engines/CredentialLookup.h"
#include "tests/support/ProviderKeyVariables.h"

#include "tests/support/ProcessRunner.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace norvale {
namespace {

// Every test starts with no credential variable and a fresh, empty home folder.
class CredentialLookup : public ::testing::Test {
protected:
    // The fixture's members are built before this runs, so HOME already points at the temporary
    // folder. Variables inherited from the developer's shell would otherwise win over the key
    // files and change results.
    void SetUp() override {
        for (const char* name : testing::providerKeyVariables)
            ::unsetenv(name);
    }
    // Clears again so that variables set by the last test do not reach other suites in the same
    // process.
    void TearDown() override { SetUp(); }

    // Creates missing folders and replaces any earlier content, so a test can call it again to
    // change a key. The temporary stream is closed at the end of its statement, so the file is
    // complete before the next lookup. Binary mode keeps line ends and invalid bytes as given.
    void writeKeyFile(const std::string& folder, const std::string& name, const std::string& content) {
        std::filesystem::path directory = std::filesystem::path(home_.path()) / folder;
        std::filesystem::create_directories(directory);
        std::ofstream(directory / name, std::ios::binary) << content;
    }

    // Both folders are relative to the home folder, and this one is searched before supportFolder.
    static constexpr const char* dotFolder = ".norvale";
    static constexpr const char* supportFolder = ".local/share/Norvale";

private:
    // Must stay declared before homeVariable_, whose initializer reads its path. Members are
    // destroyed in reverse order, so the folder outlives the variable that points to it.
    testing::TemporaryDirectory home_;
    testing::ScopedEnvironment homeVariable_{"HOME", home_.path()};
};

TEST_F(CredentialLookup, TheProviderFieldWinsThenTheGenericKeyBlankValuesSkipped) {
    BackendRequest request;
    request.deeplApiKey = "   ";
    request.apiKey = "  generic \n";
    ::setenv("DEEPL_API_KEY", "from-environment", 1);
    // The blank DeepL field counts as absent, and the trimmed generic key beats the environment
    // variable.
    EXPECT_EQ(resolveDeepLAPIKey(request), "generic");
    request.deeplApiKey = " specific ";
    EXPECT_EQ(resolveDeepLAPIKey(request), "specific");
}

// Youdao needs an ID and a secret, and one shared key cannot supply both.
TEST_F(CredentialLookup, TheGenericKeyServesEveryKeyProviderButNeverYoudao) {
    BackendRequest request;
    request.apiKey = "shared";
    EXPECT_EQ(resolveSiliconFlowAPIKey(request), "shared");
    EXPECT_EQ(resolveDeepLAPIKey(request), "shared");
    EXPECT_EQ(resolveOpenAIAPIKey(request), "shared");
    EXPECT_EQ(resolveClaudeAPIKey(request), "shared");
    EXPECT_EQ(resolveOpenRouterAPIKey(request), "shared");
    EXPECT_FALSE(resolveYoudaoCredentials(request));
}

TEST_F(CredentialLookup, EnvironmentVariablesAreTriedInOrderSkippingEmptyOnes) {
    struct Case {
        // A plain function pointer, so one loop can drive all the lookups; they must keep the same
        // signature.
        std::optional<std::string> (*lookup)(const BackendRequest&);
        std::vector<const char*> variables;
    };
    const Case cases[] = {
        {resolveSiliconFlowAPIKey, {"SILICONFLOW_API_KEY", "NORVALE_SILICONFLOW_API_KEY"}},
        {resolveDeepLAPIKey, {"DEEPL_API_KEY", "NORVALE_DEEPL_API_KEY"}},
        {resolveOpenAIAPIKey,
         {"OPENAI_API_KEY", "NORVALE_OPENAI_API_KEY", "OPENAPI_API_KEY", "NORVALE_OPENAPI_API_KEY"}},
        {resolveClaudeAPIKey, {"ANTHROPIC_API_KEY", "CLAUDE_API_KEY", "NORVALE_CLAUDE_API_KEY"}},
        {resolveOpenRouterAPIKey, {"OPENROUTER_API_KEY", "NORVALE_OPENROUTER_API_KEY"}},
    };
    BackendRequest request;
    for (const auto& testCase : cases) {
        // Without request fields, variables or files the result is no value, not an error.
        EXPECT_EQ(testCase.lookup(request), std::nullopt);
        // Set every variable, the earlier ones blank, and check the later ones win in turn.
        for (std::size_t winner = testCase.variables.size(); winner-- > 0;) {
            // Each variable holds its own name as its value, so the result tells which one was
            // used. With Claude's three names the first round blanks two and expects
            // NORVALE_CLAUDE_API_KEY, the next blanks one and expects CLAUDE_API_KEY, and the last
            // blanks none and expects ANTHROPIC_API_KEY. The later variables stay set, so each
            // round also proves that an earlier name beats them.
            for (std::size_t index = 0; index < testCase.variables.size(); ++index)
                ::setenv(testCase.variables[index], index < winner ? " " : testCase.variables[index], 1);
            EXPECT_EQ(testCase.lookup(request), std::string(testCase.variables[winner]));
        }
        for (const char* name : testCase.variables)
            ::unsetenv(name);
    }
}

// The files change step by step while the second folder's key stays in place, so each lookup shows
// whether the first folder's file was used or passed over.
TEST_F(CredentialLookup, SiliconFlowFallsBackToTheKeyFilesInFolderOrder) {
    BackendRequest request;
    writeKeyFile(supportFolder, "siliconflow_api_key", "second-folder-key");
    EXPECT_EQ(resolveSiliconFlowAPIKey(request), "second-folder-key");
    writeKeyFile(dotFolder, "siliconflow_api_key", " \n");
    // A file with only whitespace does not end the search.
    EXPECT_EQ(resolveSiliconFlowAPIKey(request), "second-folder-key");
    writeKeyFile(dotFolder, "siliconflow_api_key", "first-folder-key\n");
    EXPECT_EQ(resolveSiliconFlowAPIKey(request), "first-folder-key");
    writeKeyFile(dotFolder, "siliconflow_api_key", "\xff\xfe");
    // Bytes that are not valid UTF-8 make the file count as absent, not as a failure.
    EXPECT_EQ(resolveSiliconFlowAPIKey(request), "second-folder-key");
    ::setenv("SILICONFLOW_API_KEY", "", 1);
    ::setenv("NORVALE_SILICONFLOW_API_KEY", "environment-key", 1);
    // The environment is consulted before both folders, even though a usable file still exists.
    EXPECT_EQ(resolveSiliconFlowAPIKey(request), "environment-key");
    // Other providers have no key files.
    writeKeyFile(dotFolder, "deepl_api_key", "unused");
    EXPECT_EQ(resolveDeepLAPIKey(request), std::nullopt);
}

// The request's appId becomes appKey in the result, and both halves are trimmed.
TEST_F(CredentialLookup, YoudaoTakesARequestPairOnlyWhenBothHalvesArePresent) {
    BackendRequest request;
    request.appId = " id ";
    request.appSecret = " secret ";
    auto fromRequest = resolveYoudaoCredentials(request);
    ASSERT_TRUE(fromRequest);
    EXPECT_EQ(fromRequest->appKey, "id");
    EXPECT_EQ(fromRequest->appSecret, "secret");

    // The ID stays in the request, but without its secret it is dropped, not paired with the
    // environment's secret. The environment's own halves may come from differently named
    // variables, as the two set here do.
    request.appSecret.reset();
    ::setenv("YOUDAO_API_KEY", "env-key", 1);
    ::setenv("NORVALE_YOUDAO_API_SECRET", "env-secret", 1);
    auto fromEnvironment = resolveYoudaoCredentials(request);
    ASSERT_TRUE(fromEnvironment);
    EXPECT_EQ(fromEnvironment->appKey, "env-key");
    EXPECT_EQ(fromEnvironment->appSecret, "env-secret");
}

TEST_F(CredentialLookup, YoudaoNeverJoinsHalvesFromDifferentSources) {
    BackendRequest request;
    ::setenv("YOUDAO_APP_KEY", "env-key", 1); // no secret variable: the environment is ignored
    // A lone secret in a file must not complete the lone key in the environment, since a mixed
    // pair could belong to two different accounts.
    writeKeyFile(dotFolder, "youdao_app_secret", "file-secret");
    EXPECT_FALSE(resolveYoudaoCredentials(request));
    writeKeyFile(dotFolder, "youdao_credentials.json", R"({"appId":"json-key"})");
    EXPECT_FALSE(resolveYoudaoCredentials(request)) << "a JSON key must not join a one-value file's secret";
    // Now the one-value files hold both halves and form a pair. The incomplete JSON file and the
    // lone environment variable are still there and must not get in the way.
    writeKeyFile(dotFolder, "youdao_app_id", "file-key");
    auto fromFiles = resolveYoudaoCredentials(request);
    ASSERT_TRUE(fromFiles);
    EXPECT_EQ(fromFiles->appKey, "file-key");
    EXPECT_EQ(fromFiles->appSecret, "file-secret");
}

// The blank appKey and the null appId are passed over, so apiKey supplies the key. Unknown members
// such as "other" are ignored.
TEST_F(CredentialLookup, YoudaoReadsTheCredentialFileMembersInOrder) {
    BackendRequest request;
    writeKeyFile(dotFolder, "youdao_credentials.json",
                 R"({"appKey":" ","appId":null,"apiKey":"api-key","apiSecret":"api-secret","other":1})");
    auto fromJSON = resolveYoudaoCredentials(request);
    ASSERT_TRUE(fromJSON);
    EXPECT_EQ(fromJSON->appKey, "api-key");
    EXPECT_EQ(fromJSON->appSecret, "api-secret");

    // A member of the wrong type makes the whole file unreadable; the second folder then answers.
    writeKeyFile(dotFolder, "youdao_credentials.json", R"({"appKey":42,"appSecret":"s"})");
    writeKeyFile(supportFolder, "youdao_credentials.json", R"({"appKey":"second","appSecret":"second-secret"})");
    auto fromSecond = resolveYoudaoCredentials(request);
    ASSERT_TRUE(fromSecond);
    EXPECT_EQ(fromSecond->appKey, "second");

    // One-value files of the first folder beat the second folder's JSON file.
    writeKeyFile(dotFolder, "youdao_app_key", "first-key");
    writeKeyFile(dotFolder, "youdao_api_secret", "first-secret");
    // The first folder's JSON file is still unreadable, so this also shows that it does not block
    // the one-value files beside it. Both folders could answer now, and the first one is finished
    // before the second is tried.
    auto fromFirst = resolveYoudaoCredentials(request);
    ASSERT_TRUE(fromFirst);
    EXPECT_EQ(fromFirst->appKey, "first-key");
    EXPECT_EQ(fromFirst->appSecret, "first-secret");
}

TEST(CredentialHelpers, FirstNonEmptyTrimsAndSkipsAbsentAndBlankEntries) {
    // The absent and blank entries are passed over, the third is trimmed to "value", and "later"
    // is not reached.
    EXPECT_EQ(firstNonEmpty({std::nullopt, " ", "\n value \t", "later"}), "value");
    // U+3000 is the ideographic space, so trimming has to know Unicode whitespace and not just
    // ASCII.
    EXPECT_EQ(firstNonEmpty({std::nullopt, "\u3000"}), std::nullopt);
    EXPECT_EQ(firstNonEmpty({}), std::nullopt);
}

} // namespace
} // namespace norvale
