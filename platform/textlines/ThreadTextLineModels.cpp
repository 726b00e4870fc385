// Per-thread detectors and a few shared recognisers over one process-wide character list.
#include "platform/textlines/ThreadTextLineModels.h"

#include "platform/textlines/TextModelFiles.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace norvale {

namespace {

// Loads the text networks on demand and hands them out so that no two threads run the same one.
// The model files and character list are found once under one mutex, and each detector or
// recogniser is then built from them. Detectors live in thread-local slots, while recognisers sit
// in a pool, leave it as leases and come back when the lease is destroyed. The first problem met
// is kept and stops later loads, while networks already made stay with their holders. A separate
// counted scope sets OpenCV's thread count.
struct SharedModelFiles {
    std::mutex mutex;
    bool searched = false;
    std::optional<TextModelFiles> files;
    std::shared_ptr<const CtcCharacterSet> characters;
    std::optional<std::string> problem;
};

SharedModelFiles& shared() {
    static SharedModelFiles models;
    return models;
}

// The files and character list, found and read once per process; nullopt after a failure.
std::optional<std::pair<TextModelFiles, std::shared_ptr<const CtcCharacterSet>>> modelFiles() {
    SharedModelFiles& models = shared();
    std::lock_guard lock(models.mutex);
    if (!models.searched) {
        // Set before the search, so a failure is remembered and the disk is not searched again.
        models.searched = true;
        models.files = findTextModelFiles();
        if (!models.files) {
            models.problem = "no text model files (scripts/models/fetch-text-models.sh prepares them)";
        } else {
            try {
                models.characters = std::make_shared<const CtcCharacterSet>(
                    CtcCharacterSet::fromFile(models.files->recognizerCharacters));
            } catch (const std::exception& error) {
                models.problem = error.what();
                // Without its character list a recogniser cannot be built, so the files count as
                // not found.
                models.files.reset();
            }
        }
    }
    // The problem may also come from recordProblem(): once one network fails to load, threads that
    // ask later get nothing, even though the files were found.
    if (!models.files || models.problem)
        return std::nullopt;
    return std::make_pair(*models.files, models.characters);
}

void recordProblem(const std::string& problem) {
    std::lock_guard lock(shared().mutex);
    // The first problem stays, as later ones may only follow from it.
    if (!shared().problem)
        shared().problem = problem;
}

// A thread's network, made once; a failed load is not retried on that thread.
template <typename Network, typename Make>
Network* threadNetwork(std::unique_ptr<Network>& slot, bool& tried, Make make) {
    // After a failure the slot stays null, so later calls on this thread return nullptr at once.
    if (!tried) {
        tried = true;
        if (auto files = modelFiles()) {
            try {
                slot = make(files->first, files->second);
            } catch (const TextModelError& error) {
                recordProblem(error.what());
            }
        }
    }
    return slot.get();
}

std::unique_ptr<TextLineDetector> makeDetector(const TextModelFiles& files,
                                               const std::shared_ptr<const CtcCharacterSet>&) {
    return std::make_unique<TextLineDetector>(files.detector);
}

} // namespace

TextLineDetector* threadTextLineDetector() {
    thread_local std::unique_ptr<TextLineDetector> detector;
    thread_local bool tried = false;
    return threadNetwork(detector, tried, makeDetector);
}

TextLineDetector* threadBandTextLineDetector() {
    thread_local std::unique_ptr<TextLineDetector> detector;
    thread_local bool tried = false;
    return threadNetwork(detector, tried, makeDetector);
}

namespace {

// The recognisers made so far, and those not lent out.
struct RecognizerPool {
    std::mutex mutex;
    std::condition_variable returned;
    std::vector<std::unique_ptr<TextLineRecognizer>> made;
    // Raw pointers into `made`, which keeps ownership; a lent recogniser is in `made` but not
    // here.
    std::vector<TextLineRecognizer*> idle;
    bool failed = false;
};

RecognizerPool& recognizerPool() {
    // Never destroyed: a worker thread may still hold a lease while the process exits.
    static RecognizerPool* pool = new RecognizerPool;
    return *pool;
}

} // namespace

