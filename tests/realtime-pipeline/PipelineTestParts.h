// Fakes of the recognition pipeline's parts: hand-moved clocks, a timer fired by hand, scripted
// recognition and translation, and recording patch, reuse and screen-cache stand-ins.
#pragma once

#include "imagecore/PatchRenderer.h"
#include "realtime/pipeline/RecognitionPipeline.h"
#include "realtime/pipeline/UsableTranslation.h"
#include "realtime/services/OverlayModel.h"
#include "realtime/services/SerialQueue.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norvale::testing {

using namespace std::chrono_literals;

// Time stands still until a test moves it, so a wait measured by this clock ends only when the
// test says so. The value is atomic because the pipeline may read it on another thread than the
// one that moves it.
struct ManualClock {
    std::atomic<double> now{1000};
    // The load and the store are two steps, so one thread at a time may advance a clock. Starting
    // from 1000, advance(2.5) makes it 1002.5.
    void advance(double seconds) { now.store(now.load() + seconds); }
};

// Records delayed jobs; the test fires them.
class ManualTimer final : public DelayedWorkScheduler {
public:
    // `seconds` is the delay as it was asked for. It does not shrink as time passes or when a
    // ManualClock advances.
    struct Pending {
        double seconds;
        std::function<void()> job;
    };

    // Returns at once and waits for nothing: the job runs when a test calls one of the fire
    // methods, on the thread of that test.
    void after(double seconds, std::function<void()> job) override {
        std::lock_guard lock(mutex_);
        pending_.push_back({seconds, std::move(job)});
    }

    // The delays come in the order the jobs were scheduled, not sorted by length, so a test can
    // check which wait was asked for first.
    std::vector<double> delays() {
        std::lock_guard lock(mutex_);
        std::vector<double> result;
        for (const Pending& pending : pending_)
            result.push_back(pending.seconds);
        return result;
    }

    std::size_t count() {
        std::lock_guard lock(mutex_);
        return pending_.size();
    }

    // Fires the oldest pending job; false when there is none.
    bool fireOldest() {
        // The job is moved out under the lock and run after the lock is released. A job may
        // schedule another one through `after`, which takes the same mutex and would block forever
        // if it were still held here.
        std::function<void()> job;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty())
                return false;
            job = std::move(pending_.front().job);
            pending_.pop_front();
        }
        job();
        return true;
    }

    // Also fires jobs that the fired jobs schedule, since the list is looked at afresh each time.
    // It ends only if the jobs stop scheduling new ones.
    void fireAll() {
        while (fireOldest()) {
        }
    }

    // Fires the pending jobs due within `seconds` (the debounce and the pre-emption check, not retries);
    // true when it fired one.
    bool fireWithin(double seconds) {
        // The due jobs are collected first and run after the lock is released, because they may
        // call `after`. What they schedule waits for the next call, even when it is short enough.
        // With delays 0.25, 2 and 0.3 pending, fireWithin(0.3) runs the first and the third, in
        // that order, and leaves the 2.
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(mutex_);
            for (auto it = pending_.begin(); it != pending_.end();) {
                if (it->seconds <= seconds) {
                    due.push_back(std::move(it->job));
                    // Erasing from a deque invalidates its iterators, so the walk goes on from the
                    // one that erase returns.
                    it = pending_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& job : due)
            job();
        return !due.empty();
    }

private:
    std::mutex mutex_;
    std::deque<Pending> pending_;
};

// One recognised line per given text, stacked from the top, 0.1 high.
inline std::vector<OCRLine> linesOf(const std::vector<std::string>& texts, double x = 0.1) {
    std::vector<OCRLine> lines;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        OCRLine line;
        line.text = texts[index];
        line.boundingBox = {x, 0.85 - 0.12 * static_cast<double>(index), 0.5, 0.1};
        line.confidence = 0.9F;
        lines.push_back(line);
    }
    return lines;
}

