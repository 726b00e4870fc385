// What the image window's canvas shows, apart from the picture itself: the toolbar choices, the
// translations over the picture, the text drawer's rows, the status and the spinner.
#pragma once

#include "backend/image/ImageTranslationBlock.h"
#include "backend/image/ImageWindowOptions.h"

#include <string>
#include <vector>

namespace norvale {

struct ImageCanvasState {
    std::vector<ImageToolbarOption> targetLanguageOptions; // in menu order
    std::string selectedTargetLanguage;
    std::vector<ImageToolbarOption> engineOptions;
    std::string selectedEngineID;
    std::vector<ImageTranslationBlock> blocks; // drawn over the picture, in order
    std::vector<ImageExtractedTextRow> extractedRows;
    bool isTextDrawerOpen = false;
    std::string statusText;  // raw; the status pill shows its interpretation
    double spinnerAngle = 0; // degrees, start of the working spinner's arc
};

// The label a selector pill shows: that of the first option with the selected id, else `fallback`.
std::string selectedOptionLabel(const std::vector<ImageToolbarOption>& options, const std::string& selected,
                                const std::string& fallback);

// The spinner's next start angle: 18 degrees on, modulo 360.
double nextSpinnerAngle(double angle);

// The text drawer's content as styled runs: per row an "OCR" header, the source text, and when the
// trimmed translation is not empty a "译文" header with it, then a blank line; a hint without rows.
enum class DrawerTextStyle { header, body, translation };
struct DrawerTextRun {
    std::string text;
    DrawerTextStyle style;

    bool operator==(const DrawerTextRun&) const = default;
};
std::vector<DrawerTextRun> textDrawerRuns(const std::vector<ImageExtractedTextRow>& rows);

} // namespace norvale
