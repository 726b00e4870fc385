// Status texts into labels, tones and progress.
#include "backend/image/ImageStatusPresentation.h"

#include "common/text/TextUtilities.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace norvale {
namespace {

// Turns a free-form status text into a label, tone and progress by searching it for known words
// and numbers. Numbers are first cut out as runs of numeric characters, then read as a decimal or
// an integer; runs that do not read are dropped. The word checks run from top to bottom and the
// first match decides, so their order is part of the behaviour.
bool isNumericScalar(char32_t scalar) {
    return u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// The maximal runs of numeric characters, in order.
std::vector<std::string> numericRuns(std::string_view text) {
    std::vector<std::string> runs;
    std::string current;
    for (char32_t scalar : unicodeScalars(text)) {
        if (isNumericScalar(scalar)) {
            appendUTF8(current, scalar);
        } else if (!current.empty()) {
            // A moved-from string has no specified content, so the clear that follows is needed
            // before the next run is collected.
            runs.push_back(std::move(current));
            current.clear();
        }
    }
    // A run that reaches the end of the text has no following character to close it.
    if (!current.empty())
        runs.push_back(std::move(current));
    return runs;
}

// A run of ASCII digits as a finite number; other numerals (fractions, other scripts) do not read.
std::optional<double> decimalValue(const std::string& run) {
    // The whole run must be ASCII digits: "3½" is one run and is dropped entirely, not read as 3.
    if (!std::all_of(run.begin(), run.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    double value = std::strtod(run.c_str(), nullptr);
    // A digit run too long for a double becomes infinity and is dropped here.
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view word) { return contains(text, word); });
}

} // namespace

std::optional<double> imageStatusProgressFraction(std::string_view text) {
    if (!contains(text, "/"))
        return std::nullopt;
    std::vector<double> values;
    for (const std::string& run : numericRuns(text))
        if (std::optional<double> value = decimalValue(run))
            values.push_back(*value);
    // Requiring a second value above 0 also rules out a division by zero, as in "3/0".
    if (values.size() < 2 || !(values[1] > 0))
        return std::nullopt;
    // "3/8" gives 0.375, and "9/8" is clamped to 1.
    return std::clamp(values[0] / values[1], 0.0, 1.0);
}

ImageStatusPresentation interpretImageStatus(std::string_view text) {
    const std::string trimmed = trimWhitespace(text);
    std::optional<std::int64_t> lastNumber;
    for (const std::string& run : numericRuns(trimmed))
        if (std::optional<std::int64_t> value = decimalInteger(run))
            lastNumber = value;

    // Checked first so that "无法识别" is a failure and does not reach the "识别" case below.
    if (containsAny(trimmed, {"失败", "无法"}))
        return {"出错", ImageStatusTone::failure, 0};
    if (containsAny(trimmed, {"未发现需要翻译", "未得到可贴回", "无可翻译"}))
        return {"无可翻译内容", ImageStatusTone::notice, 0};
    // Must stay ahead of the processing case, whose "识别" is contained in "未识别".
    if (contains(trimmed, "未识别"))
        return {"未识别文字", ImageStatusTone::notice, 0};
    if (containsAny(trimmed, {"取消", "粘贴", "拖拽", "没有"}))
        return {"等待图片", ImageStatusTone::waiting, 0};
    // The label takes the last readable integer of the text, so "完成 3/5" becomes "完成 5".
    if (containsAny(trimmed, {"完成", "贴回"}))
        return {lastNumber ? "完成 " + std::to_string(*lastNumber) : "完成", ImageStatusTone::done, 1};
    // Without a usable fraction the bar stands at a fixed 0.56, above the 0.34 of the processing
    // step.
    if (containsAny(trimmed, {"正在翻译", "翻译中"}))
        return {"翻译中", ImageStatusTone::working, imageStatusProgressFraction(trimmed).value_or(0.56)};
    if (containsAny(trimmed, {"识别", "截图", "读取"}))
        return {"处理中", ImageStatusTone::working, 0.34};
    return {"等待", ImageStatusTone::waiting, 0};
}

} // namespace norvale
