// Proving that a downloaded model loads: a private llama-server on a random loopback port, one
// short chat request, and the server ended on every path.
#include "realtime/engines/EmbeddedLLMTranslationEngine.h"

#include "common/CancellationError.h"
#include "common/ChatCompletionReply.h"
#include "common/JsonRecord.h"
#include "common/http/HttpClient.h"
#include "common/localserver/LocalServerError.h"
#include "common/localserver/LocalServerLauncher.h"
#include "common/localserver/LocalServerPort.h"
#include "common/localserver/LocalServerProcess.h"
#include "common/localserver/LocalServerRuntime.h"
#include "common/text/TextUtilities.h"
#include "realtime/engines/LocalModelFiles.h"
#include "realtime/services/DebugLogger.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace norvale {
namespace {

using EmbeddedLLMError = EmbeddedLLMTranslationEngine::EmbeddedLLMError;

// Given to the server as its alias and sent as "model" in the request; the two must stay equal.
constexpr const char* validationAlias = "norvale-validation";
constexpr double validationRequestTimeoutSeconds = 15;

// Only an unset variable yields the fallback. One that is set but empty is passed on as an empty
// argument.
std::string environmentOr(const char* key, const char* fallback) {
    const char* value = std::getenv(key);
    return value ? value : fallback;
}

// A small fixed context and no idle sleep: the server lives only for this check.
std::vector<std::string> validationArguments(const std::filesystem::path& model, int port) {
    return {"--model",      model.string(),
            "--alias",      validationAlias,
            "--host",       "127.0.0.1",
            "--port",       std::to_string(port),
            "--ctx-size",   "512",
            "--parallel",   "1",
            "--threads",    environmentOr("NORVALE_LLM_THREADS", "4"),
            "--gpu-layers", environmentOr("NORVALE_LLM_GPU_LAYERS", "0"),
            "--reasoning",  "off",
            "--timeout",    "20",
            "--no-ui"};
}

// A port in use would end the server at its start, or leave the check talking to another program's
// server; either way the download would be thrown away and fetched again.
int randomValidationPort() {
    return randomFreeLoopbackPort(24000, 42000);
}

// A descriptor of -1 means not made or already closed. There is no destructor, so whoever holds a
// Pipe must call close(); a copy would share the same descriptors, and closing both could hit a
// number that has since been reused.
struct Pipe {
    int readEnd = -1;
    int writeEnd = -1;

    void closeWriteEnd() {
        // Resetting to -1 makes a second call harmless, which matters because the write end is
        // closed right after the spawn and close() runs over it again later.
        if (writeEnd >= 0)
            ::close(writeEnd);
        writeEnd = -1;
    }
    void close() {
        closeWriteEnd();
        if (readEnd >= 0)
            ::close(readEnd);
        readEnd = -1;
    }
};

// Drains the server's standard output and error on one thread, so the server never blocks on a
// full pipe, and copies each line into the debug log when it is on. A piece that is not UTF-8 is
// dropped; a line cut between two reads is logged as two lines.
class OutputForwarder {
public:
    // Borrows the two read ends without owning them. They must stay open until stop() has
    // returned, or the thread could poll a closed or reused descriptor.
    OutputForwarder(int standardOutput, int standardError)
        : descriptors_{standardOutput, standardError}, thread_([this] { run(); }) {}
    ~OutputForwarder() { stop(); }

