// Offline learner-dictionary lookup of one English word, with two fallback prompts for small models.
#include "backend/local/LocalBasicTranslationRuntime.h"
#include "backend/prompting/DictionaryMode.h"
#include "backend/prompting/OnlineModelCalls.h"

namespace norvale {
namespace {

// Looks a term up with up to three chat requests to the local server. lookUpDictionaryEntries asks
// for the full learner dictionary first; only when that yields fewer than two entries does it ask
// for Chinese meanings and then English definitions with the two plain prompts below, and it keeps
// the longer list. dictionaryResponse formats the entries into a response and turns exceptions
// into its texts, and streamDictionaryResponse announces a status before doing the same. The port
// is resolved once per lookup and handed down to each request.
constexpr std::string_view chineseFallbackPrompt =
    "你是英汉学习词典。用户给的是无句子上下文的查词词条，不是普通句子翻译。\n"
    "把英文单词或词组翻译成 1 到 4 个常见中文义项；多义词不要只选一个最可能语境，要列出学习者需要区分的主要常见义项。\n"
    "对高频单词要主动检查是否有常见的不同词性、日常义、科技、商业、法律、金融、科学、计算机、文化等领域义。\n"
    "如果首字母大写且常见专有名词、品牌、公司、产品、组织、地点或编程语言义很常用，也和普通词义一起输出；"
    "小写词只在该小写形式本身常见时输出专有名词义。\n"
    "不要把同一语义领域的近义项拆成多个义项；如果还有常见的不相关义项，优先输出不相关义项。\n"
    "除非原词本身是全大写缩写，否则不要把单词当缩写展开。\n"
    "只输出简体中文义项，用 / 或 ；分隔。不要解释，不要例句，不要编号。\n"
    "中文含义必须简短具体，不能照抄英文；不要为了凑数量编造冷僻义或过时义。";

constexpr std::string_view englishFallbackPrompt =
    "You are a concise Collins-style English learner dictionary.\n"
    "Explain the exact word or phrase from the user as a dictionary lookup, not as a sentence translation.\n"
    "Return 1 to 4 short English definitions.\n"
    "There is no sentence context. Do not choose only one likely context; list the major context-disambiguating "
    "senses a learner would need.\n"
    "If the word is polysemous, cover distinct common senses across parts of speech and major domains such as "
    "everyday use, technology, business, law, finance, science, computing, and culture.\n"
    "If the term is capitalized, include common proper-noun, brand, company, product, organization, place, or "
    "programming-language senses when they are widely used. For lowercase terms, include a proper-noun sense only "
    "when that lowercase form is itself common.\n"
    "Prefer high-frequency learner-dictionary senses; do not invent rare or obsolete meanings just to reach a "
    "count.\n"
    "Do not split near-duplicates or multiple senses from the same semantic field when unrelated common senses "
    "exist.\n"
    "Do not expand the word as an acronym or abbreviation unless the source term is written as an acronym.\n"
    "Use one plain English complete sentence per line.\n"
    "Do not translate. Do not output headings, labels, examples, numbering, tags, placeholders, or format "
    "instructions.";

// Any failure of one dictionary step counts as no senses: the next step may still find some.
template <class Step> std::vector<DictionaryEntry> entriesOrNone(Step step) {
    try {
        return step();
    } catch (const std::exception&) {
        // An empty list lets the size comparisons in lookUpDictionaryEntries treat a failed step
        // and a fruitless one alike.
        return {};
    }
}

} // namespace

// Throws when the text is not a dictionary term or when neither step finds an entry, so a returned
// list is never empty.
std::vector<DictionaryEntry> LocalBasicTranslationRuntime::lookUpDictionaryEntries(std::string_view sourceText) const {
    const std::optional<std::string> term = DictionaryMode::candidateTerm(sourceText);
    if (!term)
        throw LocalRuntimeError::invalidResponse("not a dictionary term");
    // This call stands outside entriesOrNone, so an exception from it ends the lookup instead of
    // counting as no senses.
    const int port = runningServerPort();
    std::vector<DictionaryEntry> learner = entriesOrNone([&] { return requestLearnerDictionary(port, *term); });
    // A single entry is not enough to stop here, but it is kept as a candidate for the comparison
    // below.
    if (learner.size() >= 2)
        return learner;
    std::vector<DictionaryEntry> fallback = entriesOrNone([&] { return requestDictionaryFallbacks(port, *term); });
    // The fallback wins only with strictly more entries: 1 learner entry against 3 fallback
    // entries picks the fallback, 1 against 1 keeps the learner entry.
    std::vector<DictionaryEntry>& chosen = fallback.size() > learner.size() ? fallback : learner;
    // Reached with both lists empty also when both steps threw, since entriesOrNone has already
    // dropped their errors.
    if (chosen.empty())
        throw LocalRuntimeError::invalidResponse("empty parsed dictionary output");
    return chosen;
}

// An answer that parses to nothing becomes an exception here, which entriesOrNone in the caller
// turns back into an empty list. The last argument of the request, 520, is its token limit, well
// above the 140 and 240 of the fallbacks.
std::vector<DictionaryEntry> LocalBasicTranslationRuntime::requestLearnerDictionary(int port,
                                                                                    const std::string& term) const {
    const LocalChatRequest request = makeLocalDictionaryRequest(
        *this, {{"system", std::string(learnerDictionarySystemPrompt)}, {"user", dictionaryLookupUserMessage(term)}},
        520);
    const std::string answer = sendLocalChatRequest(port, request, localDictionaryRequestTimeout);
    std::vector<DictionaryEntry> entries = DictionaryMode::parseEntries(answer, term);
    if (entries.empty())
        throw LocalRuntimeError::invalidResponse("empty parsed dictionary output");
    return entries;
}

// Builds entries from two separate answers: the meanings are required, the definitions optional.
std::vector<DictionaryEntry> LocalBasicTranslationRuntime::requestDictionaryFallbacks(int port,
                                                                                      const std::string& term) const {
    const std::string meaningsAnswer = sendDictionaryRequest(port, term, chineseFallbackPrompt, 140);
    const std::vector<std::string> meanings = DictionaryMode::meaningsFromFreeText(meaningsAnswer, term);
    // Entries are built around the meanings, so without them the second request is not sent at
    // all.
    if (meanings.empty())
        return {};
    // Declared outside the try and assigned only after a successful request, so a failure leaves
    // it empty and the entries are still built.
    std::string definitionsAnswer;
    try {
        definitionsAnswer = sendDictionaryRequest(port, term, englishFallbackPrompt, 240);
    } catch (const std::exception&) {
        // The meanings stand on their own; definitions are a bonus.
    }
    return DictionaryMode::entriesFromMeanings(term, meanings,
                                               DictionaryMode::parseLearnerDefinitions(definitionsAnswer, term));
}

// Sends the bare term as the user message, whereas requestLearnerDictionary wraps it with
// dictionaryLookupUserMessage; the system prompt alone carries the instructions.
std::string LocalBasicTranslationRuntime::sendDictionaryRequest(int port, const std::string& term,
                                                                std::string_view systemPrompt,
                                                                std::int64_t maxTokens) const {
    const LocalChatRequest request =
        makeLocalDictionaryRequest(*this, {{"system", std::string(systemPrompt)}, {"user", term}}, maxTokens);
    return sendLocalChatRequest(port, request, localDictionaryRequestTimeout);
}

// Reports a failed lookup through the returned object: the three text fields receive the error's
// text, while isAvailable, resultKind and dictionaryEntries keep their initial values.
TranslationEngineResponse LocalBasicTranslationRuntime::dictionaryResponse(std::string_view sourceText) const {
    TranslationEngineResponse result;
    result.id = engineID;
    result.name = engineName;
    result.title = engineName;
    try {
        std::vector<DictionaryEntry> entries = lookUpDictionaryEntries(sourceText);
        // The lookup returns entries without the term it used, so the term is derived again for
        // formatting.
        const std::optional<std::string> term = DictionaryMode::candidateTerm(sourceText);
        std::optional<std::string> formatted = term ? DictionaryMode::formatEntries(*term, entries) : std::nullopt;
        if (!formatted)
            throw LocalRuntimeError::invalidResponse("empty dictionary result");
        result.text = *formatted;
        result.translatedText = *formatted;
        result.statusText = "已完成";
        result.isAvailable = true;
        result.resultKind = "dictionary";
        // The move comes last because formatEntries above still had to read the entries.
        result.dictionaryEntries = std::move(entries);
    } catch (const std::exception& error) {
        // For a LocalRuntimeError this is the Chinese user text, for example "本地模型响应异常：not a
        // dictionary term".
        result.text = error.what();
        result.translatedText = error.what();
        result.statusText = error.what();
    }
    return result;
}

// Sends one status and no partial text; the finished entries arrive only in the return value.
TranslationEngineResponse LocalBasicTranslationRuntime::streamDictionaryResponse(
    std::string_view sourceText, const std::function<void(const std::string& status)>& onStatus) const {
    if (onStatus) {
        // A status callback that throws ends the call before any request is made, with the same
        // three fields holding the error text.
        try {
            onStatus("正在查词");
        } catch (const std::exception& error) {
            TranslationEngineResponse result;
            result.id = engineID;
            result.name = engineName;
            result.title = engineName;
            result.text = result.translatedText = result.statusText = error.what();
            return result;
        }
    }
    return dictionaryResponse(sourceText);
}

} // namespace norvale
