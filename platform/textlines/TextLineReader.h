// Reads every text line of an image with the PP-OCR models: one detection over the region, then the
// lines recognised in parallel, one recogniser per worker.
#pragma once

#include "platform/textlines/DetectionBoxes.h"
#include "platform/textlines/TextLineRecognizer.h"
#include "platform/textlines/TextModelFiles.h"

#include <memory>
#include <mutex>
#include <vector>

namespace norvale {

class TextLineDetector;

struct ReadTextLine {
    DetectedTextLine detected;
    RecognizedTextLine recognized;
};

class TextLineReader {
public:
    // Loads the detector and `workers` recognisers (at least one). Throws TextModelError.
    TextLineReader(const TextModelFiles& files, int workers);
    ~TextLineReader();

    // The lines inside `region` (image pixels, origin top-left) in detection order, lines without
    // text left out. One call at a time: concurrent calls wait for each other. Throws TextModelError.
    std::vector<ReadTextLine> read(const PixelImage& image, const Rect& region);

    // Recognises the given boxes only, each as one line, in parallel; results in the boxes' order.
    // One call at a time, as read.
    std::vector<RecognizedTextLine> recognize(const PixelImage& image, const std::vector<Rect>& boxes);

    int workerCount() const { return static_cast<int>(recognizers_.size()); }
    TextLineDetector& detector() { return *detector_; }

private:
    std::vector<RecognizedTextLine> recognizeInParallel(const PixelImage& image, const std::vector<Rect>& boxes);

    std::mutex mutex_;
    std::unique_ptr<TextLineDetector> detector_;
    std::vector<std::unique_ptr<TextLineRecognizer>> recognizers_;
};

} // namespace norvale
