// Lines read by the PP-OCR recogniser first; lines in scripts its model does not know (Japanese,
// Korean, Traditional Chinese) or read with doubt go to Tesseract. Without the model files every
// line goes to Tesseract.
#pragma once

#include "platform/textrecognition/TesseractLineRecognizer.h"
#include "platform/textrecognition/TextLineRecognition.h"

#include <cstddef>

namespace norvale {

// Keeps nothing itself (it borrows a recogniser for each line), so any thread may use it.
class ModelLineRecognizer : public LineTextRecognizer {
public:
    LineReading readLine(const PixelImage& line, const std::string& preferredModels) override;
    // The same with `workers` of the shared line workers to itself: a long line is cut into as
    // many pieces, read at once. Callers keep the lines read this way at once fewer than
    // textLineRecognizerLimit, since each holds its recogniser while the pieces wait for others.
    LineReading readLine(const PixelImage& line, const std::string& preferredModels, std::size_t workers);

private:
    TesseractLineRecognizer tesseract_;
};

// `reading`, another model's reading of `line`, with the line model's sure runs of Latin letters, digits
// and signs put in (see withTheModelsLatin); as it is when the line model cannot read the line.
LineReading withTheLineModelsLatin(LineReading reading, const PixelImage& line);

} // namespace norvale
