// Detection once, recognition spread over worker threads that each own a network.
#include "platform/textlines/TextLineReader.h"

#include "platform/textlines/TextLineDetector.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace norvale {

TextLineReader::TextLineReader(const TextModelFiles& files, int workers)
    : detector_(std::make_unique<TextLineDetector>(files.detector)) {
    // All recognisers share this one set; it is const, so their threads can read it without a
    // lock.
    std::shared_ptr<const CtcCharacterSet> characters;
    try {
        characters = std::make_shared<const CtcCharacterSet>(CtcCharacterSet::fromFile(files.recognizerCharacters));
    } catch (const std::runtime_error& error) {
        // Callers are promised TextModelError, so a failure to read the character file is turned
        // into one.
        throw TextModelError(error.what());
    }
    for (int i = 0; i < std::max(1, workers); ++i)
        recognizers_.push_back(std::make_unique<TextLineRecognizer>(files.recognizer, characters));
}

TextLineReader::~TextLineReader() = default;

std::vector<RecognizedTextLine> TextLineReader::recognize(const PixelImage& image, const std::vector<Rect>& boxes) {
    std::lock_guard lock(mutex_);
    // The locking stays out of recognizeInParallel because read calls it with mutex_ already held;
    // locking that mutex twice in one thread would deadlock.
    return recognizeInParallel(image, boxes);
}

std::vector<RecognizedTextLine> TextLineReader::recognizeInParallel(const PixelImage& image,
                                                                    const std::vector<Rect>& boxes) {
    std::vector<RecognizedTextLine> results(boxes.size());
    // Longest lines first, so that the slowest work does not start last.
    std::vector<std::size_t> order(boxes.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Width over height stands for the work, as lines are scaled to one input height: a 400 × 20
    // box (20) goes before a 600 × 60 one (10). The floor of 1 keeps a zero height from dividing.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return boxes[a].width / std::max(1.0, boxes[a].height) > boxes[b].width / std::max(1.0, boxes[b].height);
    });
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto work = [&](TextLineRecognizer& recognizer) {
        try {
            // Each fetch of next yields a different k, and order holds each index once, so no two
            // threads write the same result and results needs no lock.
            for (std::size_t k = next++; k < order.size(); k = next++)
                results[order[k]] = recognizer.recognize(image, boxes[order[k]]);
        } catch (...) {
            // An exception leaving a thread's function would end the program, so the first one is
            // kept for the caller. Moving next to the end stops the other workers after their
            // current line.
            std::lock_guard lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
            next = order.size();
        }
    };
    // No more threads than boxes, and none for an empty list. Recogniser 0 works on the calling
    // thread, which is why the loop starts at 1.
    const std::size_t threads = std::min(recognizers_.size(), boxes.size());
    std::vector<std::thread> workers;
    for (std::size_t i = 1; i < threads; ++i)
        workers.emplace_back(work, std::ref(*recognizers_[i]));
    if (threads > 0)
        work(*recognizers_[0]);
    // The workers use this function's locals by reference, so all must finish before it returns or
    // throws; after the joins, failure can be read without its mutex.
    for (std::thread& worker : workers)
        worker.join();
    if (failure)
        std::rethrow_exception(failure);
    return results;
}

std::vector<ReadTextLine> TextLineReader::read(const PixelImage& image, const Rect& region) {
    std::lock_guard lock(mutex_);
    std::vector<DetectedTextLine> detected = detector_->detect(image, region);
    std::vector<Rect> boxes;
    for (const DetectedTextLine& line : detected)
        boxes.push_back(line.box);
    std::vector<RecognizedTextLine> recognized = recognizeInParallel(image, boxes);
    std::vector<ReadTextLine> lines;
    // Results keep the order of the boxes, so index i names the same line in both vectors.
    for (std::size_t i = 0; i < detected.size(); ++i)
        if (!recognized[i].text.empty())
            lines.push_back({detected[i], std::move(recognized[i])});
    return lines;
}

} // namespace norvale
