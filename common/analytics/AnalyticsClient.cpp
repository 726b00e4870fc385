// The usage-analytics client: queueing under a lock, one upload thread, batches over HTTP.
#include "common/analytics/AnalyticsClient.h"

#include "common/UserFolders.h"
#include "common/analytics/GzipCompression.h"
#include "platform/http/HttpClient.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace norvale {

namespace {

// The service takes at most this many events per request.
constexpr std::size_t maximumBatchSize = 50;
// Events kept for a later try when uploads keep failing; the oldest go first.
constexpr std::size_t maximumQueuedEvents = 1000;

// Collects usage events in memory and sends them from one background thread. Tracking and flushing
// only touch shared state under the mutex; the thread takes the whole queue, releases the lock,
// uploads in batches, then puts back what should be retried. An empty token turns tracking off,
// though the thread still runs and answers flushes. Destruction cancels uploads and joins the
// thread.
std::string randomHex(std::size_t bytes) {
    std::random_device device;
    std::string hex;
    for (std::size_t i = 0; i < bytes; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(device() & 0xff));
        hex += digits;
    }
    return hex;
}

// Matches what randomHex(16) yields: 16 bytes as 32 lower-case digits. A file with other content
// is ignored and a new id is made.
bool isDeviceId(const std::string& text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The installation's anonymous id, created on first use. When the file cannot be read or written the
// id lasts for this run only.
std::string loadOrCreateDeviceId() {
    std::filesystem::path file = applicationSupportDirectory() / "analytics-device-id";
    if (int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        char buffer[64];
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        if (count > 0) {
            std::string text(buffer, static_cast<std::size_t>(count));
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            if (isDeviceId(text))
                return text;
        }
    }
    std::string id = randomHex(16);
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    // Written beside the final name and renamed into place, so a reader never sees half an id.
    std::filesystem::path partial = file;
    partial += "." + randomHex(4) + ".tmp";
    // O_EXCL refuses an existing file, so two processes never write the same partial one, and mode
    // 0600 keeps it to the user.
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return id;
    std::string line = id + "\n";
    bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    if (!written || ::rename(partial.c_str(), file.c_str()) != 0)
        ::unlink(partial.c_str());
    return id;
}

std::int64_t millisecondsSinceEpoch() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

// The thread starts in the body, after every member it uses has been constructed. With an empty
// token no id file is read or created.
AnalyticsClient::AnalyticsClient(AnalyticsClientOptions options)
    : options_(std::move(options)), deviceId_(options_.token.empty() ? std::string() : loadOrCreateDeviceId()) {
    uploader_ = std::thread([this] { runUploads(); });
}

// Sets the stop flag under the lock so the thread cannot miss it between testing its condition and
// going to sleep. Events still queued are dropped, not sent.
AnalyticsClient::~AnalyticsClient() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Read without the lock by a running upload, which can then end early instead of holding up
    // the join.
    cancelled_ = true;
    wake_.notify_all();
    uploader_.join();
}

void AnalyticsClient::registerSuperProperties(const AnalyticsProperties& properties) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : properties)
        superProperties_[key] = value;
}

void AnalyticsClient::track(const std::string& eventName, const AnalyticsProperties& properties) {
    if (options_.token.empty())
        return;
    std::lock_guard lock(mutex_);
    // Starts from a copy of the super properties, so an event's own property wins over a shared
    // one of the same name.
    AnalyticsEvent event{eventName, superProperties_};
    for (const auto& [key, value] : properties)
        event.properties[key] = value;
    // The service's own keys come last, so no property can stand in for them.
    event.properties["token"] = options_.token;
    event.properties["time"] = millisecondsSinceEpoch();
    event.properties["distinct_id"] = deviceId_;
    // Made once per event and kept when the event is sent again, so a repeat after a lost reply
    // carries the same id.
    event.properties["$insert_id"] = randomHex(16);
    queue_.push_back(std::move(event));
    if (queue_.size() > maximumQueuedEvents)
        queue_.pop_front();
}

// Only requests an upload and returns. The completion runs later on the upload thread, after the
// attempt, whether or not the events were delivered, and is skipped once cancellation is set.
void AnalyticsClient::flush(std::function<void()> completion) {
    {
        std::lock_guard lock(mutex_);
        flushRequested_ = true;
        if (completion)
            completions_.push_back(std::move(completion));
    }
    wake_.notify_all();
}

