// The eight fixed answers of the parser self-check, one per shape the parser must read.
#include "backend/prompting/ModelOutputParserVerification.h"

#include "backend/prompting/ModelOutputParser.h"

#include <functional>
#include <optional>

namespace norvale {
namespace {

// Runs the model-output parser over a table of fixed answers and throws on the first whose result
// differs from what is expected. Each row pairs a deferred parser call with the text it must give
// and the message to report. verifyModelOutputParser builds the table, then calls the rows in
// order, so a failure leaves the later calls unmade. No state is kept between runs.
struct VerificationCase {
    std::function<std::optional<std::string>()> run;
    std::optional<std::string> expected; // nullopt: the result must be absent or empty
    const char* message;
};

} // namespace

void verifyModelOutputParser() {
    const VerificationCase cases[] = {
        {[] {
             // The fence has to come off before the JSON can be read, and sourceLanguage must not
             // reach the result.
             return parseSingleTranslation(
                 "```json\n{\"translations\":[{\"id\":0,\"text\":\"你好\",\"sourceLanguage\":\"en\"}]}\n```", true);
         },
         "你好", "JSON translation should parse"},
        {[] { return parseSingleTranslation(R"(<root><t id="0" sourceLanguage="en">你好<br>世界</t></root>)", true); },
         "你好\n世界", "XML translation should parse"},
        {[] { return parseSingleTranslation("0 | 你好<br>世界\n1 | 备用", true); }, "你好\n世界",
         "line translation should parse"},
        {[] { return parseModelOutput(R"({"text":"已经润色好的译文"})", postProcessOutputLabels, {}, true); },
         "已经润色好的译文", "final JSON text should parse"},
        {[] {
             // The second segment's key lacks its closing quote and uses a full-width colon, so
             // strict JSON rejects the whole answer. Segment 0 must still be recovered by the
             // loose reading.
             return parseSingleTranslation(
                 R"({"translations":[{"id":0,"text":"我们刚刚突破了10,000名用户。以下是真正有效的增长策略……"}, {"id":1,"text："备用译文"}]})",
                 true);
         },
         "我们刚刚突破了10,000名用户。以下是真正有效的增长策略……",
         "loose JSON translation should parse first valid segment"},
        {[] {
             // The marker "\n\n分析" cuts the analysis and the label 最终译文 is stripped from the
             // front, which leaves 你好.
             return parseModelOutput("最终译文：你好\n\n分析：保留自然表达", reviewerOutputLabels,
                                     reviewerTrailingMarkers, true);
         },
         "你好", "reasoning final text should strip labels and analysis"},
        {[] { return parseSingleTranslation("plain fallback", false); }, std::nullopt,
         "partial structured parsing should not fall back to raw text"},
        {[] { return parseSingleTranslation(R"({"translations":[{"id":0,"text":"正在逐字生成)", false); },
         "正在逐字生成", "partial structured JSON should expose visible text before the object closes"},
    };
    for (const VerificationCase& check : cases) {
        std::optional<std::string> result = check.run();
        // An expected text needs an equal, present result. For nullopt, an absent result and an
        // empty string both pass.
        bool passed = check.expected ? result == check.expected : !result || result->empty();
        if (!passed)
            throw ModelOutputParserVerificationError(check.message);
    }
}

} // namespace norvale