    // May be called more than once: the join happens only while the thread is joinable. Output
    // still in the pipes when the flag is seen is not logged.
    void stop() {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    void run() {
        static constexpr std::array<const char*, 2> tags{"[embedded-llm:validation:stdout]",
                                                         "[embedded-llm:validation:stderr]"};
        std::array<bool, 2> open{true, true};
        std::array<char, 16384> buffer{};
        // Ends when stop() is called or when both streams have finished, whichever comes first.
        while (!stopping_ && (open[0] || open[1])) {
            std::array<pollfd, 2> watched{};
            // poll ignores a negative descriptor, so a finished stream is masked with -1 and index
            // 0 stays standard output, index 1 standard error, matching the tags.
            for (std::size_t index = 0; index < 2; ++index)
                watched[index] = {open[index] ? descriptors_[index] : -1, POLLIN, 0};
            // The 100 ms limit lets the loop notice stopping_ even when the server prints nothing,
            // so stop() waits about that long at most for a quiet server. A timeout and an
            // interrupted poll are both simply retried.
            if (::poll(watched.data(), watched.size(), 100) <= 0)
                continue;
            for (std::size_t index = 0; index < 2; ++index) {
                if (!open[index] || watched[index].revents == 0)
                    continue;
                // Any event leads to a read, including a hang-up without data: the read then
                // returns 0 and marks the stream as finished. As poll has reported the descriptor,
                // the read does not block the other stream.
                const ssize_t count = ::read(descriptors_[index], buffer.data(), buffer.size());
                if (count < 0 && errno == EINTR)
                    continue;
                if (count <= 0) {
                    open[index] = false;
                    continue;
                }
                forward(tags[index], std::string_view(buffer.data(), static_cast<std::size_t>(count)));
            }
        }
    }

    // Reading goes on even when the log is off; only the copying is skipped here, so the pipes are
    // still drained.
    static void forward(const char* tag, std::string_view piece) {
        DebugLogger& logger = DebugLogger::shared();
        if (!logger.enabled() || !isValidUTF8(piece))
            return;
        std::size_t start = 0;
        // Empty lines are skipped. For "a\n\nb" the starts are 0, 2 and 3: "a" is logged, the
        // empty line is not, "b" is, and start becomes 5, past the size of 4.
        while (start <= piece.size()) {
            std::size_t end = piece.find('\n', start);
            if (end == std::string_view::npos)
                end = piece.size();
            if (end > start)
                logger.log(std::string(tag) + " " + std::string(piece.substr(start, end - start)));
            start = end + 1;
        }
    }

    std::array<int, 2> descriptors_;
    std::atomic<bool> stopping_{false};
    // Declared last on purpose: members are initialised in this order, and the thread reads
    // descriptors_ and stopping_ as soon as it starts.
    std::thread thread_;
};

// Passes only if the server replies with a 2xx status and the answer still holds text after
// clean-up. Whether the translation is right is not checked, only that the model loads and
// produces something.
void sendValidationRequest(int port, const std::stop_token& cancellation) {
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions";
    if (!isSupportedHttpURL(url))
        throw EmbeddedLLMError::unavailable("invalid validation URL");
    const Json body{
        {"model", validationAlias},
        {"temperature", 0},
        {"max_tokens", 16},
        {"stream", false},
        {"messages",
         Json::array(
             {Json{{"role", "system"},
                   {"content", "Translate the user's text into Simplified Chinese. Return only the translation."}},
              Json{{"role", "user"}, {"content", "Hello."}}})}};
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = dumpJsonEscapingSlashes(body);
    // Limits silence on the connection, separately from healthLimit, which covers only the wait
    // for the server to come up.
    request.idleTimeoutSeconds = validationRequestTimeoutSeconds;

    const HttpResponse response = performHttpRequest(std::move(request), cancellation);
    if (response.statusCode == 0)
        throw EmbeddedLLMError::invalidResponse("validation missing HTTP response");
    // The body goes into the error to show the server's own reason; bytes that are not UTF-8 are
    // replaced so the message stays valid text.
    if (response.statusCode < 200 || response.statusCode > 299)
        throw EmbeddedLLMError::invalidResponse("validation status=" + std::to_string(response.statusCode) +
                                                " body=" + (isValidUTF8(response.body) ? response.body : "<binary>"));
    const std::string answer = ChatCompletionReply::decode(response.body, "validation server").answerText();
    // Uses the same clean-up as real answers, so a reply made up only of a reasoning block or
    // quotes counts as empty and fails the check.
    if (EmbeddedLLMTranslationEngine::cleanOutput(answer).empty())
        throw EmbeddedLLMError::invalidResponse("validation returned empty output");
}

} // namespace

// Runs on its own port and process and never touches binding_, so the shared server can go on
// serving meanwhile. Returning normally means the model passed; every failure is thrown.
void EmbeddedLLMTranslationEngine::validateModel(const std::filesystem::path& modelFile, std::stop_token cancellation,
                                                 std::chrono::milliseconds healthLimit) {
    // The cheap file checks come first, so a broken download or a missing executable costs neither
    // pipes nor a process.
    if (!isUsableModelFile(modelFile))
        throw EmbeddedLLMError::unavailable("downloaded model is not a valid GGUF file");
    const std::filesystem::path runtime = locateRuntimeDirectory();
    const std::filesystem::path executable = localServerExecutable(runtime);
    if (!isExecutableFile(executable))
        throw EmbeddedLLMError::unavailable("llama-server missing at " + executable.string());

    const int port = randomValidationPort();
    std::array<Pipe, 2> pipes;
    for (Pipe& pipe : pipes) {
        int ends[2];
        // O_CLOEXEC keeps these ends out of unrelated child processes. A stray copy of a write end
        // would hold the stream open after the server had gone.
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            // The reason is saved first because closing the pipes may change errno. Pipes not yet
            // made still hold -1 and are skipped.
            const std::string reason = std::strerror(errno);
            for (Pipe& made : pipes)
                made.close();
            throw EmbeddedLLMError::unavailable(reason);
        }
        pipe = {ends[0], ends[1]};
    }
    auto closePipes = [&pipes] {
        for (Pipe& pipe : pipes)
            pipe.close();
    };

