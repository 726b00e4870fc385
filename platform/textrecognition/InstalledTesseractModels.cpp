#include "platform/textrecognition/InstalledTesseractModels.h"

#include "platform/textrecognition/TesseractDebugOutput.h"

#include <tesseract/baseapi.h>

#include <memory>
#include <mutex>

namespace norvale {

std::vector<std::string> installedTesseractModels() {
    static const std::unique_ptr<tesseract::TessBaseAPI> lister = [] {
        silenceTesseractDebugOutput();
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        // An instance learns where the models are as it starts loading one, and keeps that folder when
        // the model is not there: asked for none that exists, it finds the folder in milliseconds,
        // where loading even the smallest real model takes a tenth of a second.
        api->Init(nullptr, "none", tesseract::OEM_LSTM_ONLY);
        return api;
    }();
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::vector<std::string> models;
    lister->GetAvailableLanguagesAsVector(&models);
    return models;
}

} // namespace norvale
