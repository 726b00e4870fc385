// Text lines found by Tesseract's page layout analysis, without reading them.
#pragma once

#include "platform/textrecognition/TextLineRecognition.h"

#include <memory>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace norvale {

// Not thread-safe: one finder per thread.
class TesseractLineFinder : public TextLineFinder {
public:
    TesseractLineFinder();
    ~TesseractLineFinder() override;

    std::vector<FoundLine> findLines(const PixelImage& page) override;

private:
    std::unique_ptr<tesseract::TessBaseAPI> api_;
};

} // namespace norvale
