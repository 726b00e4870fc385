// The models folder, the usable-model test and the advanced model's download settings.
#include "realtime/engines/LocalModelFiles.h"

#include "tests/support/LocalServerSandbox.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

namespace norvale {
namespace {

using testing::LocalServerSandbox;
using testing::ScopedEnvironment;
using testing::TemporaryDirectory;

// Checks the model-file functions on real files below a temporary home folder, and the download
// settings against environment variables that are put back afterwards. Every test runs in a fresh
// LocalModelFilesTest, so neither files nor settings carry over. Bundle values are passed in as
// JSON while the environment is process state, so tests combine a literal for the one with set()
// for the other. The built-in addresses are copied into strings here so that vectors built from
// them have the element type of the returned lists.
const std::string builtInPrimary(builtInAdvancedModelDownloadURL);
const std::string builtInFallback(builtInAdvancedModelFallbackDownloadURL);

// Every download setting cleared, and a temporary home.
class LocalModelFilesTest : public ::testing::Test {
protected:
    // Environment settings win over bundle and built-in values, so a variable left in the
    // developer's shell would change the results. Any further variable the download functions come
    // to read belongs in this list.
    LocalModelFilesTest() {
        for (const char* key : {"NORVALE_ADVANCED_GGUF_URL", "NORVALE_ADVANCED_GGUF_FALLBACK_URL",
                                "NORVALE_DISABLE_ADVANCED_GGUF_FALLBACK", "NORVALE_ADVANCED_GGUF_BYTES"})
            cleared.push_back(std::make_unique<ScopedEnvironment>(key, std::nullopt));
    }

    // A vector does not promise the order in which it destroys its elements, hence the explicit
    // loop. Suppose a variable was "X" outside, then cleared, then set: the newest holder restores
    // "cleared" and the oldest "X". The other way round it would end up cleared.
    ~LocalModelFilesTest() override {
        while (!cleared.empty()) // newest first, so every variable gets its first value back
            cleared.pop_back();
    }

    // Each call adds a holder instead of replacing one, so a key may be set repeatedly within a
    // test. The value lasts until the fixture is destroyed.
    void set(const char* key, const std::string& value) {
        cleared.push_back(std::make_unique<ScopedEnvironment>(key, value));
    }

    // Only computes the path and creates nothing, so a test can still observe that the folder is
    // missing. It has to match the folder localModelsDirectory() derives from HOME.
    std::filesystem::path models() const {
        return std::filesystem::path(home.path()) / ".local/share/Norvale/NativeRuntime/models";
    }

