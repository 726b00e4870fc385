// Downloading the advanced model from loopback stand-ins: resume, refused answers, retries from the
// second address, size and header checks, and the final messages.
#include "realtime/engines/AdvancedModelDownloadManager.h"

#include "common/http/HttpClient.h"
#include "realtime/engines/LocalModelFiles.h"
#include "tests/support/LocalServerSandbox.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>

namespace norvale {
namespace {

using Manager = AdvancedModelDownloadManager;
using Kind = AdvancedModelDownloadState::Kind;
using testing::LocalServerSandbox;
using testing::LoopbackServer;
using testing::ScopedEnvironment;
using testing::TemporaryDirectory;

// Also handed to the manager through the environment as the expected size, so that the content
// built below passes for a complete model.
constexpr std::size_t modelBytes = 1048600;
// Follows the specific reason in the failure messages tested here; the note about a kept partial
// file, where there is one, comes after it.
const std::string retryNote = "已自动尝试 2 次，仍未完成可用性验证，请稍后重试或联系支持。";

// "GGUF" and then bytes that differ with their position, so a misplaced piece shows.
std::string modelContent() {
    // The letter at position n is 'a' + n % 23, so position 4 holds 'e'. A piece written at the
    // wrong place matches only if it is off by a multiple of 23.
    std::string content = "GGUF";
    while (content.size() < modelBytes)
        content.push_back(static_cast<char>('a' + content.size() % 23));
    return content;
}

// A file that is absent gives an empty string and no error, so a missing model shows up as a
// failed comparison.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary that closes at the end of the statement, so the content is in the file
// when the function returns.
void writeFile(const std::filesystem::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

// One listed answer can serve several requests: the retry test gives one answer and counts two
// requests.
nlohmann::json route(const std::string& path, const std::vector<nlohmann::json>& answers) {
    return LoopbackServer::singleRoute("GET", path, answers);
}

nlohmann::json whole(const std::string& body) {
    return {{"body", body}};
}

// The body starts at start while the header announces claimedStart; they differ when a test wants
// a server that resumes in the wrong place. With 600000 for both, the header reads bytes
// 600000-1048599/1048600 and the body has 448600 bytes.
nlohmann::json rangeAnswer(const std::string& content, std::size_t start, std::size_t claimedStart) {
    return {{"status", 206},
            {"headers",
             {{"Content-Range", "bytes " + std::to_string(claimedStart) + "-" + std::to_string(content.size() - 1) +
                                    "/" + std::to_string(content.size())}}},
            {"body", content.substr(start)}};
}

// Each test works in its own HOME and steers the manager through environment variables. What one
// download leaves for the next is on disk: the partial file, its metadata and the finished model,
// all in folder.
class AdvancedModelDownloadManagerTest : public ::testing::Test {
protected:
    AdvancedModelDownloadManagerTest() {
        set("HOME", home.path());
        set("NORVALE_ADVANCED_GGUF_BYTES", std::to_string(modelBytes));
        set("NORVALE_DISABLE_ADVANCED_GGUF_FALLBACK", "");
        set("NORVALE_ADVANCED_GGUF_FALLBACK_URL", std::nullopt);
        // Comes after HOME has been set, so that the models folder lies in the temporary home.
        folder = localModelsDirectory();
    }
    ~AdvancedModelDownloadManagerTest() override {
        // Newest first, because some tests set a key twice, such as HOME: the later guard has to
        // go before the earlier one. The vector's own destructor promises no such order.
        while (!variables.empty())
            variables.pop_back();
    }

    void set(const char* key, const std::optional<std::string>& value) {
        // The guard stays until the test ends, so a value set here holds for the downloads that
        // follow, until the same key is set again.
        variables.push_back(std::make_unique<ScopedEnvironment>(key, value));
    }

    // Runs one download to its end with a validator that records what it was given.
    AdvancedModelDownloadState download() {
        Manager::Options options;
        // An exception is how a validator refuses a model. The path is recorded before the throw,
        // so refused validations are counted too.
        options.validateModel = [this](const std::filesystem::path& model, std::stop_token) {
            validated.push_back(model);
            if (validationFails)
                throw std::runtime_error("model failed to load");
        };
        // A new manager for each call, so a second download in the same test knows no more than
        // the files tell it.
        Manager manager(options);
        // Connected before the start, so the first state is recorded too. The states are read
        // after wait has returned.
        manager.setOnChange([&] { states.push_back(manager.state()); });
        EXPECT_TRUE(manager.startAttempt());
        manager.wait();
        return manager.state();
    }

    std::filesystem::path destination() const { return Manager::destinationFile(folder); }
    std::filesystem::path partial() const { return Manager::partialFile(folder); }
    std::filesystem::path metadata() const { return Manager::metadataFile(folder); }

    // Sets up what an interrupted download leaves behind: the bytes received so far and a record
    // of the size the whole file should have.
    void keepPartial(const std::string& bytes, std::optional<std::int64_t> expected) {
        writeFile(partial(), bytes);
        writeFile(metadata(), dumpJson(encodeJsonValue(PartialDownloadMetadata{expected})));
    }

    // Declared first, so the folder is removed after the guards and the paths that refer to it are
    // gone.
    TemporaryDirectory home;
    std::vector<std::unique_ptr<ScopedEnvironment>> variables;
    std::filesystem::path folder;
    std::vector<std::filesystem::path> validated;
    std::vector<AdvancedModelDownloadState> states;
    bool validationFails = false;
    const std::string content = modelContent();
};

TEST_F(AdvancedModelDownloadManagerTest, DownloadsVerifiesAndMovesTheModelIntoPlace) {
    LoopbackServer server(route("/model.gguf", {whole(content)}));
    set("NORVALE_ADVANCED_GGUF_URL", server.url("/model.gguf"));
    const AdvancedModelDownloadState state = download();

    EXPECT_EQ(state.kind, Kind::available);
    EXPECT_EQ(readFile(destination()), content);
    struct stat status {};
    ASSERT_EQ(::stat(destination().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    EXPECT_FALSE(std::filesystem::exists(partial()));
    EXPECT_FALSE(std::filesystem::exists(metadata()));
    // The validator gets the final path, so the file has been moved into place by then, and it is
    // asked once.
    EXPECT_EQ(validated, std::vector{destination()});

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Sizes and range positions count the bytes of the file itself; a compressed body would not
    // match them.
    EXPECT_EQ(requests[0]["headers"]["accept-encoding"], "identity");
    EXPECT_FALSE(requests[0]["headers"].contains("range"));

    // Progress rises to the whole size, then the file is verified and becomes available.
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front().kind, Kind::downloading);
    EXPECT_EQ(states.front().receivedBytes, 0);
    EXPECT_EQ(states.back().kind, Kind::available);
    EXPECT_EQ(states[states.size() - 2].kind, Kind::verifying);
    const AdvancedModelDownloadState& last = states[states.size() - 3];
    EXPECT_EQ(last.kind, Kind::downloading);
    EXPECT_EQ(last.receivedBytes, static_cast<std::int64_t>(modelBytes));
    EXPECT_EQ(last.totalBytes, static_cast<std::int64_t>(modelBytes));
    EXPECT_DOUBLE_EQ(last.progress, 1.0);
}

TEST_F(AdvancedModelDownloadManagerTest, ResumesAKeptPartialFileWithARangeRequest) {
    const std::size_t kept = 600000;
    keepPartial(content.substr(0, kept), static_cast<std::int64_t>(modelBytes));
    LoopbackServer server(route("/model.gguf", {rangeAnswer(content, kept, kept)}));
    set("NORVALE_ADVANCED_GGUF_URL", server.url("/model.gguf"));

    EXPECT_EQ(download().kind, Kind::available);
    EXPECT_EQ(readFile(destination()), content);
    ASSERT_EQ(server.requests().size(), 1u);
    // The first missing byte has the number of bytes kept as its position, because positions start
    // at 0.
    EXPECT_EQ(server.requests()[0]["headers"]["range"], "bytes=600000-");
}

TEST_F(AdvancedModelDownloadManagerTest, RestartsThePartialFileWhenTheServerIgnoresTheRange) {
    keepPartial(content.substr(0, 500000), static_cast<std::int64_t>(modelBytes));
    LoopbackServer server(route("/model.gguf", {whole(content)}));
    set("NORVALE_ADVANCED_GGUF_URL", server.url("/model.gguf"));

    EXPECT_EQ(download().kind, Kind::available);
    EXPECT_EQ(readFile(destination()), content);
    // The full answer to the range request is used as it is, from position 0. Appended to the
    // 500000 kept bytes it would have made a file of 1548600.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(AdvancedModelDownloadManagerTest, DiscardsAPartialFileOfAnotherSize) {
    // The record speaks of 1000000000 bytes while 1048600 are expected, so the kept bytes belong
    // to some other file and must not be continued. The missing range header shows that the
    // download began anew.
    keepPartial(content.substr(0, 500000), 1000000000);
    LoopbackServer server(route("/model.gguf", {whole(content)}));
    set("NORVALE_ADVANCED_GGUF_URL", server.url("/model.gguf"));

    EXPECT_EQ(download().kind, Kind::available);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(server.requests()[0]["headers"].contains("range"));
}

TEST_F(AdvancedModelDownloadManagerTest, AFinishedPartialFileIsOnlyVerified) {
    keepPartial(content, static_cast<std::int64_t>(modelBytes));
    set("NORVALE_ADVANCED_GGUF_URL", "http://127.0.0.1:9/never-asked");
    // A request to that address could not deliver a model, so success shows that the kept file was
    // used without asking.
    EXPECT_EQ(download().kind, Kind::available);
    EXPECT_EQ(readFile(destination()), content);
    EXPECT_EQ(validated.size(), 1u);
}

// The download is held in its verification, so that it is known to be running when the second
// start comes.
TEST_F(AdvancedModelDownloadManagerTest, RefusesASecondStartWhileADownloadRuns) {
    keepPartial(content, static_cast<std::int64_t>(modelBytes));
    set("NORVALE_ADVANCED_GGUF_URL", "http://127.0.0.1:9/never-asked");
    // Two signals in opposite directions: verifying tells the test that the validator has been
    // reached, and release lets the validator return.
    std::promise<void> verifying, release;
    const std::shared_future<void> released = release.get_future().share();
    Manager::Options options;
    options.validateModel = [&](const std::filesystem::path&, std::stop_token) {
        // A promise can be set once, which suits a validator that is called once here.
        verifying.set_value();
        // Bounded, so a test that stops early does not leave the manager waiting for good.
        released.wait_for(std::chrono::seconds(30));
    };
    Manager manager(options);
    ASSERT_TRUE(manager.startAttempt());
    ASSERT_EQ(verifying.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(manager.startAttempt());
    // Must come before wait, which would otherwise sit out the validator's 30 seconds.
    release.set_value();
    manager.wait();
    EXPECT_EQ(manager.state().kind, Kind::available);
}

TEST_F(AdvancedModelDownloadManagerTest, RetriesOnceThenFailsWithTheComposedMessage) {
    struct Case {
        std::string name;
        std::vector<nlohmann::json> answers;
        std::string keptPartial; // before the download
        std::string message;     // without the retry note
        bool keepsPartial;
    };
    // Same length as the model with the first four letters spoiled, so the size is right and the
    // header check has to refuse it.
    const std::string garbage = "XXXX" + content.substr(4);
    const std::vector<Case> cases{
        {"status", {{{"status", 500}, {"body", "down"}}}, "", "模型下载服务返回异常状态码 500。", false},
        {"wrong start",
         {rangeAnswer(content, 1000, 2000)},
         content.substr(0, 1000),
         "模型下载服务返回的续传位置异常。",
         true},
        {"not a model", {whole(garbage)}, "", "下载文件不是可用的模型文件。", false},
    };
    for (const Case& example : cases) {
        SCOPED_TRACE(example.name);
        // Files left by the previous case would change how this download begins.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        if (!example.keptPartial.empty())
            keepPartial(example.keptPartial, static_cast<std::int64_t>(modelBytes));
        LoopbackServer server(route("/model.gguf", example.answers));
        set("NORVALE_ADVANCED_GGUF_URL", server.url("/model.gguf"));
        const AdvancedModelDownloadState state = download();
        EXPECT_EQ(state.kind, Kind::failed);
        // No fallback address is set, so the second attempt goes to the same server.
        EXPECT_EQ(server.requests().size(), 2u);
        std::string expected = example.message + retryNote;
        // The wrong-start case keeps its 1000 bytes, shown as 1 KB. The other two leave nothing to
        // continue from, so the sentence is absent.
        if (example.keepsPartial)
            expected += "已保留已下载部分（1 KB），下次会继续下载。";
        EXPECT_EQ(state.message, expected);
        EXPECT_FALSE(std::filesystem::exists(destination()));
        // A missing file counts as size 0, so this covers both a deleted and an empty partial
        // file.
        EXPECT_EQ(modelFileSize(partial()).value_or(0) > 0, example.keepsPartial);
    }
}

// Kinds with an empty text may word their message freely, but it must still be Chinese, end with a
// full stop and keep the English detail of the transport error out.
TEST(ModelDownloadTransferFailureTextTest, EveryTransportFailureIsToldInChinese) {
    using HttpKind = HttpError::Kind;
    const std::string offline = "网络不可用，请联网后重试。";
    const struct {
        HttpKind kind;
        std::string text; // empty: any text of its own
    } cases[] = {
        {HttpKind::cancelled, "下载已取消。"},
        {HttpKind::timedOut, "网络超时，请稍后重试。"},
        {HttpKind::cannotFindHost, offline},
        {HttpKind::cannotConnectToHost, offline},
        {HttpKind::networkConnectionLost, offline},
        {HttpKind::invalidURL, ""},
        {HttpKind::headerLineBreak, ""},
        {HttpKind::secureConnectionFailed, ""},
        {HttpKind::tooManyRedirects, ""},
        {HttpKind::cannotDecodeContentData, ""},
        {HttpKind::other, ""},
    };
    for (const auto& example : cases) {
        const std::string text =
            modelDownloadTransferFailureText(HttpError(example.kind, "Could not resolve host: example.invalid"));
        SCOPED_TRACE(text);
        if (!example.text.empty()) {
            EXPECT_EQ(text, example.text);
        }
        EXPECT_EQ(text.find("Could not"), std::string::npos);
        EXPECT_TRUE(text.ends_with("。"));
        // In UTF-8 the common Chinese characters start with a byte from 0xE4 upwards, while the
        // full stop 。 is E3 80 82. The stop alone therefore does not satisfy this check. The cast
        // is needed because char may be signed.
        EXPECT_TRUE(
            std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xE4; }));
    }
}

TEST_F(AdvancedModelDownloadManagerTest, AnUnreachableServerIsReportedAsNoNetwork) {
    set("NORVALE_ADVANCED_GGUF_URL", "http://127.0.0.1:9/model.gguf");
    const AdvancedModelDownloadState state = download();
    EXPECT_EQ(state.kind, Kind::failed);
    EXPECT_EQ(state.message, "网络不可用，请联网后重试。" + retryNote);
}

TEST_F(AdvancedModelDownloadManagerTest, SecondAttemptUsesTheFallbackAddressAndStartsOver) {
    const std::string garbage = "XXXX" + content.substr(4);
    // The spoiled file has the full size, so the failure comes from its content and sends the
    // second attempt to the other address.
    LoopbackServer primary(route("/model.gguf", {whole(garbage)}));
    LoopbackServer fallback(route("/fallback.gguf", {whole(content)}));
    set("NORVALE_ADVANCED_GGUF_URL", primary.url("/model.gguf"));
    set("NORVALE_ADVANCED_GGUF_FALLBACK_URL", fallback.url("/fallback.gguf"));

    EXPECT_EQ(download().kind, Kind::available);
    EXPECT_EQ(primary.requests().size(), 1u);
    ASSERT_EQ(fallback.requests().size(), 1u);
    // No range: the bytes from the first address were refused, and continuing them would mix two
    // files.
    EXPECT_FALSE(fallback.requests()[0]["headers"].contains("range"));
    EXPECT_EQ(readFile(destination()), content);
}

TEST_F(AdvancedModelDownloadManagerTest, AModelThatDoesNotLoadIsRemoved) {
    LoopbackServer server(route("/model.gguf", {whole(content)}));
    set("NORVALE_ADVANCED_GGUF_URL", server.url("/model.gguf"));
    validationFails = true;
    const AdvancedModelDownloadState state = download();
    EXPECT_EQ(state.kind, Kind::failed);
    EXPECT_EQ(state.message, "模型下载完成后未能通过加载验证。" + retryNote);
    // Both attempts got as far as loading. A refused model is removed along with its partial file
    // and record, so the second attempt has to fetch it again.
    EXPECT_EQ(validated.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(destination()));
    EXPECT_FALSE(std::filesystem::exists(partial()));
    EXPECT_FALSE(std::filesystem::exists(metadata()));
}

TEST_F(AdvancedModelDownloadManagerTest, AnUnwritableModelsFolderFailsWithoutRetry) {
    std::filesystem::remove_all(folder);
    // A plain file where the folder should be makes creating it fail even for root, whom
    // permissions would not stop.
    writeFile(folder, "not a folder");
    set("NORVALE_ADVANCED_GGUF_URL", "http://127.0.0.1:9/never-asked");
    const AdvancedModelDownloadState state = download();
    EXPECT_EQ(state.kind, Kind::failed);
    EXPECT_EQ(state.message, "无法创建模型目录。" + retryNote);
}

TEST_F(AdvancedModelDownloadManagerTest, ValidatesWithAPrivateServerByDefault) {
    LocalServerSandbox sandbox;
    sandbox.applyToThisProcess();
    set("HOME", home.path()); // the sandbox moved HOME; the models folder stays where it was
    LoopbackServer server(route("/model.gguf", {whole(content)}));
    set("NORVALE_ADVANCED_GGUF_URL", server.url("/model.gguf"));
    // Without options there is no validator of the test's own, so the manager starts a server on
    // the downloaded file.
    Manager manager;
    ASSERT_TRUE(manager.startAttempt());
    manager.wait();
    EXPECT_EQ(manager.state().kind, Kind::available);
    const auto starts = sandbox.logRecords("start");
    ASSERT_EQ(starts.size(), 1u);
    // The server was started on the file in its final place, not on the partial one.
    EXPECT_EQ(starts[0]["argv"][1], destination().string());
}

// A small tmpfs mounted over a folder for one test, detached again at the end.
class SmallFileSystem {
public:
    // Does not throw when mounting fails; the reason is kept in error_, so the test can skip where
    // it lacks the rights.
    SmallFileSystem(const std::filesystem::path& folder, const std::string& size) : folder_(folder) {
        if (::mount("norvale-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) != 0)
            error_ = std::strerror(errno);
    }
    ~SmallFileSystem() {
        // Unmounts only what this object mounted. The detaching form works even while something in
        // the folder is still open.
        if (error_.empty())
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    // A copy would unmount the same folder a second time.
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    // Empty when mounted.
    const std::string& error() const { return error_; }
    // A remount changes the limit and keeps the files, which the resumed download needs. The flags
    // are given again because a remount sets them anew.
    bool grow(const std::string& size) {
        return ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV,
                       ("size=" + size).c_str()) == 0;
    }

private:
    std::filesystem::path folder_;
    std::string error_;
};

TEST_F(AdvancedModelDownloadManagerTest, AFullDiskKeepsAConsistentPartialFileAndThePreviousModel) {
    // 1600k is 1638400 bytes, enough for the advanced model alone but not beside the basic one. As
    // a local variable the mount ends before the fixture removes its home folder.
    SmallFileSystem disk(folder, "1600k");
    if (!disk.error().empty())
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (mounting needs root): " << disk.error();
    // The basic model already in the folder leaves room for about half of the advanced one.
    const std::filesystem::path previous = folder / std::string(modelFileName(TranslationModelTier::basic));
    LocalServerSandbox::writeModelFile(previous);
    const std::string previousContent = readFile(previous);

    LoopbackServer server(route("/model.gguf", {whole(content)}));
    set("NORVALE_ADVANCED_GGUF_URL", server.url("/model.gguf"));
    const AdvancedModelDownloadState state = download();
    EXPECT_EQ(state.kind, Kind::failed);
    // The second attempt finds the disk still full and gives up before asking the server again.
    EXPECT_EQ(server.requests().size(), 1u);

    // How much fits depends on the file system, so the test measures it and builds the message,
    // the prefix and the later range from that value.
    const std::int64_t kept = modelFileSize(partial()).value_or(0);
    ASSERT_GT(kept, 0);
    ASSERT_LT(kept, static_cast<std::int64_t>(modelBytes));
    EXPECT_EQ(state.message, "无法写入模型下载文件。" + retryNote + "已保留已下载部分（" + formattedByteCount(kept) +
                                 "），下次会继续下载。");
    // What was kept is the start of the model, and its size record still names the whole model.
    EXPECT_EQ(readFile(partial()), content.substr(0, static_cast<std::size_t>(kept)));
    std::string decodingError;
    const auto record = decodeJson<PartialDownloadMetadata>(readFile(metadata()), decodingError);
    ASSERT_TRUE(record) << decodingError;
    // The record has to name the full size, not the size reached, or the next download would take
    // the partial file for one of another model.
    EXPECT_EQ(record->expectedBytes, static_cast<std::int64_t>(modelBytes));
    EXPECT_FALSE(std::filesystem::exists(destination()));
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_NE(entry.path().extension(), ".tmp") << "a half-written file was left: " << entry.path();
    // The model that was there before is untouched and still usable.
    EXPECT_EQ(readFile(previous), previousContent);
    EXPECT_TRUE(isUsableModelFile(previous));

    // With room again the next download continues where the first one stopped.
    ASSERT_TRUE(disk.grow("8m"));
    // Answers from the kept length onwards, so the pieces fit together only if the manager asks
    // for just that position.
    LoopbackServer resumed(
        route("/model.gguf", {rangeAnswer(content, static_cast<std::size_t>(kept), static_cast<std::size_t>(kept))}));
    set("NORVALE_ADVANCED_GGUF_URL", resumed.url("/model.gguf"));
    const AdvancedModelDownloadState finished = download();
    EXPECT_EQ(finished.kind, Kind::available) << finished.message;
    ASSERT_EQ(resumed.requests().size(), 1u);
    EXPECT_EQ(resumed.requests()[0]["headers"]["range"], "bytes=" + std::to_string(kept) + "-");
    // Compared as a truth value, so a mismatch prints the short text and not two strings of a
    // megabyte.
    EXPECT_TRUE(readFile(destination()) == content) << "the resumed model is not the served one";
}

TEST(ModelDownloadTextTest, ParsesContentRangeAndFormatsByteCounts) {
    using Range = Manager::ContentRange;
    EXPECT_EQ(Manager::parseContentRange(std::nullopt), Range{});
    // Case and surrounding white space do not matter. The result holds the start and the total;
    // the end, 199, is not kept.
    EXPECT_EQ(Manager::parseContentRange(" Bytes 100-199/200\n"), (Range{100, 200}));
    EXPECT_EQ(Manager::parseContentRange("bytes 100-199/*"), (Range{100, std::nullopt}));
    // The two numbers are read independently: an unreadable start still leaves the total of 200.
    // Without the space after the unit or without the slash, as in the two lines below, nothing is
    // taken.
    EXPECT_EQ(Manager::parseContentRange("bytes x-199/200"), (Range{std::nullopt, 200}));
    EXPECT_EQ(Manager::parseContentRange("bytes=100-199/200"), Range{});
    EXPECT_EQ(Manager::parseContentRange("bytes 100-199"), Range{});

    // Units are decimal, with one place for MB and two for GB: 524288000 gives 524.3 MB and
    // 1282439584 gives 1.28 GB. Closing zeros are dropped, and 999999 rounds up into the next unit
    // as 1 MB instead of 1000 KB.
    const std::vector<std::pair<std::int64_t, std::string>> sizes{
        {0, "Zero KB"},          {1, "1 byte"},         {999, "999 bytes"},      {1000, "1 KB"},
        {524288000, "524.3 MB"}, {500000000, "500 MB"}, {1282439584, "1.28 GB"}, {999999, "1 MB"},
    };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(formattedByteCount(bytes), text) << bytes;
    // The expected size is the first argument, though the message names the downloaded size first.
    EXPECT_STREQ(ModelDownloadError::incompleteFile(1282439584, 524288000).what(),
                 "下载文件不完整（已下载 524.3 MB，应为 1.28 GB）。");
}

} // namespace
} // namespace norvale
