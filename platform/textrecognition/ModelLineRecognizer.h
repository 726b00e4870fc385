// Lines read by the PP-OCR recogniser first; lines in scripts its model does not know (Japanese,
// Korean, Traditional Chinese) or read with doubt go to Tesseract. Without the model files every
// line goes to Tesseract.
#pragma once

#include "platform/textrecognition/TesseractLineRecognizer.h"
#include "platform/textrecognition/TextLineRecognition.h"

namespace norvale {

// Keeps nothing itself (it borrows a recogniser for each line), so any thread may use it.
class ModelLineRecognizer : public LineTextRecognizer {
public:
    LineReading readLine(const PixelImage& line, const std::string& preferredModels) override;

private:
    TesseractLineRecognizer tesseract_;
};

} // namespace norvale