// Recognition that answers with scripted lines; a gate can hold it while a test submits more frames.
class ScriptedRecognition final : public FrameTextRecognition {
public:
    // Held by a shared pointer on both sides, because the pipeline takes ownership of the
    // recognition object while the test still has to script it and read its records. The mutex
    // guards all the other fields.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::function<std::vector<OCRLine>(const PixelBuffer&)> answer = [](const PixelBuffer&) {
            return std::vector<OCRLine>{};
        };
        std::vector<SharedPixelBuffer> processed;
        std::vector<std::vector<TextParagraph>> commits;
        int resets = 0;
        // To let a held call go, clear this under the mutex and notify `changed`.
        bool holding = false;
        bool waiting = false;                // a call is held at the gate
        std::function<void()> duringProcess; // e.g. moves the clock
        // When set, each call throws this text as a runtime_error until it is cleared.
        std::optional<std::string> failure;
    };

    explicit ScriptedRecognition(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // Runs in fixed steps: record the buffer, pass the gate, run the hook, then fail or answer.
    // The hook and the answer run with the mutex held, so neither may lock it again.
    Result process(const SharedPixelBuffer& buffer, std::int64_t, const Rect&) override {
        std::unique_lock lock(state_->mutex);
        state_->processed.push_back(buffer);
        // Set before the wait, so a test can wait on `changed` until a call has arrived. When
        // nothing is held the mutex is not given up before the flag is cleared, so other threads
        // see true only while a call is at the gate.
        state_->waiting = true;
        state_->changed.notify_all();
        // Waiting gives up the mutex, which lets the test submit more frames, change the script
        // and clear `holding`. After 5 seconds the call goes on even if it is still held, so a
        // forgotten release cannot hang the run.
        state_->changed.wait_for(lock, 5s, [&] { return !state_->holding; });
        state_->waiting = false;
        if (state_->duringProcess)
            state_->duringProcess();
        // Thrown after the buffer was recorded and `waiting` was cleared, so a failed call still
        // counts as processed and leaves the gate ready for the next one.
        if (state_->failure)
            throw std::runtime_error(*state_->failure);
        Result result;
        // The answer is looked up after the gate, so lines set while a call is held are the ones
        // that call returns.
        result.lines = state_->answer(*buffer);
        return result;
    }
    void commit(const std::vector<TextParagraph>& paragraphs) override {
        std::lock_guard lock(state_->mutex);
        state_->commits.push_back(paragraphs);
    }
    void reset() override {
        std::lock_guard lock(state_->mutex);
        ++state_->resets;
    }

private:
    std::shared_ptr<State> state_;
};

// One paragraph per line, with the line's text and box.
inline std::vector<TextParagraph> paragraphPerLine(const std::vector<OCRLine>& lines, const PixelImage&,
                                                   std::size_t maximumCount) {
    std::vector<TextParagraph> paragraphs;
    for (const OCRLine& line : lines) {
        // Checked before adding, so a maximum of 0 gives an empty list, and extra lines are cut
        // from the end.
        if (paragraphs.size() == maximumCount)
            break;
        TextParagraph paragraph;
        paragraph.text = line.text;
        paragraph.boundingBox = line.boundingBox;
        paragraph.lineRects = {line.boundingBox};
        paragraph.lineCount = 1;
        paragraph.confidence = line.confidence;
        paragraphs.push_back(paragraph);
    }
    return paragraphs;
}

// Each call makes a new object. Comparing pointers therefore tells a patch that was rendered again
// from one that was reused, though their contents are equal.
inline std::shared_ptr<const ImagePatch> makePatch() {
    return std::make_shared<const ImagePatch>(PixelImage::blank(2, 2, PixelImage::Format::rgba8Premultiplied),
                                              Rect{0, 0, 2, 2}, Size{10, 10}, 12);
}

// Renders a fresh patch for every paragraph it knows.
class CountingRendering final : public PatchRendering {
public:
    // The counter is shared by all the renderers a harness makes, so it adds up renders across
    // them and can be read after a renderer is gone.
    CountingRendering(std::vector<TextParagraph> paragraphs, std::shared_ptr<std::atomic<int>> renders)
        : paragraphs_(std::move(paragraphs)), renders_(std::move(renders)) {}

