// Finding the runtime folder and each tier's model file.
#include "backend/local/LocalBasicTranslationRuntime.h"
#include "common/localserver/LocalServerRuntime.h"
#include "tests/support/LocalServerSandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace norvale {
namespace {

using testing::LocalServerSandbox;

// Checks how the runtime folder and the model files are found, using real files in a sandbox whose
// environment is applied to this process. Each test starts with an empty models folder, adds the
// files it needs and compares the path that comes back. Environment variables and the current
// folder belong to the whole process, so what a test changes there has to be undone before the
// next one.
class ModelLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because the lookups read this process's environment, which must already
        // point into the sandbox.
        sandbox_.applyToThisProcess();
        models_ = root() / "models";
        // Removes whatever models the sandbox may have brought, so that the files a test writes
        // are the only candidates in this folder.
        std::filesystem::remove_all(models_);
        std::filesystem::create_directories(models_);
    }
    // Runs after a failed assertion as well, so a variable set halfway through a test does not
    // reach the next one. Unsetting a variable that was never set does no harm.
    void TearDown() override {
        for (const char* name : {"NORVALE_NATIVE_TRANSLATOR_BASIC_MODEL", "NORVALE_NATIVE_TRANSLATOR_MODEL",
                                 "NORVALE_NATIVE_TRANSLATOR_DIR"})
            ::unsetenv(name);
    }
    std::filesystem::path root() const { return sandbox_.runtimeRoot(); }

    LocalServerSandbox sandbox_;
    std::filesystem::path models_;
};

TEST_F(ModelLookupTest, UsableModelNeedsMoreThanOneMebibyteAndTheMagic) {
    // 1048576 bytes is exactly one mebibyte and is refused; one byte more is accepted, so the
    // limit itself is excluded.
    LocalServerSandbox::writeModelFile(models_ / "exact.gguf", 1048576);
    LocalServerSandbox::writeModelFile(models_ / "one-more.gguf", 1048577);
    // Large enough to pass the size check, so only the four magic bytes can rule it out.
    LocalServerSandbox::writeModelFile(models_ / "wrong-magic.gguf", 2000000, "GGML");
    std::filesystem::create_directories(models_ / "folder.gguf");
    EXPECT_FALSE(isUsableGGUFModel(models_ / "exact.gguf"));
    EXPECT_TRUE(isUsableGGUFModel(models_ / "one-more.gguf"));
    EXPECT_FALSE(isUsableGGUFModel(models_ / "wrong-magic.gguf"));
    EXPECT_FALSE(isUsableGGUFModel(models_ / "folder.gguf"));
    // A missing path, like the folder above, gives false and must not throw.
    EXPECT_FALSE(isUsableGGUFModel(models_ / "missing.gguf"));
}

TEST_F(ModelLookupTest, ScanPrefersTheSizeHintThenAnyGGUFInNameOrder) {
    // By name alone a-1.7B would come first for both tiers. The basic tier still gets b-0.6B,
    // which shows that the size hint outranks the name order.
    LocalServerSandbox::writeModelFile(models_ / "b-0.6B.gguf");
    LocalServerSandbox::writeModelFile(models_ / "a-1.7B.gguf");
    // The upper-case extension has to count as GGUF too; this file carries no size hint and is
    // used only once the others are gone.
    LocalServerSandbox::writeModelFile(models_ / "c.GGUF");
    EXPECT_EQ(LocalBasicTranslationRuntime::basic().locateModelFile(root()), models_ / "b-0.6B.gguf");
    EXPECT_EQ(LocalBasicTranslationRuntime::advanced().locateModelFile(root()), models_ / "a-1.7B.gguf");

    std::filesystem::remove(models_ / "b-0.6B.gguf");
    std::filesystem::remove(models_ / "a-1.7B.gguf");
    EXPECT_EQ(LocalBasicTranslationRuntime::basic().locateModelFile(root()), models_ / "c.GGUF");
    EXPECT_EQ(LocalBasicTranslationRuntime::advanced().locateModelFile(root()), models_ / "c.GGUF");
}

TEST_F(ModelLookupTest, PreferredFileWinsOverTheScan) {
    LocalServerSandbox::writeModelFile(models_ / "a-0.6B.gguf");
    // Both files match the basic tier's hint, so the choice rests on the exact preferred name.
    LocalServerSandbox::writeModelFile(models_ / "Qwen_Qwen3-0.6B-Q4_K_M.gguf");
    EXPECT_EQ(LocalBasicTranslationRuntime::basic().locateModelFile(root()), models_ / "Qwen_Qwen3-0.6B-Q4_K_M.gguf");

    // The application-support folder comes before the runtime's own models folder.
    const auto support = sandbox_.home() / ".local/share/Norvale/NativeRuntime/models";
    std::filesystem::create_directories(support);
    LocalServerSandbox::writeModelFile(support / "Qwen_Qwen3-0.6B-Q4_K_M.gguf");
    // The same name now exists in both folders, so only the order of the folders decides.
    EXPECT_EQ(LocalBasicTranslationRuntime::basic().locateModelFile(root()), support / "Qwen_Qwen3-0.6B-Q4_K_M.gguf");
}