void AnalyticsClient::runUploads() {
    std::unique_lock lock(mutex_);
    // Bounded both ways: no busy loop on a zero interval, no clock overflow on a huge one.
    auto interval = std::clamp<std::chrono::milliseconds>(options_.flushInterval, std::chrono::milliseconds(100),
                                                          std::chrono::hours(24));
    auto nextUpload = std::chrono::steady_clock::now() + interval;
    for (;;) {
        // The condition filters out spurious wakes; a timeout falls through with neither flag set
        // and uploads as a regular round.
        wake_.wait_until(lock, nextUpload, [this] { return stopping_ || flushRequested_; });
        if (stopping_)
            return;
        // Cleared before the lock is released, so a flush asked for during the upload starts
        // another round at once.
        flushRequested_ = false;
        std::vector<AnalyticsEvent> events(std::make_move_iterator(queue_.begin()),
                                           std::make_move_iterator(queue_.end()));
        queue_.clear();
        std::vector<std::function<void()>> completions = std::move(completions_);
        completions_.clear();
        // Uploads and callbacks must run unlocked: track() would otherwise wait on the network,
        // and a completion calling flush() would deadlock on the mutex.
        lock.unlock();

        std::vector<AnalyticsEvent> undelivered = uploadAll(std::move(events));
        if (!cancelled_)
            for (const auto& completion : completions)
                completion();

        lock.lock();
        // Kept ahead of what was tracked meanwhile, so the service still gets events in order.
        queue_.insert(queue_.begin(), std::make_move_iterator(undelivered.begin()),
                      std::make_move_iterator(undelivered.end()));
        // Trims from the front again: 800 returned plus 300 new events make 1100, so the oldest
        // 100 go.
        while (queue_.size() > maximumQueuedEvents)
            queue_.pop_front();
        nextUpload = std::chrono::steady_clock::now() + interval;
    }
}

// Cuts the events into batches, 120 giving 50, 50 and 20, and returns those to retry in their
// original order. One failed batch does not stop the next; refused ones are dropped just like
// delivered ones.
std::vector<AnalyticsEvent> AnalyticsClient::uploadAll(std::vector<AnalyticsEvent> events) {
    std::vector<AnalyticsEvent> undelivered;
    for (std::size_t start = 0; start < events.size(); start += maximumBatchSize) {
        std::size_t end = std::min(events.size(), start + maximumBatchSize);
        std::span<const AnalyticsEvent> batch(events.data() + start, end - start);
        UploadOutcome outcome = cancelled_ ? UploadOutcome::retryLater : uploadBatch(batch);
        if (outcome == UploadOutcome::retryLater)
            undelivered.insert(undelivered.end(),
                               std::make_move_iterator(events.begin() + static_cast<std::ptrdiff_t>(start)),
                               std::make_move_iterator(events.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    return undelivered;
}

// Sorts each result by whether sending the same batch again could help: throttling, server errors
// and transport failures may pass, while a refusal would repeat.
AnalyticsClient::UploadOutcome AnalyticsClient::uploadBatch(std::span<const AnalyticsEvent> batch) {
    std::string body = encodeAnalyticsBatch(batch);
    if (options_.gzipUploads) {
        std::optional<std::string> compressed = gzipCompressed(body);
        if (!compressed)
            return UploadOutcome::rejected;
        body = std::move(*compressed);
    }
    HttpRequest request;
    request.method = "POST";
    request.url = options_.ingestionURL;
    while (!request.url.empty() && request.url.back() == '/')
        request.url.pop_back();
    request.url += "/track";
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "text/plain"}};
    if (options_.gzipUploads)
        request.headers.push_back({"Content-Encoding", "gzip"});
    request.body = std::move(body);
    request.cancelRequested = [this] { return cancelled_.load(); };
    try {
        HttpResponse response = performHttpRequest(request);
        if (response.statusCode == 429 || response.statusCode >= 500)
            return UploadOutcome::retryLater;
        // The service answers "1" for an accepted batch and "0" for one it refused.
        if (response.statusCode >= 200 && response.statusCode < 300 && response.body != "0")
            return UploadOutcome::delivered;
        return UploadOutcome::rejected;
    } catch (const HttpError& error) {
        // These two kinds lie in the request itself, so a retry would fail the same way every
        // time.
        bool unsendable =
            error.kind() == HttpError::Kind::invalidURL || error.kind() == HttpError::Kind::headerLineBreak;
        return unsendable ? UploadOutcome::rejected : UploadOutcome::retryLater;
    }
}

} // namespace norvale