    // Matches by text alone and ignores the rectangle, so two paragraphs with equal text both lead
    // to the first one. An unknown text gives no index.
    std::optional<std::size_t> paragraphIndex(std::string_view text, const Rect&) const override {
        for (std::size_t index = 0; index < paragraphs_.size(); ++index) {
            if (paragraphs_[index].text == text)
                return index;
        }
        return std::nullopt;
    }
    std::shared_ptr<const ImagePatch> render(std::size_t, std::string_view) override {
        ++*renders_;
        return makePatch();
    }

private:
    std::vector<TextParagraph> paragraphs_;
    std::shared_ptr<std::atomic<int>> renders_;
};

// Reuses a patch for an equal (source, translation, rectangle).
class SimplePatchReuse final : public PatchReuseStore {
public:
    // Does nothing, so a new frame never drops an entry here. Whether a patch is reused depends
    // only on the block that is asked for.
    void revalidate(const SharedPixelBuffer&, const std::vector<OCRParagraph>&, const Rect&) override {}
    std::shared_ptr<const ImagePatch> reusablePatch(const TranslationBlock& block) override {
        for (const auto& [kept, patch] : entries_) {
            // All three must be exactly equal, including the rectangle, with no tolerance for a
            // small shift. Entries are appended without replacing, so among equal ones the oldest
            // is returned.
            if (kept.sourceText == block.sourceText && kept.translatedText == block.translatedText &&
                kept.normalizedRect == block.normalizedRect)
                return patch;
        }
        return nullptr;
    }
    void record(std::shared_ptr<const ImagePatch> patch, const TranslationBlock& block) override {
        entries_.emplace_back(block, std::move(patch));
    }
    void removeAll() override { entries_.clear(); }

private:
    std::vector<std::pair<TranslationBlock, std::shared_ptr<const ImagePatch>>> entries_;
};

// Keeps a log of the calls it gets and caches nothing. Submitted frames are ignored, and a stop is
// complete at once because there is no work of its own to wind down.
class RecordingScreenCache final : public PipelineScreenCache {
public:
    struct State {
        std::mutex mutex;
        std::vector<RenderedPatchList> stores;
        // Grows together with `stores` under one lock, so the entries at the same index come from
        // the same call.
        std::vector<std::set<std::string>> storedFinalSources;
        std::vector<std::set<std::string>> discarded;
        std::vector<bool> pauses;
        bool stopped = false;
        // Filled in when the harness's makeScreenCache runs and empty before that. A test calls it
        // to report content motion as a real cache would.
        ContentMotionHandler onMotion;
    };

    explicit RecordingScreenCache(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void submitFrame(SharedPixelBuffer, const Rect&, const std::optional<Rect>&) override {}
    void store(RenderedPatchList patches, SharedPixelBuffer, std::set<std::string> finalSources, const Rect&) override {
        std::lock_guard lock(state_->mutex);
        state_->stores.push_back(std::move(patches));
        state_->storedFinalSources.push_back(std::move(finalSources));
    }
    void setPaused(bool paused) override {
        std::lock_guard lock(state_->mutex);
        state_->pauses.push_back(paused);
    }
    void discardProvisional(std::set<std::string> sources) override {
        std::lock_guard lock(state_->mutex);
        state_->discarded.push_back(std::move(sources));
    }
    void stop() override {
        std::lock_guard lock(state_->mutex);
        state_->stopped = true;
    }
    // There is no thread to wait for, so the answer does not depend on the timeout or on whether
    // stop was called.
    bool waitUntilStopped(std::chrono::milliseconds) override { return true; }

private:
    std::shared_ptr<State> state_;
};

// Translates from a table; a text missing from it comes back unchanged. Can hold a paragraph until
// released or cancelled, and can stream a provisional block first.
class TableTranslator final : public RealtimeTranslator {
public:
    // Shared with the test for the same reason as ScriptedRecognition::State: the pipeline owns
    // the translator, and the test edits the tables and reads the records while runs are going on.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::map<std::string, std::string> table;
        std::map<std::string, std::string> cached;      // answered by cachedBlocks
        std::map<std::string, std::string> provisional; // streamed before the final block
        std::vector<std::string> translated;            // texts in the order asked
        std::set<std::string> holding;                  // texts held until released or cancelled
        bool engineStopped = false;
        int cancelledCalls = 0;
    };

