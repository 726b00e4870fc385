// The text recogniser over Tesseract 5's LSTM models.
#pragma once

#include "platform/textrecognition/TextRecognitionEngine.h"

#include <map>
#include <memory>
#include <string>

namespace tesseract {
class TessBaseAPI;
}

namespace norvale {

// Keeps one initialised Tesseract instance per model combination. Not thread-safe: one engine per
// thread (see threadTextRecognitionEngine).
class TesseractTextRecognitionEngine : public TextRecognitionEngine {
public:
    TesseractTextRecognitionEngine();
    ~TesseractTextRecognitionEngine() override;

    std::vector<std::string> supportedRecognitionLanguages() override;
    std::vector<RecognizedObservation> recognize(const PixelImage& image, const RecognitionRequest& request) override;

    // The Tesseract model combination ("eng+chi_sim", "chi_tra+eng"...) for a language list.
    static std::string modelsForLanguages(const std::vector<std::string>& recognitionLanguages);

private:
    tesseract::TessBaseAPI& api(const std::string& models);

    std::map<std::string, std::unique_ptr<tesseract::TessBaseAPI>> apis_;
};

} // namespace norvale
