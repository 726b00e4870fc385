// The advanced model's download: attempts, resume, response checks, verification and test load.
#include "realtime/engines/AdvancedModelDownloadManager.h"

#include "common/CancellationError.h"
#include "common/http/HttpClient.h"
#include "common/text/TextUtilities.h"
#include "realtime/engines/EmbeddedLLMTranslationEngine.h"
#include "realtime/engines/LocalModelFiles.h"
#include "realtime/services/DebugLogger.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace norvale {
namespace {

void log(const std::string& message) {
    DebugLogger& logger = DebugLogger::shared();
    if (logger.enabled())
        logger.log(message);
}

std::string inQuotes(const std::string& text) {
    return "\"" + text + "\"";
}

AdvancedModelDownloadState stateOf(AdvancedModelDownloadState::Kind kind, std::string message = {}) {
    AdvancedModelDownloadState state;
    state.kind = kind;
    state.message = std::move(message);
    return state;
}

// Uses the overload that reports through an error code, so neither an absent file nor a failed
// removal throws, and callers go on without knowing which it was.
void removeQuietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

// HTTP field names ignore case, hence the lowering of both sides. When a field is repeated, the
// first one wins.
std::optional<std::string> headerValue(const std::vector<HttpHeader>& headers, std::string_view name) {
    for (const HttpHeader& header : headers)
        if (lowercased(header.name) == lowercased(name))
            return header.value;
    return std::nullopt;
}

// Written beside the partial file and renamed over the old one, so a reader sees all or nothing.
std::optional<std::string> writeMetadata(const std::filesystem::path& file, std::optional<std::int64_t> expected) {
    const std::filesystem::path temporary = file.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << dumpJson(encodeJsonValue(PartialDownloadMetadata{expected}));
        // Buffered bytes may reach the disk only at close, so the stream is closed by hand before
        // the check; the destructor would hide that failure.
        out.close();
        if (out.fail()) {
            // A full disk: the half-written record must not be left beside the partial file.
            removeQuietly(temporary);
            return "could not write " + temporary.filename().string();
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    if (error) {
        removeQuietly(temporary);
        return error.message();
    }
    return std::nullopt;
}

// The open partial file; every write goes to its end.
class PartialWriter {
public:
    ~PartialWriter() { close(); }

    // Opens `partial` for this offset: below 1 the partial file and its metadata start over empty.
    // The metadata then records `expected`. Returns the failure's description.
    std::optional<std::string> open(const std::filesystem::path& partial, const std::filesystem::path& metadata,
                                    std::int64_t offset, std::optional<std::int64_t> expected) {
        // An attempt opens the writer a second time when the server ignores its range, so the
        // earlier descriptor has to be released first or it would leak.
        close();
        if (offset < 1) {
            removeQuietly(partial);
            removeQuietly(metadata);
            const int created = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (created < 0)
                return std::string(std::strerror(errno));
            ::close(created);
        }
        // The record is written before any body byte, so a transfer cut off at any later point
        // leaves a partial file together with the size it was meant to reach.
        if (auto error = writeMetadata(metadata, expected))
            return error;
        // Both paths end here. There is no O_CREAT, so resuming with a partial file that has
        // vanished fails instead of appending the tail to a new empty file.
        descriptor_ = ::open(partial.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (descriptor_ < 0)
            return std::string(std::strerror(errno));
        return std::nullopt;
    }

    // False (with errno's description in `error`) when the bytes could not all be written.
    bool write(std::string_view bytes, std::string& error) {
        if (descriptor_ < 0) {
            error = "The file could not be written.";
            return false;
        }
        // One write call may take fewer bytes than asked: of 16384 bytes with 10000 written, the
        // remaining 6384 go round again. A call interrupted by a signal is simply repeated.
        while (!bytes.empty()) {
            const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                error = std::strerror(errno);
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    // May be called repeatedly: -1 marks a closed writer, so open, the destructor and both ends of
    // an attempt can call it without closing a descriptor number that now belongs to another file.
    void close() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = -1;
    }

private:
    int descriptor_ = -1;
};

// The offset a kept partial file resumes from; a partial file that belongs to another size, does
// not start like a model or has unreadable metadata is deleted.
std::int64_t resumableOffset(const std::filesystem::path& partial, const std::filesystem::path& metadata,
                             std::int64_t expected) {
    // Returns 0 so that a caller can delete both files and report a fresh start in one statement.
    auto discard = [&] {
        removeQuietly(partial);
        removeQuietly(metadata);
        return std::int64_t{0};
    };
    std::error_code error;
    // A missing record does not condemn the partial file, nor does one without a size. A recorded
    // size must equal the configured one: 1000 recorded against 1200 configured deletes both files
    // and gives 0.
    if (std::filesystem::exists(metadata, error)) {
        std::ifstream in(metadata, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string decodingError;
        const std::optional<PartialDownloadMetadata> decoded =
            in.bad() ? std::nullopt : decodeJson<PartialDownloadMetadata>(text, decodingError);
        if (!decoded || (decoded->expectedBytes && *decoded->expectedBytes != expected))
            return discard();
    }
    // The offset is the size of the file on disk, not a stored counter, so it matches what was
    // really written even after the process was killed.
    if (hasGGUFMagic(partial))
        if (std::optional<std::int64_t> size = modelFileSize(partial); size && *size > 0)
            return *size;
    // Reached when the file is absent, empty or lacks the magic. With no partial file a leftover
    // record may stay for now; PartialWriter::open deletes it when it starts from 0.
    if (std::filesystem::exists(partial, error))
        return discard();
    return 0;
}

// What a failed completion means for the user.
std::string completionFailureText(std::exception_ptr failure) {
    // An exception_ptr can only be examined by throwing it again, so the handlers choose the text
    // by type. Whatever else the test load or the file system throws ends at the general
    // verification text.
    try {
        std::rethrow_exception(failure);
    } catch (const ModelDownloadError& error) {
        return error.what();
    } catch (const CancellationError&) {
        return "下载已取消。";
    } catch (const HttpError& error) {
        return modelDownloadTransferFailureText(error);
    } catch (...) {
        return "模型下载完成后未能通过加载验证。";
    }
}

std::string describe(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

// A response the download refuses; the transfer ends and the text is the attempt's failure.
struct RefusedResponse {
    std::string text;
};

// The outcome of one failed attempt; `final` failures are not retried.
struct AttemptFailure {
    std::string text;
    bool final = false;
};

} // namespace

// The byte counts are stored as numbers besides appearing in the text because keepsPartial
// compares them to decide whether a file can be continued.
ModelDownloadError::ModelDownloadError(Kind kind, const std::string& description, std::int64_t expected,
                                       std::int64_t received)
    : std::runtime_error(description), kind_(kind), expectedBytes_(expected), receivedBytes_(received) {}

ModelDownloadError ModelDownloadError::badHTTPStatus(long status) {
    return {Kind::badHTTPStatus, "模型下载服务返回异常状态码 " + std::to_string(status) + "。"};
}

ModelDownloadError ModelDownloadError::incompleteFile(std::int64_t expectedBytes, std::int64_t receivedBytes) {
    return {Kind::incompleteFile,
            "下载文件不完整（已下载 " + formattedByteCount(receivedBytes) + "，应为 " +
                formattedByteCount(expectedBytes) + "）。",
            expectedBytes, receivedBytes};
}

ModelDownloadError ModelDownloadError::invalidGGUF() {
    return {Kind::invalidGGUF, "下载文件不是可用的模型文件。"};
}

ModelDownloadError ModelDownloadError::missingFileSize() {
    return {Kind::missingFileSize, "无法读取下载文件大小。"};
}

// Kinds that call for the same action by the user share a text; `other` leaves the switch and gets
// the general network text at the end.
std::string modelDownloadTransferFailureText(const HttpError& error) {
    switch (error.kind()) {
    case HttpError::Kind::cancelled:
        return "下载已取消。";
    case HttpError::Kind::timedOut:
        return "网络超时，请稍后重试。";
    case HttpError::Kind::cannotFindHost:
    case HttpError::Kind::cannotConnectToHost:
    case HttpError::Kind::networkConnectionLost:
        return "网络不可用，请联网后重试。";
    case HttpError::Kind::invalidURL:
    case HttpError::Kind::headerLineBreak:
        return "模型下载地址无效。";
    case HttpError::Kind::secureConnectionFailed:
        return "无法与模型下载服务建立安全连接。";
    case HttpError::Kind::tooManyRedirects:
        return "模型下载服务的重定向次数过多。";
    case HttpError::Kind::cannotDecodeContentData:
        return "无法解码模型下载服务返回的数据。";
    case HttpError::Kind::other:
        break;
    }
    return "模型下载时发生网络错误，请稍后重试。";
}

// Units are powers of 1000, not 1024, with more decimals for larger units: 1234567 gives 1.2 MB
// and 1234567890 gives 1.23 GB. Sizes below 1000 are written out in bytes.
std::string formattedByteCount(std::int64_t bytes) {
    if (bytes == 0)
        return "Zero KB";
    if (bytes > -1000 && bytes < 1000)
        return std::to_string(bytes) + (bytes == 1 || bytes == -1 ? " byte" : " bytes");
    struct Unit {
        const char* name;
        double size;
        int decimals;
    };
    static constexpr Unit units[] = {{"KB", 1e3, 0}, {"MB", 1e6, 1}, {"GB", 1e9, 2}, {"TB", 1e12, 2}, {"PB", 1e15, 2}};
    std::size_t index = 0;
    // The conversion to double comes before abs, since the most negative 64-bit integer has no
    // positive counterpart in its own type.
    const double magnitude = std::abs(static_cast<double>(bytes));
    while (index + 1 < std::size(units) && magnitude >= units[index + 1].size)
        ++index;
    // A value that rounds up to 1000 of one unit is shown as 1 of the next.
    auto rounded = [&](std::size_t unit) {
        // Scaling by a power of ten rounds to the unit's decimals: 1234567 bytes are 1.234567 MB,
        // times 10 and rounded 12, divided again 1.2.
        const double scale = std::pow(10.0, units[unit].decimals);
        return std::round(magnitude / units[unit].size * scale) / scale;
    };
    // 999950 bytes first select KB, where they round to 1000; moving to MB gives 1.0, shown as 1
    // MB rather than 1000 KB.
    if (index + 1 < std::size(units) && rounded(index) >= 1000)
        ++index;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", units[index].decimals, rounded(index));
    std::string number = text;
    // Zeros are removed only behind a decimal point: 2.50 becomes 2.5 and 3.00 becomes 3, while
    // 500 in KB, which has no point, keeps its zeros.
    if (number.find('.') != std::string::npos) {
        while (number.back() == '0')
            number.pop_back();
        if (number.back() == '.')
            number.pop_back();
    }
    return (bytes < 0 ? "-" : "") + number + " " + units[index].name;
}

// Splits a value such as "bytes 400-999/1000" at the slash into "400-999" and "1000", which give
// start 400 and total 1000. A missing header, another unit or a different number of pieces gives
// an empty result, and validateResponse then falls back on other sources for the size.
AdvancedModelDownloadManager::ContentRange
AdvancedModelDownloadManager::parseContentRange(const std::optional<std::string>& header) {
    if (!header)
        return {};
    const std::string value = trimWhitespace(*header);
    if (!lowercased(value).starts_with("bytes "))
        return {};
    std::vector<std::string> pieces;
    std::string_view rest = std::string_view(value).substr(6);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        // Empty pieces are skipped, so a leading or doubled slash adds nothing to the count
        // checked below.
        if (slash != 0)
            pieces.emplace_back(rest.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    if (pieces.size() != 2)
        return {};
    ContentRange range;
    std::string_view first = pieces[0];
    // Leading dashes are dropped so that the next dash found is the one between first and last
    // byte; otherwise the text before it would be empty.
    while (first.starts_with('-'))
        first.remove_prefix(1);
    range.start = decimalInteger(first.substr(0, first.find('-')));
    range.total = decimalInteger(pieces[1]);
    return range;
}

std::filesystem::path AdvancedModelDownloadManager::destinationFile(const std::filesystem::path& modelsFolder) {
    return modelsFolder / modelFileName(TranslationModelTier::advanced);
}

// The partial file lies in the same folder as the finished model, so the rename in complete stays
// within that folder and needs no copy of the data. The leading dot hides it from ordinary
// listings.
std::filesystem::path AdvancedModelDownloadManager::partialFile(const std::filesystem::path& modelsFolder) {
    return modelsFolder / ("." + std::string(modelFileName(TranslationModelTier::advanced)) + ".download");
}

std::filesystem::path AdvancedModelDownloadManager::metadataFile(const std::filesystem::path& modelsFolder) {
    return partialFile(modelsFolder).string() + ".json";
}

// One attempt: the transfer into the partial file with its response checks, then the completion.
class AdvancedModelDownloadManager::Attempt {
public:
    // The token is held by reference and must outlive the attempt; the manager's run passes its
    // own parameter, which does. `number` counts from 1, as the choice of address relies on.
    Attempt(AdvancedModelDownloadManager& manager, int number, const std::stop_token& cancellation)
        : manager_(manager), number_(number), cancellation_(cancellation) {}

    // Nothing on success (the state is then available).
    std::optional<AttemptFailure> run() {
        // The steps build on each other: find the folder, choose the address, work out the resume
        // offset, open the partial file, transfer, then complete. Failures of the folder or the
        // first open are final, so the manager does not try again after them.
        try {
            folder_ = localModelsDirectory();
        } catch (const std::exception& error) {
            log("[model-download] directory failed error=" + inQuotes(error.what()));
            return AttemptFailure{"无法创建模型目录。", true};
        }
        partial_ = partialFile(folder_);
        metadata_ = metadataFile(folder_);
        const std::vector<std::string> addresses = advancedModelDownloadURLs();
        // Each attempt takes the next address and the last one is reused: with two addresses,
        // attempts 1, 2 and 3 use the first, second and second. The empty list is tested first
        // because its size minus 1 would wrap around.
        const std::string address = addresses.empty() ? primaryAdvancedModelDownloadURL()
                                                      : addresses[std::min<std::size_t>(number_, addresses.size()) - 1];
        configuredBytes_ = advancedModelExpectedBytes();

        std::int64_t offset = resumableOffset(partial_, metadata_, configuredBytes_);
        // All bytes are already there, for instance when the program ended before verification. A
        // range starting at the end of the file would have nothing to fetch, so the attempt goes
        // straight to the checks.
        if (offset == configuredBytes_) {
            log("[model-download] resume complete partial bytes=" + std::to_string(offset));
            manager_.publish(stateOf(AdvancedModelDownloadState::Kind::verifying));
            return complete(offset);
        }
        // A file longer than the configured size cannot be a beginning of it. Offset 0 also makes
        // the open below start an empty file and keeps the Range header out of the request.
        if (offset > configuredBytes_) {
            removeQuietly(partial_);
            removeQuietly(metadata_);
            offset = 0;
        }
        if (auto error = writer_.open(partial_, metadata_, offset, configuredBytes_)) {
            log("[model-download] partial open failed error=" + inQuotes(*error));
            return AttemptFailure{"无法写入模型下载文件。", true};
        }

        HttpRequest request;
        request.url = address;
        // A compressed body would break the byte arithmetic: Content-Length, the resume offset and
        // the size on disk must all count the bytes of the model file itself.
        request.headers.push_back({"Accept-Encoding", "identity"});
        // The size on disk is also the index of the first missing byte, as positions count from 0:
        // after 400 bytes the request asks for "bytes=400-", which runs to the end.
        if (offset > 0)
            request.headers.push_back({"Range", "bytes=" + std::to_string(offset) + "-"});
        request.idleTimeoutSeconds = manager_.options_.requestTimeoutSeconds;
        request.totalTimeoutSeconds = manager_.options_.resourceTimeoutSeconds;
        request.cancelRequested = [this] { return cancellation_.stop_requested(); };
        // Counting starts at the offset, so a resumed download continues its progress: 400 of 1000
        // bytes is published as 0.4 before the first new byte arrives.
        resumeOffset_ = receivedBytes_ = offset;
        expectedBytes_ = configuredBytes_;
        publishProgress();
        log("[model-download] start attempt=" + std::to_string(number_) + " resume_offset=" + std::to_string(offset) +
            " url=" + address);

        HttpStreamCallbacks callbacks;
        callbacks.onResponseHeaders = [this](long status, const std::vector<HttpHeader>& headers) {
            validateResponse(status, headers);
        };
        callbacks.onData = [this](std::string_view bytes) { return appendReceivedData(bytes); };
        std::optional<std::string> failure;
        try {
            // A failed disk write makes appendReceivedData end the transfer, which the HTTP client
            // reports as an error of its own. The stored text takes precedence so that the user
            // learns the actual cause.
            if (std::optional<HttpError> error = performStreamingHttpRequest(request, callbacks))
                failure = pendingFailure_.value_or(modelDownloadTransferFailureText(*error));
        } catch (const RefusedResponse& refused) {
            failure = refused.text;
        }
        // Closes the file on success and failure alike. After a failure the partial file and its
        // record stay on disk, and the next attempt resumes from them.
        writer_.close();
        if (failure) {
            log("[model-download] failed error=" + inQuotes(*failure));
            return AttemptFailure{*failure};
        }
        return complete(expectedBytes_);
    }

private:
    void publishProgress() {
        AdvancedModelDownloadState state = stateOf(AdvancedModelDownloadState::Kind::downloading);
        state.receivedBytes = receivedBytes_;
        // Without a positive total there is neither a total nor a fraction to publish, which also
        // rules out a division by zero.
        if (expectedBytes_ && *expectedBytes_ >= 1) {
            state.totalBytes = expectedBytes_;
            state.progress = static_cast<double>(receivedBytes_) / static_cast<double>(*expectedBytes_);
        }
        manager_.publish(state);
    }

    // Decides on a response before any of its body is written; throws RefusedResponse.
    void validateResponse(long status, const std::vector<HttpHeader>& headers) {
        // The range test below would refuse status 0 as well; testing it first gives it a text
        // without a meaningless status code.
        if (status == 0)
            throw RefusedResponse{"模型下载服务返回异常响应。"};
        if (status < 200 || status > 299)
            throw RefusedResponse{ModelDownloadError::badHTTPStatus(status).what()};
        // The answer's own length; 0 when it states none.
        const std::int64_t length =
            std::max<std::int64_t>(0, decimalInteger(headerValue(headers, "Content-Length").value_or("")).value_or(0));
        // A 200 answer to a range request carries the whole file from byte 0. Appending it to 400
        // kept bytes would repeat the beginning, so counters and file are reset before the first
        // body byte arrives.
        if (resumeOffset_ >= 1 && status == 200) {
            log("[model-download] server ignored range; restarting partial");
            resumeOffset_ = receivedBytes_ = 0;
            expectedBytes_ = length > 0 ? length : configuredBytes_;
            if (auto error = writer_.open(partial_, metadata_, 0, expectedBytes_)) {
                log("[model-download] partial reset failed error=" + inQuotes(*error));
                throw RefusedResponse{"无法重置模型下载文件。"};
            }
            publishProgress();
            return;
        }
        // The body continues the file only if it starts at the requested offset. The total comes
        // from Content-Range, else from offset plus length (400 + 600 = 1000), else from the
        // configured size; the comparison with the maximum keeps that sum from overflowing. A
        // range without a readable start is accepted.
        if (resumeOffset_ >= 1 && status == 206) {
            const ContentRange range = parseContentRange(headerValue(headers, "Content-Range"));
            if (range.start && *range.start != resumeOffset_)
                throw RefusedResponse{"模型下载服务返回的续传位置异常。"};
            if (range.total)
                expectedBytes_ = range.total;
            else if (length > 0 && length <= std::numeric_limits<std::int64_t>::max() - resumeOffset_)
                expectedBytes_ = resumeOffset_ + length;
            else
                expectedBytes_ = configuredBytes_;
            (void)writeMetadata(metadata_, expectedBytes_);
            return;
        }
        if (resumeOffset_ >= 1) // another success status to a range request: its body is no continuation
            throw RefusedResponse{ModelDownloadError::badHTTPStatus(status).what()};
        // A fresh download takes the size the server states, and complete later checks against it.
        // Failing to record it does not stop the transfer, because the record serves only a later
        // resume.
        expectedBytes_ = length > 0 ? length : configuredBytes_;
        (void)writeMetadata(metadata_, expectedBytes_);
    }

    bool appendReceivedData(std::string_view bytes) {
        std::string error;
        // Returning false asks the HTTP client to end the transfer; run then finds the reason in
        // pendingFailure_.
        if (!writer_.write(bytes, error)) {
            pendingFailure_ = "无法写入模型下载文件。";
            log("[model-download] append failed error=" + inQuotes(error));
            return false;
        }
        // Counted only after the whole chunk is written, so the published number never runs ahead
        // of the file.
        receivedBytes_ += static_cast<std::int64_t>(bytes.size());
        publishProgress();
        return true;
    }

    std::optional<AttemptFailure> complete(std::optional<std::int64_t> expected) {
        writer_.close();
        const std::filesystem::path destination = destinationFile(folder_);
        try {
            if (!isUsableModelFile(partial_))
                throw ModelDownloadError::invalidGGUF();
            const std::optional<std::int64_t> size = modelFileSize(partial_);
            if (!size)
                throw ModelDownloadError::missingFileSize();
            // The size learned from the response goes before the configured one. A value of 0 or
            // less means that no size is known, and the comparison is skipped.
            const std::int64_t wanted = expected.value_or(configuredBytes_);
            if (wanted > 0 && wanted != *size)
                throw ModelDownloadError::incompleteFile(wanted, *size);
            removeQuietly(destination);
            std::filesystem::rename(partial_, destination);
            std::error_code ignored;
            std::filesystem::permissions(destination, std::filesystem::perms(0644),
                                         std::filesystem::perm_options::replace, ignored);
            removeQuietly(metadata_);
            manager_.publish(stateOf(AdvancedModelDownloadState::Kind::verifying));
            // The test load runs on the file at its final place, after the rename. If it throws,
            // the handler below clears the destination too, unless keepsPartial recognises a file
            // that merely stopped short.
            manager_.options_.validateModel(destination, cancellation_);
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            if (!keepsPartial(failure)) {
                removeQuietly(destination);
                removeQuietly(partial_);
                removeQuietly(metadata_);
            }
            log("[model-download] complete failed error=" + inQuotes(describe(failure)));
            return AttemptFailure{completionFailureText(failure)};
        }
        // Published only once the test load has returned without an exception, so this state
        // implies a model that could be loaded.
        manager_.publish(stateOf(AdvancedModelDownloadState::Kind::available));
        log("[model-download] complete verified path=" + destination.string());
        return std::nullopt;
    }

    // Only a file that stopped short is kept, so the next attempt continues it.
    static bool keepsPartial(std::exception_ptr failure) {
        // With 1000 bytes expected, 400 received are kept, while 0 or 1200 are not, since neither
        // can be continued. Cancellation during the test load is another type and gives false.
        try {
            std::rethrow_exception(failure);
        } catch (const ModelDownloadError& error) {
            return error.kind() == ModelDownloadError::Kind::incompleteFile && error.receivedBytes() >= 1 &&
                   error.receivedBytes() < error.expectedBytes();
        } catch (...) {
            return false;
        }
    }

    AdvancedModelDownloadManager& manager_;
    int number_;
    const std::stop_token& cancellation_;
    std::filesystem::path folder_;
    std::filesystem::path partial_;
    std::filesystem::path metadata_;
    // The size the program is configured with; it decides whether an existing partial file fits.
    // expectedBytes_ starts from it and may be replaced by what the server states.
    std::int64_t configuredBytes_ = 0;
    PartialWriter writer_;
    // Where the body of this attempt begins in the file; 0 means a full download, also after the
    // server ignored the range.
    std::int64_t resumeOffset_ = 0;
    std::int64_t receivedBytes_ = 0;
    std::optional<std::int64_t> expectedBytes_;
    std::optional<std::string> pendingFailure_;
};

AdvancedModelDownloadManager::AdvancedModelDownloadManager() : AdvancedModelDownloadManager(Options{}) {}

AdvancedModelDownloadManager::AdvancedModelDownloadManager(Options options) : options_(std::move(options)) {
    if (!options_.validateModel)
        options_.validateModel = [](const std::filesystem::path& model, std::stop_token cancellation) {
            EmbeddedLLMTranslationEngine::validateModel(model, cancellation);
        };
}

AdvancedModelDownloadManager::~AdvancedModelDownloadManager() {
    // Joining here, while every member still exists, matters because the worker uses the mutex,
    // the state and the callback. The stop request reaches both the transfer and the test load,
    // which receive the same token.
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();
    }
}

AdvancedModelDownloadState AdvancedModelDownloadManager::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

// A publish already under way has copied the former callback and may still call it once after this
// returns.
void AdvancedModelDownloadManager::setOnChange(std::function<void()> onChange) {
    std::lock_guard lock(mutex_);
    onChange_ = std::move(onChange);
}

bool AdvancedModelDownloadManager::startAttempt() {
    std::lock_guard lock(mutex_);
    if (running_)
        return false;
    // Joining with the mutex held cannot deadlock: the worker clears running_ as its last use of
    // the mutex, so seeing false here means that it has released the lock.
    if (worker_.joinable())
        worker_.join(); // the previous download has ended; only its thread is left
    running_ = true;
    // running_ is cleared only after run has published the final state, so whoever returns from
    // wait finds that state in place. The new thread cannot reach this step before startAttempt
    // gives up the mutex.
    worker_ = std::jthread([this](std::stop_token cancellation) {
        run(cancellation);
        std::lock_guard done(mutex_);
        running_ = false;
        idle_.notify_all();
    });
    return true;
}

void AdvancedModelDownloadManager::wait() {
    std::unique_lock lock(mutex_);
    // Returns at once when no download runs. It must not be called from the change callback: that
    // runs on the worker, which would then wait for its own end.
    idle_.wait(lock, [this] { return !running_; });
}

// The callback is copied under the lock and called outside it, so it can call state() or
// setOnChange without locking the mutex a second time. It runs on the worker thread.
void AdvancedModelDownloadManager::publish(AdvancedModelDownloadState state) {
    std::function<void()> onChange;
    {
        std::lock_guard lock(mutex_);
        state_ = std::move(state);
        onChange = onChange_;
    }
    if (onChange)
        onChange();
}

void AdvancedModelDownloadManager::run(std::stop_token cancellation) {
    // Every pass builds a new Attempt, so counters and pending failures do not carry over;
    // progress passes from one to the next only through the partial file and its record on disk.
    for (int number = 1;; ++number) {
        std::optional<AttemptFailure> failure = Attempt(*this, number, cancellation).run();
        if (!failure)
            return;
        // With a maximum of 2, an ordinary failure of attempt 1 leads to attempt 2, and its
        // failure ends the loop. Final failures and a requested stop end it at once.
        if (failure->final || number >= options_.maximumAutomaticAttempts || cancellation.stop_requested()) {
            std::string message = failure->text;
            if (!message.ends_with("。"))
                message += "。";
            message += "已自动尝试 2 次，仍未完成可用性验证，请稍后重试或联系支持。";
            // The folder lookup can throw, and may be the very failure being reported; `kept` then
            // stays empty and the sentence about the kept part is left out.
            std::optional<std::int64_t> kept;
            try {
                kept = modelFileSize(partialFile(localModelsDirectory()));
            } catch (const std::exception&) {
            }
            if (kept && *kept > 0)
                message += "已保留已下载部分（" + formattedByteCount(*kept) + "），下次会继续下载。";
            publish(stateOf(AdvancedModelDownloadState::Kind::failed, message));
            return;
        }
        // The next attempt follows without a pause. Only this log line records the reason, since
        // the failed state is published just for the last attempt.
        log("[model-download] retry attempt=" + std::to_string(number + 1) + " reason=" + inQuotes(failure->text));
    }
}

} // namespace norvale