    explicit TableTranslator(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // The provisional and the final block of a paragraph are both built here from the same id,
    // source text and rectangle, so they differ only in the translation.
    static TranslationBlock blockFor(const OCRParagraph& paragraph, const std::string& id, std::string translation) {
        TranslationBlock block;
        block.id = id;
        block.sourceText = paragraph.text;
        block.translatedText = std::move(translation);
        block.normalizedRect = paragraph.boundingBox;
        block.lineCount = paragraph.lineCount;
        block.kind = paragraph.kind;
        return block;
    }

    std::vector<TranslationBlock> cachedBlocks(const std::vector<OCRParagraph>& paragraphs,
                                               const std::optional<TranslationContext>&, std::stop_token) override {
        std::lock_guard lock(state_->mutex);
        std::vector<TranslationBlock> blocks;
        // The ids are made for the whole list before any paragraph is skipped, so ids[index]
        // belongs to paragraphs[index] even when earlier ones have no cached answer. A paragraph
        // without one is left out of the result.
        std::vector<std::string> ids = translationBlockIDs(paragraphs);
        for (std::size_t index = 0; index < paragraphs.size(); ++index) {
            auto found = state_->cached.find(paragraphs[index].text);
            if (found != state_->cached.end())
                blocks.push_back(blockFor(paragraphs[index], ids[index], found->second));
        }
        return blocks;
    }

    // Handles the paragraphs one after another: record the request, stream the provisional block
    // if there is one, wait at the gate, then deliver the final block. With A, B and C given and B
    // held, a cancellation returns only A's block, `translated` holds A and B, and C is never
    // asked for.
    std::vector<TranslationBlock> translateRealtime(const std::vector<OCRParagraph>& paragraphs,
                                                    const std::vector<std::string>& ids,
                                                    const std::optional<TranslationContext>&,
                                                    TranslationBlockSink& sink, std::int64_t serial,
                                                    std::stop_token cancellation) override {
        std::vector<TranslationBlock> blocks;
        for (std::size_t index = 0; index < paragraphs.size(); ++index) {
            const OCRParagraph& paragraph = paragraphs[index];
            std::optional<std::string> provisional;
            std::string translation = paragraph.text;
            {
                // The lookups are copied out in this short scope so that the sink is called
                // without the mutex held. Otherwise a sink that led back to this state would
                // deadlock.
                std::lock_guard lock(state_->mutex);
                // Recorded before the gate, so a test can wait until a held text has been asked
                // for and only then cancel or release it.
                state_->translated.push_back(paragraph.text);
                state_->changed.notify_all();
                if (auto found = state_->provisional.find(paragraph.text); found != state_->provisional.end())
                    provisional = found->second;
                if (auto found = state_->table.find(paragraph.text); found != state_->table.end())
                    translation = found->second;
            }
            // Sent before the gate, so a held paragraph can already show its provisional text
            // while the final one is outstanding.
            if (provisional)
                sink.apply({blockFor(paragraph, ids[index], *provisional)}, serial, {}, cancellation);
            {
                std::unique_lock lock(state_->mutex);
                // A stop request does not notify `changed`, so the loop wakes every 2 ms to look
                // at the token. Taking the text out of `holding` is likewise noticed without a
                // notification.
                while (state_->holding.contains(paragraph.text) && !cancellation.stop_requested())
                    state_->changed.wait_for(lock, 2ms);
                // Checked for each paragraph, held or not. Since the call returns here, it adds at
                // most one to the counter, and the blocks finished earlier are still returned.
                if (cancellation.stop_requested()) {
                    ++state_->cancelledCalls;
                    return blocks;
                }
            }
            TranslationBlock block = blockFor(paragraph, ids[index], translation);
            blocks.push_back(block);
            sink.apply({block}, serial, {}, cancellation);
        }
        return blocks;
    }

    void stopEmbeddedEngine() override {
        std::lock_guard lock(state_->mutex);
        state_->engineStopped = true;
    }

private:
    std::shared_ptr<State> state_;
};

// A pipeline over fakes, with a serial queue standing in for the main thread.
struct PipelineHarness {
    OverlayModel model;
    SerialQueue main{"com.norvale.test-main"};
    ManualClock wall;
    ManualClock uptime;
    // Does not own the timer. The object is handed to the pipeline with the parts, so use this
    // only while the pipeline exists.
    ManualTimer* timer = nullptr;
    std::shared_ptr<ScriptedRecognition::State> recognition = std::make_shared<ScriptedRecognition::State>();
    std::shared_ptr<RecordingScreenCache::State> cache = std::make_shared<RecordingScreenCache::State>();
    std::shared_ptr<TableTranslator::State> translator = std::make_shared<TableTranslator::State>();
    std::shared_ptr<std::atomic<int>> renders = std::make_shared<std::atomic<int>>(0);
    // Set to true to make extraction find no paragraphs even though lines were recognised. It is
    // read on each extraction, so a test can switch it between frames.
    std::shared_ptr<std::atomic<bool>> noParagraphs = std::make_shared<std::atomic<bool>>(false);
    std::atomic<std::int64_t> recordedUsage{0};
    std::atomic<int> usageRecords{0};
    std::shared_ptr<RecognitionPipeline> pipeline;

