// A small client of the usage-analytics service's HTTP ingestion: super properties, an in-memory
// queue, periodic and requested uploads of JSON batches.
#pragma once

#include "common/BuildSettings.h"
#include "common/analytics/AnalyticsEvent.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norvale {

struct AnalyticsClientOptions {
    // The project token. With an empty token the client accepts everything and sends nothing.
    std::string token;
    // Base address of the ingestion service; batches are posted to <ingestionURL>/track.
    std::string ingestionURL = build::analyticsIngestionURL;
    // Queued events are uploaded this often without being asked (taken within 0.1 s ... 24 h).
    std::chrono::milliseconds flushInterval{std::chrono::seconds(60)};
    // Send batches gzip-compressed (Content-Encoding: gzip).
    bool gzipUploads = true;
};

// Thread-safe. Events wait in memory until a flush or the periodic upload sends them; an upload that
// fails in transport or with a server error is tried again at the next upload, one the service
// rejects is dropped. Nothing is kept between runs but the anonymous device identity, a random id in
// the user's application-support folder that lets the service count installations.
class AnalyticsClient {
public:
    // Starts the upload thread. Never blocks on the network.
    explicit AnalyticsClient(AnalyticsClientOptions options);

    // Stops the upload thread, cancelling an upload in progress, and returns promptly. Events still
    // queued are dropped and completions not yet called are never called.
    ~AnalyticsClient();

    AnalyticsClient(const AnalyticsClient&) = delete;
    AnalyticsClient& operator=(const AnalyticsClient&) = delete;

    // Adds properties sent with every event tracked from now on; a key registered again takes the new value.
    void registerSuperProperties(const AnalyticsProperties& properties);

    // Queues one event with the super properties; its own properties win over super properties of the
    // same key. Returns at once.
    void track(const std::string& eventName, const AnalyticsProperties& properties);

    // Asks for everything queued so far to be uploaded now, on the upload thread. `completion` (may be
    // empty) is called once on that thread when the upload has ended, delivered or not.
    void flush(std::function<void()> completion = {});

private:
    enum class UploadOutcome { delivered, retryLater, rejected };

    void runUploads();
    // Sends the events in batches; returns those to try again later.
    std::vector<AnalyticsEvent> uploadAll(std::vector<AnalyticsEvent> events);
    UploadOutcome uploadBatch(std::span<const AnalyticsEvent> batch);

    const AnalyticsClientOptions options_;
    const std::string deviceId_;

    std::mutex mutex_;
    std::condition_variable wake_;
    AnalyticsProperties superProperties_;
    std::deque<AnalyticsEvent> queue_;
    std::vector<std::function<void()>> completions_;
    bool flushRequested_ = false;
    bool stopping_ = false;
    std::atomic<bool> cancelled_{false};
    std::thread uploader_;
};

} // namespace norvale