    // The order of these members matters: homeVariable reads home.path() when it is constructed,
    // and on destruction HOME is restored before the folder goes away.
    TemporaryDirectory home;
    ScopedEnvironment homeVariable{"HOME", home.path()};
    std::vector<std::unique_ptr<ScopedEnvironment>> cleared;
};

TEST_F(LocalModelFilesTest, CreatesTheModelsFolderWithItsParents) {
    ASSERT_FALSE(std::filesystem::exists(std::filesystem::path(home.path()) / ".local"));
    EXPECT_EQ(localModelsDirectory(), models());
    EXPECT_TRUE(std::filesystem::is_directory(models()));
    EXPECT_EQ(localModelsDirectory(), models()); // an existing folder is no error
}

TEST_F(LocalModelFilesTest, UsableModelNeedsARegularFileAboveOneMebibyteStartingWithTheMagic) {
    // The name must be the one localModelFileURL looks for in the advanced tier, or the lookups
    // below would find nothing.
    const std::filesystem::path file = models() / "Qwen_Qwen3-1.7B-Q4_K_M.gguf";
    std::filesystem::create_directories(models());
    struct Case {
        std::size_t size;
        std::string magic;
        bool usable;
    };
    // 1048576 bytes are exactly 1024 * 1024 and still refused; one byte more is accepted. The
    // other two rows are large enough and fail on the magic alone: its case counts, and so does
    // its fourth byte.
    for (const Case& example : {Case{1048576, "GGUF", false}, Case{1048577, "GGUF", true}, Case{2000000, "gguf", false},
                                Case{1048577, "GGUX", false}}) {
        LocalServerSandbox::writeModelFile(file, example.size, example.magic);
        EXPECT_EQ(isUsableModelFile(file), example.usable) << example.size << " " << example.magic;
        // The lookup applies the same test as isUsableModelFile, whereas the size is reported for
        // unusable files too.
        EXPECT_EQ(localModelFileURL(TranslationModelTier::advanced).has_value(), example.usable);
        EXPECT_EQ(modelFileSize(file), static_cast<std::int64_t>(example.size));
    }
    EXPECT_FALSE(localModelFileURL(TranslationModelTier::basic));

    std::filesystem::remove(file);
    // A folder under the model's name must give "no" or no value from every function, not an
    // exception. The file has to be removed first, since a folder cannot be created over it.
    std::filesystem::create_directory(file);
    EXPECT_FALSE(isUsableModelFile(file));
    EXPECT_FALSE(hasGGUFMagic(file));
    EXPECT_FALSE(localModelFileURL(TranslationModelTier::advanced));
    EXPECT_FALSE(modelFileSize(file));
    EXPECT_FALSE(modelFileSize(models() / "missing.gguf"));
}

// The magic check has no minimum size beyond its four bytes: "exact" passes here although
// isUsableModelFile would refuse a file that small.
TEST_F(LocalModelFilesTest, MagicNeedsFourBytes) {
    std::filesystem::create_directories(models());
    LocalServerSandbox::writeModelFile(models() / "short", 3, "GGU");
    LocalServerSandbox::writeModelFile(models() / "exact", 4, "GGUF");
    EXPECT_FALSE(hasGGUFMagic(models() / "short"));
    EXPECT_TRUE(hasGGUFMagic(models() / "exact"));
    EXPECT_FALSE(hasGGUFMagic(models() / "missing"));
}

// The settings pile up from step to step, so the order of the assertions matters.
TEST_F(LocalModelFilesTest, DownloadAddressesFollowTheSettingsInOrder) {
    const Json noBundle = Json::object();
    EXPECT_EQ(advancedModelDownloadURLs(noBundle), (std::vector{builtInPrimary, builtInFallback}));

    const Json bundle = {{"NVAdvancedModelDownloadURL", "https://bundle.example/model.gguf"},
                         {"NVAdvancedModelFallbackDownloadURL", "https://bundle.example/fallback.gguf"}};
    EXPECT_EQ(advancedModelDownloadURLs(bundle),
              (std::vector<std::string>{"https://bundle.example/model.gguf", "https://bundle.example/fallback.gguf"}));
    EXPECT_EQ(primaryAdvancedModelDownloadURL(bundle), "https://bundle.example/model.gguf");

    // Bundle values that are no http or https address, or no string, are passed over.
    const Json unusable = {{"NVAdvancedModelDownloadURL", "file:///etc/passwd"},
                           {"NVAdvancedModelFallbackDownloadURL", 42}};
    EXPECT_EQ(advancedModelDownloadURLs(unusable), (std::vector{builtInPrimary, builtInFallback}));

    set("NORVALE_ADVANCED_GGUF_FALLBACK_URL", "http://127.0.0.1:9/fallback");
    // Each address is settled by itself: the environment replaces the fallback while the primary
    // still comes from the bundle.
    EXPECT_EQ(advancedModelDownloadURLs(bundle),
              (std::vector<std::string>{"https://bundle.example/model.gguf", "http://127.0.0.1:9/fallback"}));

    set("NORVALE_DISABLE_ADVANCED_GGUF_FALLBACK", "YES");
    // The switch wins even though the environment still names a fallback at this point.
    EXPECT_EQ(advancedModelDownloadURLs(noBundle), (std::vector{builtInPrimary}));
}

TEST_F(LocalModelFilesTest, EnvironmentAddressReplacesBundleAndBuiltInAddresses) {
    const Json bundle = {{"NVAdvancedModelFallbackDownloadURL", "https://bundle.example/fallback.gguf"}};
    set("NORVALE_ADVANCED_GGUF_URL", "http://127.0.0.1:9/model.gguf");
    // A primary from the environment drops both the bundle and the built-in fallback; only a
    // fallback from the environment can join it.
    EXPECT_EQ(advancedModelDownloadURLs(bundle), (std::vector<std::string>{"http://127.0.0.1:9/model.gguf"}));

    set("NORVALE_ADVANCED_GGUF_FALLBACK_URL", "http://127.0.0.1:9/model.gguf");
    // The same address given twice is listed once.
    EXPECT_EQ(advancedModelDownloadURLs(bundle), (std::vector<std::string>{"http://127.0.0.1:9/model.gguf"}));

    set("NORVALE_ADVANCED_GGUF_FALLBACK_URL", "http://127.0.0.1:9/other.gguf");
    EXPECT_EQ(advancedModelDownloadURLs(bundle),
              (std::vector<std::string>{"http://127.0.0.1:9/model.gguf", "http://127.0.0.1:9/other.gguf"}));

    // Values are not trimmed: with a space the environment gives no address.
    set("NORVALE_ADVANCED_GGUF_URL", " http://127.0.0.1:9/model.gguf");
    // Only the front is compared, because the fallback set above is still in force. The bundle
    // names no primary, so the built-in one follows.
    EXPECT_EQ(advancedModelDownloadURLs(bundle).front(), builtInPrimary);
    set("NORVALE_ADVANCED_GGUF_URL", "");
    EXPECT_EQ(primaryAdvancedModelDownloadURL(bundle), builtInPrimary);
}

TEST_F(LocalModelFilesTest, ExpectedBytesTakeTheFirstPositiveSetting) {
    const Json noBundle = Json::object();
    EXPECT_EQ(advancedModelExpectedBytes(noBundle), 1282439584);
    struct Case {
        const char* value;
        std::int64_t expected;
    };
    // One leading plus is allowed and the rest must be digits to the end, with no blanks. The
    // value with twenty nines exceeds the int64 maximum of 9223372036854775807 and counts as
    // unusable instead of wrapping.
    for (const Case& example :
         {Case{"+42", 42}, Case{"42", 42}, Case{"0", 1282439584}, Case{"-5", 1282439584}, Case{"12a", 1282439584},
          Case{"", 1282439584}, Case{" 42", 1282439584}, Case{"+", 1282439584}, Case{"+-5", 1282439584},
          Case{"99999999999999999999", 1282439584}}) {
        set("NORVALE_ADVANCED_GGUF_BYTES", example.value);
        EXPECT_EQ(advancedModelExpectedBytes(noBundle), example.expected) << '"' << example.value << '"';
    }
    set("NORVALE_ADVANCED_GGUF_BYTES", "0");
    // With the environment at "0", the bundle gets its turn. It may hold a string or a number;
    // 9.75 is cut to 9, while negative, oversized and boolean values lead to the built-in size.
    EXPECT_EQ(advancedModelExpectedBytes({{"NVAdvancedModelExpectedBytes", "7"}}), 7);
    EXPECT_EQ(advancedModelExpectedBytes({{"NVAdvancedModelExpectedBytes", 9}}), 9);
    EXPECT_EQ(advancedModelExpectedBytes({{"NVAdvancedModelExpectedBytes", 9.75}}), 9);
    EXPECT_EQ(advancedModelExpectedBytes({{"NVAdvancedModelExpectedBytes", -9}}), 1282439584);
    EXPECT_EQ(advancedModelExpectedBytes({{"NVAdvancedModelExpectedBytes", 1e300}}), 1282439584);
    EXPECT_EQ(advancedModelExpectedBytes({{"NVAdvancedModelExpectedBytes", true}}), 1282439584);
    set("NORVALE_ADVANCED_GGUF_BYTES", "5");
    // A positive environment value wins over a usable bundle value.
    EXPECT_EQ(advancedModelExpectedBytes({{"NVAdvancedModelExpectedBytes", 9}}), 5);
}

} // namespace
} // namespace norvale