    // Several of the callbacks capture `this`, so the harness has to stay at its address and
    // outlive the calls to them. The scripted states are created before it runs and are passed on
    // as shared pointers.
    explicit PipelineHarness(DebugLogger* logger = nullptr) {
        RecognitionPipeline::Parts parts;
        parts.runOnMain = [this](std::function<void()> job) { main.post(std::move(job)); };
        parts.wallClock = [this] { return wall.now.load(); };
        parts.uptimeClock = [this] { return uptime.now.load(); };
        auto manual = std::make_unique<ManualTimer>();
        // The raw pointer has to be taken before the next line moves the ownership away.
        timer = manual.get();
        parts.timer = std::move(manual);
        parts.regionRecognizer = std::make_unique<ScriptedRecognition>(recognition);
        parts.extractParagraphs = [none = noParagraphs](const std::vector<OCRLine>& lines, const PixelImage& image,
                                                        std::size_t maximumCount) {
            return *none ? std::vector<TextParagraph>{} : paragraphPerLine(lines, image, maximumCount);
        };
        parts.makeRenderer = [renders = renders](PixelImage, std::vector<TextParagraph> paragraphs) {
            return std::make_unique<CountingRendering>(std::move(paragraphs), renders);
        };
        parts.patchReuse = std::make_unique<SimplePatchReuse>();
        parts.makeScreenCache = [cache = cache](ContentMotionHandler onMotion) {
            cache->onMotion = std::move(onMotion);
            return std::make_unique<RecordingScreenCache>(cache);
        };
        parts.recordUsage = [this](std::int64_t characters) {
            recordedUsage += characters;
            ++usageRecords;
        };
        parts.logger = logger;
        // The tier is fixed to basic and the context is absent, so a translation depends only on
        // the tables in the translator's state.
        pipeline = RecognitionPipeline::create(
            model, std::make_unique<TableTranslator>(translator), [] { return TranslationModelTier::basic; },
            [] { return std::optional<TranslationContext>(); }, std::move(parts));
    }

    ~PipelineHarness() {
        // Skipped when a test has already released the pipeline itself.
        if (pipeline) {
            // Shutdown comes first so that the two waits deal with work that is ending. The
            // harness lets go of the pipeline only after them.
            pipeline->shutdown();
            pipeline->waitForQueue(2s);
            pipeline->waitForTranslationRuns(2s);
            pipeline.reset();
        }
        main.waitUntilDone(2s);
    }

    static SharedPixelBuffer frame(std::uint8_t shade, int width = 8, int height = 6) {
        auto buffer = std::make_shared<PixelBuffer>(PixelBuffer::blank(width, height));
        // Each byte gets the shade, alpha included. Two frames of one shade are equal in content
        // but distinct objects, while different shades differ in every pixel.
        std::fill(buffer->bytes.begin(), buffer->bytes.end(), shade);
        return buffer;
    }

