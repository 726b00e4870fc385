// Test doubles of the capture service's surroundings: a GUI thread the test pumps by hand and a
// windowing system whose displays, streams and images the test scripts.
#pragma once

#include "platform/screencapture/ScreenCaptureSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace norvale::testing {

using namespace std::chrono_literals;

// The "main thread" of a test: jobs posted from any thread run on the test's thread while it pumps.
class ManualMainLoop {
public:
    std::function<void(std::function<void()>)> poster() {
        return [this](std::function<void()> job) {
            {
                std::lock_guard lock(mutex_);
                jobs_.push_back(std::move(job));
            }
            changed_.notify_all();
        };
    }

    // Runs posted jobs until `done` holds; false when `limit` passed first (the bound only keeps a broken
    // build from hanging).
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                if (!changed_.wait_until(lock, deadline, [&] { return !jobs_.empty(); }))
                    return done();
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
        return true;
    }

    // Runs posted jobs for a while.
    void runFor(std::chrono::milliseconds duration) {
        auto end = std::chrono::steady_clock::now() + duration;
        runUntil([&] { return std::chrono::steady_clock::now() >= end; }, duration + 1s);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
};

// A stream the test feeds by hand, as if from the stream's thread. The test keeps it after the service
// has let its stream go.
class FakeStream {
public:
    FakeStream(ContentFilter filter, StreamConfiguration configuration, CaptureSampleHandler handler)
        : filter(std::move(filter)), configuration(std::move(configuration)), handler_(std::move(handler)) {}

    void startCapture() {
        if (holdStart) {
            std::unique_lock lock(mutex_);
            released_.wait_for(lock, 15s, [&] { return released; });
        }
        if (startError)
            throw ScreenCaptureError(*startError);
        started = true;
    }
    void stopCapture() {
        stopped = true;
        if (stopError)
            throw ScreenCaptureError(*stopError);
    }

    // Lets a held startCapture go on.
    void release() {
        {
            std::lock_guard lock(mutex_);
            released = true;
        }
        released_.notify_all();
    }

    // Hands one frame of a single colour (BGRA bytes) to the service's sample handler.
    void emit(int width, int height, std::array<std::uint8_t, 4> bgra) {
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < width * height; ++i)
            pixels.insert(pixels.end(), bgra.begin(), bgra.end());
        CaptureSample sample{pixels.data(), width, height, static_cast<std::size_t>(width) * 4,
                             CapturePixelFormat::bgra8};
        handler_(sample);
    }

    const ContentFilter filter;
    const StreamConfiguration configuration;
    std::atomic<bool> started{false};
    std::atomic<bool> stopped{false};
    std::optional<std::string> startError;
    std::optional<std::string> stopError;
    bool holdStart = false;
    bool released = false;

private:
    CaptureSampleHandler handler_;
    std::mutex mutex_;
    std::condition_variable released_;
};

class FakeCaptureStream final : public CaptureStream {
public:
    explicit FakeCaptureStream(std::shared_ptr<FakeStream> stream) : stream_(std::move(stream)) {}
    void startCapture() override { stream_->startCapture(); }
    void stopCapture() override { stream_->stopCapture(); }

private:
    std::shared_ptr<FakeStream> stream_;
};

// A windowing system of scripted answers. Set the fields before the service uses them.
class FakeScreenCaptureSystem final : public ScreenCaptureSystem {
public:
    ShareableContent shareableContent() override {
        ++contentQueries;
        std::lock_guard lock(mutex_);
        if (contentError)
            throw ScreenCaptureError(*contentError);
        if (answers.empty())
            return {};
        ShareableContent answer = answers.front();
        if (answers.size() > 1)
            answers.pop_front();
        return answer;
    }

    std::unique_ptr<CaptureStream> makeStream(const ContentFilter& filter, const StreamConfiguration& configuration,
                                              CaptureSampleHandler handler) override {
        if (makeStreamError)
            throw ScreenCaptureError(*makeStreamError);
        auto stream = std::make_shared<FakeStream>(filter, configuration, std::move(handler));
        stream->holdStart = holdStreamStarts;
        stream->startError = streamStartError;
        std::lock_guard lock(mutex_);
        streams.push_back(stream);
        return std::make_unique<FakeCaptureStream>(stream);
    }

    std::vector<CaptureDisplay> screens() override {
        std::lock_guard lock(mutex_);
        return screenList;
    }
    bool hasDisplayImage() override { return imageAvailable; }
    std::optional<PixelBuffer> displayImage(std::uint32_t displayID) override {
        ++imageRequests;
        return image ? image(displayID) : std::nullopt;
    }

    std::shared_ptr<FakeStream> stream(std::size_t index) {
        std::lock_guard lock(mutex_);
        return index < streams.size() ? streams[index] : nullptr;
    }
    std::size_t streamCount() {
        std::lock_guard lock(mutex_);
        return streams.size();
    }
    void setAnswers(std::deque<ShareableContent> next) {
        std::lock_guard lock(mutex_);
        answers = std::move(next);
    }

    std::atomic<int> contentQueries{0};
    std::atomic<int> imageRequests{0};
    std::optional<std::string> contentError;
    std::optional<std::string> makeStreamError;
    std::optional<std::string> streamStartError;
    bool holdStreamStarts = false;
    std::vector<CaptureDisplay> screenList;
    std::atomic<bool> imageAvailable{true};
    std::function<std::optional<PixelBuffer>(std::uint32_t)> image;

private:
    std::mutex mutex_;
    std::deque<ShareableContent> answers; // the last one answers every later query
    std::vector<std::shared_ptr<FakeStream>> streams;
};

} // namespace norvale::testing
