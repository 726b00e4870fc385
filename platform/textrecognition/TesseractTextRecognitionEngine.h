// The text recogniser over Tesseract 5's LSTM models.
#pragma once

#include "platform/textrecognition/TesseractLineFinder.h"
#include "platform/textrecognition/TextRecognitionEngine.h"

#include <memory>
#include <string>

namespace norvale {

// Finds lines on the calling thread and reads them on the shared line workers, each of which keeps
// its own Tesseract instances. Not thread-safe: one engine per thread (see threadTextRecognitionEngine).
class TesseractTextRecognitionEngine : public TextRecognitionEngine {
public:
    TesseractTextRecognitionEngine();
    ~TesseractTextRecognitionEngine() override;

    std::vector<std::string> supportedRecognitionLanguages() override;
    std::vector<RecognizedObservation> recognize(const PixelImage& image, const RecognitionRequest& request) override;

    // The Tesseract model combination ("eng+chi_sim", "chi_tra+eng"...) for a language list.
    static std::string modelsForLanguages(const std::vector<std::string>& recognitionLanguages);

private:
    TesseractLineFinder& finder();

    std::unique_ptr<TesseractLineFinder> finder_;
};

} // namespace norvale