TextLineRecognizerLease::~TextLineRecognizerLease() {
    if (recognizer_ == nullptr)
        return;
    RecognizerPool& pool = recognizerPool();
    {
        std::lock_guard lock(pool.mutex);
        pool.idle.push_back(recognizer_);
    }
    // One recogniser came back, so waking one waiter is enough.
    pool.returned.notify_one();
}

TextLineRecognizerLease::TextLineRecognizerLease(TextLineRecognizerLease&& other) noexcept
    : recognizer_(std::exchange(other.recognizer_, nullptr)) {}

TextLineRecognizerLease& TextLineRecognizerLease::operator=(TextLineRecognizerLease&& other) noexcept {
    if (this != &other) {
        // Takes over the recogniser held until now and gives it back to the pool at the end of
        // this block.
        TextLineRecognizerLease released(std::move(*this));
        recognizer_ = std::exchange(other.recognizer_, nullptr);
    }
    return *this;
}

TextLineRecognizerLease leaseTextLineRecognizer(int inputWidth) {
    RecognizerPool& pool = recognizerPool();
    std::unique_lock lock(pool.mutex);
    // With six made and none idle the caller sleeps; with five made and none idle it goes on to
    // load the sixth.
    pool.returned.wait(lock,
                       [&] { return pool.failed || !pool.idle.empty() || pool.made.size() < textLineRecognizerLimit; });
    // Checked before the idle ones: after a failed load, none is lent any more.
    if (pool.failed)
        return {};
    if (!pool.idle.empty()) {
        auto ready = std::find_if(pool.idle.begin(), pool.idle.end(),
                                  [&](const TextLineRecognizer* r) { return r->preparedWidth() == inputWidth; });
        // None is set up for this width, so the one given back last is taken.
        if (ready == pool.idle.end())
            ready = pool.idle.end() - 1;
        TextLineRecognizer* recognizer = *ready;
        pool.idle.erase(ready);
        return TextLineRecognizerLease(recognizer);
    }
    // Loading takes a while: others may take idle recognisers meanwhile, and the place is held.
    pool.made.push_back(nullptr);
    // An index, since other threads may grow the vector while the lock is open; nothing is removed
    // from it, so the index stays right.
    const std::size_t slot = pool.made.size() - 1;
    lock.unlock();
    std::unique_ptr<TextLineRecognizer> recognizer;
    if (auto files = modelFiles()) {
        try {
            recognizer = std::make_unique<TextLineRecognizer>(files->first.recognizer, files->second);
        } catch (const TextModelError& error) {
            recordProblem(error.what());
        }
    }
    lock.lock();
    if (!recognizer) {
        // The files are the same for every attempt: give up on recognisers for the process.
        pool.failed = true;
        lock.unlock();
        // Every waiter must wake to see the failure and return an empty lease.
        pool.returned.notify_all();
        return {};
    }
    pool.made[slot] = std::move(recognizer);
    // Never listed as idle before this, so the new recogniser goes straight to the caller.
    return TextLineRecognizerLease(pool.made[slot].get());
}

namespace {

struct NetworkThreads {
    std::mutex mutex;
    int scopes = 0;
    int threadsBefore = 0;
};

NetworkThreads& networkThreads() {
    static NetworkThreads threads;
    return threads;
}

} // namespace

SingleThreadedNetworks::SingleThreadedNetworks() {
    NetworkThreads& threads = networkThreads();
    std::lock_guard lock(threads.mutex);
    // Only the outermost scope saves the count. With 8 threads, scope A saves 8 and sets 1; if B
    // starts and A ends, the count stays 1 until B ends and restores 8.
    if (threads.scopes++ == 0) {
        threads.threadsBefore = cv::getNumThreads();
        cv::setNumThreads(1);
    }
}

SingleThreadedNetworks::~SingleThreadedNetworks() {
    NetworkThreads& threads = networkThreads();
    std::lock_guard lock(threads.mutex);
    if (--threads.scopes == 0)
        cv::setNumThreads(threads.threadsBefore);
}

bool textLineModelWrites(const std::string& character) {
    const auto models = modelFiles();
    return models && models->second->holds(character);
}

std::size_t textLineRecognizerCount() {
    RecognizerPool& pool = recognizerPool();
    std::lock_guard lock(pool.mutex);
    return pool.made.size();
}

std::optional<std::string> textLineModelProblem() {
    std::lock_guard lock(shared().mutex);
    return shared().problem;
}

} // namespace norvale
