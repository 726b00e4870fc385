// Downloading the advanced tier's model into the models folder: resumable into a hidden partial
// file with its expected size beside it, checked for size and GGUF header, moved into place and
// test-loaded before it counts as available; a failed attempt is retried once, from the second
// download address when there is one.
#pragma once

#include "common/JsonRecord.h"
#include "realtime/services/AdvancedModelDownloadState.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace norvale {

// The download's own failures, described in the user's language.
class ModelDownloadError : public std::runtime_error {
public:
    enum class Kind { badHTTPStatus, incompleteFile, invalidGGUF, missingFileSize };

    static ModelDownloadError badHTTPStatus(long status);
    static ModelDownloadError incompleteFile(std::int64_t expectedBytes, std::int64_t receivedBytes);
    static ModelDownloadError invalidGGUF();
    static ModelDownloadError missingFileSize();

    Kind kind() const { return kind_; }
    std::int64_t expectedBytes() const { return expectedBytes_; }
    std::int64_t receivedBytes() const { return receivedBytes_; }

private:
    ModelDownloadError(Kind kind, const std::string& description, std::int64_t expected = 0, std::int64_t received = 0);
    Kind kind_;
    std::int64_t expectedBytes_;
    std::int64_t receivedBytes_;
};

// Which total size a partial file belongs to; stored beside it as {"expectedBytes":N}.
struct PartialDownloadMetadata {
    std::optional<std::int64_t> expectedBytes;

    static constexpr auto jsonFields() {
        return std::tuple{Field{"expectedBytes", &PartialDownloadMetadata::expectedBytes}};
    }
};

class HttpError;

// What a failed transfer tells the user, in Chinese: a cancellation, a time-out, or no network at all
// (the host is not found, refuses or drops the connection) each have their own text; every other
// transport failure says what went wrong in words of its own, never the HTTP layer's English text.
std::string modelDownloadTransferFailureText(const HttpError& error);

// A byte count as a file size is shown: "Zero KB", "1 byte", "12 bytes", "12 KB", "1.3 MB", "1.28 GB"
// (powers of 1000, trailing fraction zeros dropped).
std::string formattedByteCount(std::int64_t bytes);

class AdvancedModelDownloadManager {
public:
    // Test-loads the finished model (EmbeddedLLMTranslationEngine::validateModel by default); any
    // exception fails the attempt.
    using ModelValidator = std::function<void(const std::filesystem::path& model, std::stop_token cancellation)>;

    struct Options {
        ModelValidator validateModel;
        int maximumAutomaticAttempts = 2;
        double requestTimeoutSeconds = 120;    // no byte moving for this long ends the transfer
        double resourceTimeoutSeconds = 86400; // limit for a whole transfer
    };

    AdvancedModelDownloadManager();
    explicit AdvancedModelDownloadManager(Options options);
    // Cancels a running download and waits for its thread.
    ~AdvancedModelDownloadManager();
    AdvancedModelDownloadManager(const AdvancedModelDownloadManager&) = delete;
    AdvancedModelDownloadManager& operator=(const AdvancedModelDownloadManager&) = delete;

    AdvancedModelDownloadState state() const;

    // Called on the download's thread after every change of state (progress after every received
    // piece). Set it before starting.
    void setOnChange(std::function<void()> onChange);

    // Starts a download on the manager's own thread, resuming a kept partial file: false (and
    // nothing happens) while one is running.
    bool startAttempt();

    // Blocks until the running download has ended (available or failed).
    void wait();

    // The hidden partial file, its metadata and the destination in `modelsFolder`.
    static std::filesystem::path partialFile(const std::filesystem::path& modelsFolder);
    static std::filesystem::path metadataFile(const std::filesystem::path& modelsFolder);
    static std::filesystem::path destinationFile(const std::filesystem::path& modelsFolder);

    // The start byte and total of a "Content-Range" value ("bytes 100-199/200"); each absent when
    // it cannot be read. Pure.
    struct ContentRange {
        std::optional<std::int64_t> start;
        std::optional<std::int64_t> total;
        bool operator==(const ContentRange&) const = default;
    };
    static ContentRange parseContentRange(const std::optional<std::string>& header);

private:
    class Attempt;

    void run(std::stop_token cancellation);
    void publish(AdvancedModelDownloadState state);

    Options options_;
    mutable std::mutex mutex_; // guards state_, onChange_ and the worker
    AdvancedModelDownloadState state_;
    std::function<void()> onChange_;
    std::condition_variable idle_; // signalled when a download ends
    std::jthread worker_;
    bool running_ = false;
};

} // namespace norvale