TEST_F(ModelLookupTest, OnlyTheFirstSetModelVariableIsTriedAndItIsTrimmed) {
    LocalServerSandbox::writeModelFile(models_ / "fallback-0.6B.gguf");
    // A .bin file is not one the scan for GGUF names would pick, so getting it back proves that
    // the variable was used.
    LocalServerSandbox::writeModelFile(models_ / "override.bin");
    ::setenv("NORVALE_NATIVE_TRANSLATOR_BASIC_MODEL", ((models_ / "override.bin").string() + "\n").c_str(), 1);
    EXPECT_EQ(LocalBasicTranslationRuntime::basic().locateModelFile(root()), models_ / "override.bin");

    // An unusable first value stops the variables; the second, usable one is not consulted.
    ::setenv("NORVALE_NATIVE_TRANSLATOR_BASIC_MODEL", (models_ / "missing.gguf").c_str(), 1);
    ::setenv("NORVALE_NATIVE_TRANSLATOR_MODEL", (models_ / "override.bin").c_str(), 1);
    // The lookup goes from the missing file straight to the scan, which finds fallback-0.6B;
    // override.bin would mean that the second variable had been read.
    EXPECT_EQ(LocalBasicTranslationRuntime::basic().locateModelFile(root()), models_ / "fallback-0.6B.gguf");

    // A blank first value does not count as set.
    ::setenv("NORVALE_NATIVE_TRANSLATOR_BASIC_MODEL", "  ", 1);
    // The second variable still holds override.bin from the step above, and it is now the first
    // one that counts as set.
    EXPECT_EQ(LocalBasicTranslationRuntime::basic().locateModelFile(root()), models_ / "override.bin");
}

TEST_F(ModelLookupTest, NoModelNamesTheTierAndTheModelsFolder) {
    // The folder is not empty, so the error has to come from finding no GGUF file rather than from
    // an empty folder.
    LocalServerSandbox::writeModelFile(models_ / "notes.txt");
    try {
        LocalBasicTranslationRuntime::advanced().locateModelFile(root());
        FAIL() << "expected an error";
    } catch (const LocalRuntimeError& error) {
        EXPECT_EQ(error.kind(), LocalRuntimeError::Kind::unavailable);
        // The message carries the advanced tier's display name, so the user can tell which of the
        // two models is absent and where to put it.
        EXPECT_EQ(std::string(error.what()),
                  "本地模型不可用：离线高级模型 GGUF model not found in " + models_.string());
    }
}

TEST_F(ModelLookupTest, RuntimeFolderNeedsAnExecutableServer) {
    EXPECT_EQ(locateNativeRuntimeRoot(), root());

    // A configured folder without the executable is skipped; the application-support runtime follows.
    ::setenv("NORVALE_NATIVE_TRANSLATOR_DIR", sandbox_.home().c_str(), 1);
    const auto support = sandbox_.home() / ".local/share/Norvale/NativeRuntime";
    std::filesystem::create_directories(support / "bin");
    // The copy keeps the file's permissions, so the server in the new folder is executable.
    std::filesystem::copy_file(root() / "bin" / "llama-server", support / "bin" / "llama-server");
    EXPECT_EQ(locateNativeRuntimeRoot(), support);

    // Replaces all permissions with owner read. The file still exists but cannot be run, and with
    // the configured folder unusable as well, no candidate is left.
    std::filesystem::permissions(support / "bin" / "llama-server", std::filesystem::perms::owner_read);
    try {
        locateNativeRuntimeRoot();
        FAIL() << "expected an error";
    } catch (const LocalRuntimeError& error) {
        EXPECT_STREQ(error.what(), "本地模型不可用：NativeRuntime/bin/llama-server not found");
    }
}

TEST_F(ModelLookupTest, CurrentFolderIsNeverACandidate) {
    ::unsetenv("NORVALE_NATIVE_TRANSLATOR_DIR");
    // Kept so that it can be put back; later tests in this process would otherwise run from the
    // sandbox's folder.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(root().parent_path()); // holds NativeRuntime/bin/llama-server
    // The current folder would match if it were tried. A failure here does not end the test, so
    // the line below still restores the folder.
    EXPECT_THROW(locateNativeRuntimeRoot(), LocalRuntimeError);
    std::filesystem::current_path(previous);

    // A relative configured value resolves against the current folder: the host chose both.
    std::filesystem::current_path(root().parent_path());
    ::setenv("NORVALE_NATIVE_TRANSLATOR_DIR", "NativeRuntime", 1);
    EXPECT_EQ(locateNativeRuntimeRoot(), root());
    std::filesystem::current_path(previous);
}

} // namespace
} // namespace norvale