    std::optional<LocalServerProcess> child;
    try {
        child = LocalServerProcess::spawn(executable, validationArguments(modelFile, port), executable.parent_path(),
                                          {pipes[0].writeEnd, pipes[1].writeEnd});
    } catch (const LocalServerError& error) {
        // No forwarder or child exists yet, so the pipes are all there is to release.
        closePipes();
        throw EmbeddedLLMError::unavailable(error.detail());
    }
    // Only the server holds the write ends now, so its exit ends the readers' input.
    pipes[0].closeWriteEnd();
    pipes[1].closeWriteEnd();
    std::optional<OutputForwarder> forwarder;
    forwarder.emplace(pipes[0].readEnd, pipes[1].readEnd);
    // Every path from here stops the readers, ends the server and releases the pipes.
    auto cleanUp = [&] {
        // The order matters: the reader thread is joined before closePipes, so no descriptor is
        // closed while it is still being polled.
        forwarder.reset();
        child->stop();
        closePipes();
    };

    DebugLogger& logger = DebugLogger::shared();
    if (logger.enabled())
        logger.log("[embedded-llm] validation started pid=" + std::to_string(child->pid()) +
                   " port=" + std::to_string(port) + " model=" + modelFile.filename().string());
    try {
        // The inner try only translates errors from the wait; the outer one cleans up after those
        // and after any failure of the request, then passes the exception on unchanged.
        try {
            waitForLocalServerHealth(*child, port, healthLimit, [&] { return cancellation.stop_requested(); });
        } catch (const LocalServerError& error) {
            if (error.kind() == LocalServerError::Kind::serverExited)
                throw EmbeddedLLMError::serverExited();
            if (error.kind() == LocalServerError::Kind::timedOut)
                throw EmbeddedLLMError::timedOut();
            // With exit and timeout handled above, what remains is treated as the caller's stop
            // request.
            throw CancellationError();
        }
        sendValidationRequest(port, cancellation);
    } catch (...) {
        cleanUp();
        throw;
    }
    if (logger.enabled())
        logger.log("[embedded-llm] validation complete model=" + modelFile.filename().string());
    cleanUp();
}

} // namespace norvale