    // Hands a frame to the pipeline and waits until its intake (and any recognition) has settled.
    void submit(SharedPixelBuffer buffer, Rect capture = {0, 0, 800, 600}, std::optional<Rect> viewport = {}) {
        // The viewport is set first, so that the frame's capture rectangle already matches it when
        // the frame is taken in.
        pipeline->updateViewport(capture, viewport);
        pipeline->frames().submit({std::move(buffer), capture});
        settle();
    }

    // Waits until no recognition is in flight and the queue and the main stand-in are idle.
    void settle() {
        for (int round = 0; round < 3; ++round) {
            eventually([&] {
                // Starts as true so that an inspection that did not run counts as still busy
                // rather than as settled.
                bool recognizing = true;
                pipeline->inspect([&](const RecognitionPipeline& p) { recognizing = p.isRecognizingForTest(); }, 2s);
                return !recognizing;
            });
            pipeline->waitForQueue(2s);
            main.waitUntilDone(2s);
        }
    }

    // Lets translation runs go on: fires their debounce and pre-emption timers until no run is left.
    void runTranslations() {
        // Each round settles, then fires the short timers; if some fired, it starts over, since
        // their jobs may start new work. Retries with a delay above 0.3 stay pending. A text still
        // in the translator's `holding` keeps its run alive, so the rounds run out and the test
        // fails.
        for (int round = 0; round < 300; ++round) {
            settle();
            if (timer->fireWithin(0.3))
                continue;
            if (pipeline->waitForTranslationRuns(5ms)) {
                settle();
                // Settling may have started a new run or scheduled a short timer, so both are
                // checked again before returning. If a timer fires here, the loop goes on.
                if (pipeline->waitForTranslationRuns(0ms) && !timer->fireWithin(0.3))
                    return;
            }
        }
        ADD_FAILURE() << "translation runs did not end";
    }

    // Runs `read` on the main stand-in, where the model lives, and gives its answer.
    template <class T> T onMain(const std::function<T()>& read) {
        T value{};
        std::mutex mutex;
        main.post([&] {
            // The answer is computed before taking the lock, so `read` may take locks of its own.
            // The lock only covers handing the value over.
            T answer = read();
            std::lock_guard lock(mutex);
            value = std::move(answer);
        });
        main.waitUntilDone(2s);
        std::lock_guard lock(mutex);
        return value;
    }

    // Lists each text once per request, including those that are still held or were cancelled
    // later, so it shows what was asked for and not what was finished.
    std::vector<std::string> translatedTexts() {
        std::lock_guard lock(translator->mutex);
        return translator->translated;
    }

    // Counts calls from their start, so one that is held at the gate or that fails is included.
    std::size_t processedCount() {
        std::lock_guard lock(recognition->mutex);
        return recognition->processed.size();
    }

    void setLines(const std::vector<std::string>& texts, double x = 0.1) {
        std::lock_guard lock(recognition->mutex);
        // The lambda keeps its own copies of the texts and x, so the caller's arguments may go
        // away. A call held at the gate already gets the new lines.
        recognition->answer = [texts, x](const PixelBuffer&) { return linesOf(texts, x); };
    }

    // Lines with the given texts and boxes.
    void setPlacedLines(const std::vector<std::pair<std::string, Rect>>& placed) {
        std::vector<OCRLine> lines;
        for (const auto& [text, box] : placed) {
            OCRLine line;
            line.text = text;
            line.boundingBox = box;
            line.confidence = 0.9F;
            lines.push_back(line);
        }
        // The lines are built beforehand and only the swap is done under the lock, as `process`
        // reads the answer with the same mutex held.
        std::lock_guard lock(recognition->mutex);
        recognition->answer = [lines](const PixelBuffer&) { return lines; };
    }

    template <class T> T read(const std::function<T(const RecognitionPipeline&)>& get) {
        // Returned as it is if `get` was not run within the 2 seconds, so an empty or zero result
        // can also mean that the pipeline did not answer.
        T value{};
        pipeline->inspect([&](const RecognitionPipeline& p) { value = get(p); }, 2s);
        return value;
    }

    std::string status() {
        return onMain<std::string>([this] { return model.statusText.get(); });
    }
};

} // namespace norvale::testing
