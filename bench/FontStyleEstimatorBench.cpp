// Line style estimation over every line of the rendered 1920 × 1080 screenshot: time of the first pass
// (faces loaded on first use) and of later passes, the faces chosen, and how many estimated lines were
// judged serif or sans as they were drawn.
#include "imagecore/FontStyleEstimator.h"
#include "imagecore/QtImageBridge.h"
#include "tests/support/images/SampleScreenshot.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace norvale;

namespace {

// One text line of the scene: what the estimator is given, plus `drawnSerif`, which is kept out of
// the estimator call and only serves to judge its answer.
struct MeasuredLine {
    std::string text;
    Rect lineRect;
    RGBAColor foreground;
    RGBAColor background;
    bool drawnSerif;
};

// Alpha is fixed at 1, whatever the colour's own alpha is.
RGBAColor colorOf(const QColor& color) {
    return {color.redF(), color.greenF(), color.blueF(), 1};
}

// Tally of one pass. The counts in `faces` add up to the number of lines, while `rightKind` can
// reach at most `estimated`.
struct Judged {
    std::map<std::string, int> faces;
    int estimated = 0;
    int rightKind = 0; // serif judged serif, sans judged sans
};

// Estimates every line once and returns the wall time of the whole pass. With a null `judged`
// nothing is tallied; otherwise the tally runs inside the timed span.
double passMilliseconds(const PixelImage& image, const std::vector<MeasuredLine>& lines, Judged* judged) {
    auto start = std::chrono::steady_clock::now();
    for (const MeasuredLine& line : lines) {
        FontStyleEstimator::Style style = FontStyleEstimator::estimateLineStyle(
            line.text, image, line.lineRect, line.lineRect.height, line.foreground, line.background);
        if (judged == nullptr)
            continue;
        // A style without an ink rectangle counts as a fallback, whatever font name it carries,
        // and stays out of the serif score.
        ++judged->faces[style.inkRect ? style.fontName : "(fallback)"];
        if (style.inkRect) {
            ++judged->estimated;
            judged->rightKind += style.isSerif == line.drawnSerif;
        }
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main() {
    testing::DrawnScene scene = testing::sampleScreenshotScene();
    PixelImage image = pixelImageFromQImage(testing::renderScene(scene));
    std::vector<MeasuredLine> lines;
    for (const testing::DrawnText& text : scene.texts) {
        // Widens the ink box by 3 pixels on every side, so 100 × 20 becomes 106 × 26. The
        // estimator gets this padded height too.
        QRect ink = testing::inkBounds(text).adjusted(-3, -3, 3, 3);
        QColor background = scene.background;
        // There is no break, so the last listed area holding the ink's centre gives the
        // background; outside all areas the scene's own colour stays.
        for (const testing::DrawnArea& area : scene.areas)
            if (area.rect.contains(ink.center()))
                background = area.color;
        lines.push_back({text.text,
                         {double(ink.x()), double(ink.y()), double(ink.width()), double(ink.height())},
                         colorOf(text.color),
                         colorOf(background),
                         text.family.contains("Serif")});
    }

    Judged judged;
    // Has to be the first estimation in the process, or the one-time loading would be missing from
    // it. Only this pass tallies, so each line counts once and not 21 times.
    double first = passMilliseconds(image, lines, &judged);
    const int passes = 20;
    double later = 0;
    for (int i = 0; i < passes; ++i)
        later += passMilliseconds(image, lines, nullptr);
    // `later` is a sum over the passes: 40 ms over 20 passes of 10 lines prints as 2 ms each and
    // 0.2 ms a line.
    std::printf("lines: %zu\nfirst pass: %.2f ms\nlater passes: %.2f ms each (%.3f ms a line)\n", lines.size(), first,
                later / passes, later / passes / double(lines.size()));
    for (const auto& [face, count] : judged.faces)
        std::printf("  %s: %d\n", face.c_str(), count);
    std::printf("serif or sans as drawn: %d of %d estimated lines\n", judged.rightKind, judged.estimated);
    return 0;
}
