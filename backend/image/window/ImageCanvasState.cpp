// The canvas's labels, spinner and drawer text.
#include "backend/image/window/ImageCanvasState.h"

#include "common/text/TextUtilities.h"

#include <cmath>

namespace norvale {

// Turns the canvas state into what is shown: a pill's label, the spinner's next angle and the
// drawer's styled text. Each function works from its arguments alone and changes nothing, so they
// can be called in any order.
std::string selectedOptionLabel(const std::vector<ImageToolbarOption>& options, const std::string& selected,
                                const std::string& fallback) {
    for (const ImageToolbarOption& option : options)
        if (option.id == selected)
            return option.label;
    return fallback;
}

// Twenty steps make a full turn: 342 + 18 reaches 360, which wraps to 0.
double nextSpinnerAngle(double angle) {
    return std::fmod(angle + 18, 360);
}

std::vector<DrawerTextRun> textDrawerRuns(const std::vector<ImageExtractedTextRow>& rows) {
    if (rows.empty())
        return {{"识别后显示 OCR 原文和译文。", DrawerTextStyle::body}};
    std::vector<DrawerTextRun> runs;
    for (const ImageExtractedTextRow& row : rows) {
        runs.push_back({"OCR\n", DrawerTextStyle::header});
        runs.push_back({row.sourceText + "\n", DrawerTextStyle::body});
        // Only the translation is trimmed; the source text is shown as it came.
        std::string translation = trimWhitespace(row.translatedText);
        if (!translation.empty()) {
            runs.push_back({"\n译文\n", DrawerTextStyle::header});
            runs.push_back({translation + "\n", DrawerTextStyle::translation});
        }
        runs.push_back({"\n", DrawerTextStyle::body});
    }
    return runs;
}

} // namespace norvale
