// The records of the image commands' reply lines: responses, stream events and the window's
// completion line, with their nested regions, blocks, rows, rectangles, colours and patches.
#pragma once

#include "common/JsonRecord.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvale {

// A rectangle in the image's unit square, origin bottom-left. Always written from its minimum
// corner with positive extents.
struct ImageTranslationDataRect {
    // Setting the fields directly skips the standardising, so a rectangle that may have negative
    // extents has to be built through the function below.
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // Standardises a rectangle that may carry a negative width or height.
    static ImageTranslationDataRect standardized(double x, double y, double width, double height) {
        // A negative extent moves the corner back by that amount: x 0.75 with width -0.25 becomes
        // x 0.5 with width 0.25. A zero extent stays zero.
        return {width < 0 ? x + width : x, height < 0 ? y + height : y, std::fabs(width), std::fabs(height)};
    }

    // Pairs each key with a pointer to its member. The key is a string of its own, so renaming a
    // member leaves it unchanged, and a new member needs its own entry to be listed.
    static constexpr auto jsonFields() {
        using R = ImageTranslationDataRect;
        return std::tuple{Field{"x", &R::x}, Field{"y", &R::y}, Field{"width", &R::width},
                          Field{"height", &R::height}};
    }
};

// The converter fills this by position as red, green, blue, alpha. Reordering the members would
// still compile and would swap channels.
struct ImageTranslationDataColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    // Opaque unless set, so a default colour is solid black rather than invisible.
    double alpha = 1;

    static constexpr auto jsonFields() {
        using R = ImageTranslationDataColor;
        return std::tuple{Field{"red", &R::red}, Field{"green", &R::green}, Field{"blue", &R::blue},
                          Field{"alpha", &R::alpha}};
    }
};

// Holds the placement of one recognised paragraph without its text; the text is in the response
// row with the same index.
struct ImageTranslationDataRegion {
    ImageTranslationDataRect normalizedRect;
    // Each line's rectangle is standardised separately, in the same unit square as the paragraph's
    // box and not relative to it.
    std::vector<ImageTranslationDataRect> lineRects;
    std::string kind; // "compact" or "paragraph"

    static constexpr auto jsonFields() {
        using R = ImageTranslationDataRegion;
        return std::tuple{Field{"normalizedRect", &R::normalizedRect}, Field{"lineRects", &R::lineRects},
                          Field{"kind", &R::kind}};
    }
};

// The picture is the patch's PNG in Base64. Its rectangle is the patch's own and is sent
// separately from the block's, so the patch has to be placed by this one.
struct ImageTranslationRenderedPatch {
    std::string imageBase64;
    ImageTranslationDataRect normalizedRect;

    static constexpr auto jsonFields() {
        using R = ImageTranslationRenderedPatch;
        return std::tuple{Field{"imageBase64", &R::imageBase64}, Field{"normalizedRect", &R::normalizedRect}};
    }
};

// Repeats the source text, box and kind of its paragraph, so that a streamed block can be drawn
// without looking up its region.
struct ImageTranslationDataBlock {
    std::string sourceText;
    std::string translatedText;
    ImageTranslationDataRect normalizedRect;
    // Copied unchanged, even when it is 0; only the font size calculation raises it to 1.
    std::int64_t lineCount = 0;
    std::string kind;
    // Both font metrics are in pixels of the full image while the rectangles are fractions of it,
    // so a view that scales the image has to scale these as well.
    double fontSize = 0;
    double lineHeight = 0;
    ImageTranslationDataColor backgroundColor;
    ImageTranslationDataColor foregroundColor;
    // Present without a patch means the block took the shared rendering path but no patch or no
    // PNG came of it.
    std::optional<std::int64_t> renderVersion;
    std::optional<ImageTranslationRenderedPatch> renderedPatch;

    static constexpr auto jsonFields() {
        using R = ImageTranslationDataBlock;
        return std::tuple{Field{"sourceText", &R::sourceText},
                          Field{"translatedText", &R::translatedText},
                          Field{"normalizedRect", &R::normalizedRect},
                          Field{"lineCount", &R::lineCount},
                          Field{"kind", &R::kind},
                          Field{"fontSize", &R::fontSize},
                          Field{"lineHeight", &R::lineHeight},
                          Field{"backgroundColor", &R::backgroundColor},
                          Field{"foregroundColor", &R::foregroundColor},
                          Field{"renderVersion", &R::renderVersion},
                          Field{"renderedPatch", &R::renderedPatch}};
    }
};

