#include "platform/textrecognition/InstalledTesseractModels.h"

#include "platform/textrecognition/TesseractDebugOutput.h"

#include <tesseract/baseapi.h>

#include <mutex>

namespace norvale {

std::vector<std::string> installedTesseractModels() {
    // Never destroyed: a recognition thread may still list the models while the process exits.
    static tesseract::TessBaseAPI* const lister = [] {
        silenceTesseractDebugOutput();
        auto* api = new tesseract::TessBaseAPI;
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
