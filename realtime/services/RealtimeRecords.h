// The realtime window's value records: recognised lines and paragraphs, translated blocks with their
// identities, and the small enumerations of the overlay.
//
// Rectangles of recognised text are in the unit square of the recognised image with the origin at the
// bottom-left corner, as the image core gives them. Equality compares every field; texts compare as
// canonically equivalent strings, numbers with the ordinary floating-point comparison (so a NaN field
// makes two records unequal).
#pragma once

#include "common/EnumRawValues.h"
#include "common/Geometry.h"
#include "imagecore/OCRLine.h"
#include "imagecore/RGBAColor.h"
#include "imagecore/TextParagraph.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvale {

// A block's kind is the image core's paragraph kind: an ordinary block of text or a short label, with
// the raw values "paragraph" and "compact".
using TranslationBlockKind = ParagraphKind;

// A block's colours are the image core's colour estimates, components 0...1.
using PatchColor = RGBAColor;

// The local model size: basic is the Qwen3 0.6B model, advanced the Qwen3 1.7B model. The raw
// value is what the window saves as the chosen tier.
enum class TranslationModelTier { basic, advanced };

template <> struct EnumRawValues<TranslationModelTier> {
    static constexpr std::array<std::pair<TranslationModelTier, std::string_view>, 2> cases{
        {{TranslationModelTier::basic, "basic"}, {TranslationModelTier::advanced, "advanced"}}};
};

// The way a translation was started; the raw value is the analytics "mode".
enum class ProductMode { realtimeWindow, selection, clipboard, screenshot, input, file };

template <> struct EnumRawValues<ProductMode> {
    static constexpr std::array<std::pair<ProductMode, std::string_view>, 6> cases{
        {{ProductMode::realtimeWindow, "realtimeWindow"},
         {ProductMode::selection, "selection"},
         {ProductMode::clipboard, "clipboard"},
         {ProductMode::screenshot, "screenshot"},
         {ProductMode::input, "input"},
         {ProductMode::file, "file"}}};
};

// The optional trigger of a translation, reported to analytics.
enum class QuickTranslationTrigger { selection, clipboard, screenshot };

template <> struct EnumRawValues<QuickTranslationTrigger> {
    static constexpr std::array<std::pair<QuickTranslationTrigger, std::string_view>, 3> cases{
        {{QuickTranslationTrigger::selection, "selection"},
         {QuickTranslationTrigger::clipboard, "clipboard"},
         {QuickTranslationTrigger::screenshot, "screenshot"}}};
};

// The screen edge the overlay is docked to.
enum class OverlayDockEdge { left, right, top, bottom };

template <> struct EnumRawValues<OverlayDockEdge> {
    static constexpr std::array<std::pair<OverlayDockEdge, std::string_view>, 4> cases{
        {{OverlayDockEdge::left, "left"},
         {OverlayDockEdge::right, "right"},
         {OverlayDockEdge::top, "top"},
         {OverlayDockEdge::bottom, "bottom"}}};
};

// The part of the overlay panel a drag grabs: a corner, an edge or the whole panel.
enum class ResizeHandle { topLeft, topRight, bottomLeft, bottomRight, left, right, top, bottom, move };

// One recognised text line, as the debug log lists it.
struct OCRText {
    std::string text;
    Rect boundingBox;
    float confidence = 0; // 0...1

    bool operator==(const OCRText& other) const;
};

// The three fields of a line the image core recognised.
OCRText ocrText(const OCRLine& line);

// One recognised paragraph: the unit that is translated and painted.
struct OCRParagraph {
    std::string text; // the lines joined as the paragraph extractor joins them
    Rect boundingBox;
    std::int64_t lineCount = 0;
    TranslationBlockKind kind = TranslationBlockKind::paragraph;
    float confidence = 0; // 0...1
    PatchColor backgroundColor;
    PatchColor foregroundColor;
    bool isLightBackgroundPage = false;
    std::vector<Rect> lineRects; // one per line, in reading order

    bool operator==(const OCRParagraph& other) const;
};

// A paragraph of the image core, field by field.
OCRParagraph ocrParagraph(const TextParagraph& paragraph);

// The translation of one paragraph, as placed on screen.
struct TranslationBlock {
    std::string id; // see translationBlockIDs
    std::string sourceText;
    std::string translatedText;
    Rect normalizedRect; // the paragraph's bounding box
    std::int64_t lineCount = 0;
    TranslationBlockKind kind = TranslationBlockKind::paragraph;
    PatchColor backgroundColor;
    PatchColor foregroundColor;
    bool isLightBackgroundPage = false;

    bool operator==(const TranslationBlock& other) const;
};

// The block's id and texts with the paragraph's bounding box, line count, kind and colours: how a
// translation is placed on the paragraph it belongs to.
TranslationBlock placedOnParagraph(TranslationBlock block, const OCRParagraph& paragraph);

// Progress of the current translation pass.
struct RealtimeTranslationProgress {
    std::int64_t completed = 0;
    std::int64_t total = 0;

    bool operator==(const RealtimeTranslationProgress&) const = default;
};

// The regions of the paragraphs still waiting for a translation, in the unit square of the capture
// rectangle they were recognised in.
struct RealtimePendingRegions {
    std::vector<Rect> rects;
    std::optional<Rect> capturedIn; // screen points

    bool operator==(const RealtimePendingRegions&) const = default;
};

// The kind's raw value, "|", and the text lower-cased, trimmed of white space and line breaks, with
// every run of white space replaced by one space.
std::string translationBlockKey(const OCRParagraph& paragraph);

// One id per paragraph, in order: its key, "#", and how many earlier paragraphs of the same list have
// the same key, from 0. The ids depend only on the list, so the same visible text keeps its ids from
// one recognition to the next, and provisional and final blocks of a paragraph share one.
std::vector<std::string> translationBlockIDs(const std::vector<OCRParagraph>& paragraphs);

} // namespace norvale