// An empty translation marks a text that was skipped, failed or is not translated yet. The two
// strings are filled by position, so swapping the members would exchange source and translation
// without a compile error.
struct ImageTranslationDataRow {
    std::string sourceText;
    std::string translatedText;

    static constexpr auto jsonFields() {
        using R = ImageTranslationDataRow;
        return std::tuple{Field{"sourceText", &R::sourceText}, Field{"translatedText", &R::translatedText}};
    }
};

struct ImageTranslationDataResponse {
    std::string imageBase64;
    // Preset even when there is no image, so an empty imageBase64, not this field, shows that
    // nothing was read.
    std::string mimeType = "image/png";
    std::int64_t imageWidth = 0;
    std::int64_t imageHeight = 0;
    std::string statusText;
    // Counts paragraphs, including those not worth translating: with 5 recognised, 3 eligible and
    // 2 translated, the counts are 5 and 2.
    std::int64_t recognizedCount = 0;
    std::int64_t translatedCount = 0;
    std::vector<ImageTranslationDataRegion> regions;
    // Holds only paragraphs that got a translation, so a position here does not match one in
    // regions or rows.
    std::vector<ImageTranslationDataBlock> blocks;
    // One entry for each paragraph, in step with regions, whether or not it was translated.
    std::vector<ImageTranslationDataRow> rows;

    // The answer when no image could be read.
    static ImageTranslationDataResponse noImage(const std::string& statusText) {
        // Everything but the status keeps its default: no image data, size 0 by 0, zero counts and
        // empty lists.
        ImageTranslationDataResponse response;
        response.statusText = statusText;
        return response;
    }

    static constexpr auto jsonFields() {
        using R = ImageTranslationDataResponse;
        return std::tuple{Field{"imageBase64", &R::imageBase64},
                          Field{"mimeType", &R::mimeType},
                          Field{"imageWidth", &R::imageWidth},
                          Field{"imageHeight", &R::imageHeight},
                          Field{"statusText", &R::statusText},
                          Field{"recognizedCount", &R::recognizedCount},
                          Field{"translatedCount", &R::translatedCount},
                          Field{"regions", &R::regions},
                          Field{"blocks", &R::blocks},
                          Field{"rows", &R::rows}};
    }
};

// One line of the streamed image commands: "preview", "block" or "done".
struct ImageTranslationDataEvent {
    // Decides which optional fields are set: the pipeline gives "preview" and "done" a response
    // only, and "block" all the others.
    std::string type;
    std::optional<ImageTranslationDataResponse> response;
    std::optional<ImageTranslationDataBlock> block;
    std::optional<ImageTranslationDataRow> row;
    // The paragraph's index, which is also its place in the response's rows and regions. It is not
    // a running number of the blocks sent.
    std::optional<std::int64_t> index;
    // Belongs to block events; the other events carry their status inside the response.
    std::optional<std::string> statusText;
    std::optional<std::int64_t> recognizedCount;
    std::optional<std::int64_t> translatedCount;

    static constexpr auto jsonFields() {
        using R = ImageTranslationDataEvent;
        return std::tuple{Field{"type", &R::type},
                          Field{"response", &R::response},
                          Field{"block", &R::block},
                          Field{"row", &R::row},
                          Field{"index", &R::index},
                          Field{"statusText", &R::statusText},
                          Field{"recognizedCount", &R::recognizedCount},
                          Field{"translatedCount", &R::translatedCount}};
    }
};

// The completion line of the image-translation window.
struct ImageTranslationEvent {
    // Preset because this record describes a single kind of event; the sender has only the counts
    // to fill in.
    std::string type = "completed";
    std::int64_t recognizedCount = 0;
    std::int64_t translatedCount = 0;
    std::int64_t characterCount = 0;

    static constexpr auto jsonFields() {
        using R = ImageTranslationEvent;
        return std::tuple{Field{"type", &R::type}, Field{"recognizedCount", &R::recognizedCount},
                          Field{"translatedCount", &R::translatedCount}, Field{"characterCount", &R::characterCount}};
    }
};

} // namespace norvale
