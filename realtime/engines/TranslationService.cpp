// The translation service's routing, cache, provider requests and post-processing.
#include "realtime/engines/TranslationService.h"

#include "common/CancellationError.h"
#include "common/text/TextUtilities.h"
#include "realtime/engines/ExternalAITranslationEngine.h"
#include "realtime/engines/LocalPostProcessing.h"
#include "realtime/engines/PromptEchoDetection.h"
#include "realtime/services/RedactedErrorText.h"

#include <exception>

namespace norvale {
namespace {

// Routes a text to the user's provider or to the cache, dictionary and embedded engine, and falls
// back to the source text when none gives an acceptable translation. A usable provider bypasses
// the cache in both directions; without one, accepted results are stored per model tier and
// evicted by least recent use. Engine failures don't escape the wrappers here: they become an
// empty optional, and those not due to cancellation are logged. The tier and the cache share
// stateMutex_, which is not held during engine calls. Post-processing comes after translation and
// may include a second provider request.
constexpr int providerErrorTextLimit = 120;

// Whether an engine call ended because its caller gave up: the engine's cancellation, or any failure
// once the caller asked to stop (a cut transfer may surface as a transport error first).
bool endedByCancellation(const std::exception_ptr& error, const std::stop_token& cancellation) {
    // The token is tested first because the kind of exception no longer matters once a stop was
    // requested.
    if (cancellation.stop_requested())
        return true;
    // Rethrowing is the way to learn the type held by an exception_ptr; the handlers catch it
    // again, so nothing leaves this function.
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

std::string errorDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        // Reached for thrown objects that don't derive from std::exception and so carry no message
        // to read.
        return "unknown error";
    }
}

std::size_t pairBytes(const std::string& source, const std::string& translation) {
    return source.size() + translation.size();
}

// The user's OpenAI-compatible service as the service calls it: the engine made with the service.
class ExternalProviderEngine final : public TranslationService::ProviderEngine {
public:
    std::map<std::string, std::string> translateTexts(const std::vector<std::string>& texts,
                                                      const AIProviderConfiguration& configuration,
                                                      const std::optional<std::string>& apiKey,
                                                      const std::optional<TranslationContext>& context,
                                                      std::stop_token cancellation) override {
        // The engine takes the context as a pointer, null when there is none; it points into the
        // caller's optional, which outlives this call.
        return engine_.translateTexts(texts, configuration, apiKey, context ? &*context : nullptr, cancellation);
    }

    std::string postProcess(const std::string& text, const AIProviderConfiguration& configuration,
                            const std::optional<std::string>& apiKey, const std::optional<TranslationContext>& context,
                            std::stop_token cancellation) override {
        // The service asks for a revision only with a context; without one there is no prompt to apply.
        if (!context)
            return trimWhitespace(text);
        return engine_.postProcess(text, configuration, apiKey, *context, cancellation);
    }

private:
    ExternalAITranslationEngine engine_;
};

} // namespace

// The common gate for engine results, cache reads and cache writes. Both sides are trimmed first,
// so for the source "OK" an output of " OK " counts as unchanged and is refused, as is a blank
// one. The prompt check comes last, and a rejection there logs the length of the text, not the
// text.
bool isAcceptableTranslation(std::string_view output, std::string_view source) {
    const std::string trimmedOutput = trimWhitespace(output);
    const std::string trimmedSource = trimWhitespace(source);
    if (trimmedOutput.empty() || trimmedOutput == trimmedSource)
        return false;
    if (outputLeaksPrompt(trimmedOutput, trimmedSource)) {
        if (DebugLogger& logger = DebugLogger::shared(); logger.enabled())
            logger.log("[translate] rejected_prompt_leak chars=" + std::to_string(graphemeCount(trimmedOutput)));
        return false;
    }
    return true;
}

TranslationBlock makeTranslationBlock(const OCRParagraph& paragraph, const std::string& blockID,
                                      std::string translatedText) {
    TranslationBlock block;
    block.id = blockID;
    block.sourceText = paragraph.text;
    // sourceText keeps the paragraph's untrimmed text, while the translated text is moved in and
    // then carried on into placedOnParagraph with the block.
    block.translatedText = std::move(translatedText);
    return placedOnParagraph(std::move(block), paragraph);
}

TranslationService::TranslationService() : TranslationService(Setup{}) {}

// Unset parts of the setup are replaced by the standard defaults, the shared logger and a new
// external engine. providerUsage_ is built from userDefaults_ and logger_, so the class must
// declare those two before it: members are initialised in declaration order, whatever the order
// written here.
TranslationService::TranslationService(Setup setup)
    : userDefaults_(setup.userDefaults ? *setup.userDefaults : UserDefaults::standard()),
      logger_(setup.logger ? *setup.logger : DebugLogger::shared()),
      providerConfiguration_(std::move(setup.providerConfiguration)), providerAPIKey_(std::move(setup.providerAPIKey)),
      providerEngine_(setup.providerEngine ? std::move(setup.providerEngine)
                                           : std::make_shared<ExternalProviderEngine>()),
      providerUsage_(userDefaults_, logger_), embeddedEngine_(std::move(setup.embeddedEngine)) {}

// --- Tier ---

void TranslationService::setModelTier(TranslationModelTier tier) {
    {
        // The lock covers just the comparison and the assignment. It is released before the engine
        // is told to switch, so a slow switch doesn't block cache users, and setting the current
        // tier again does nothing.
        std::lock_guard lock(stateMutex_);
        if (tier == modelTier_)
            return;
        modelTier_ = tier;
    }
    embeddedEngine_.switchModelTier(tier);
    if (logger_.enabled())
        logger_.log("[translate] modelTier=" + std::string(rawValue(tier)));
}

TranslationModelTier TranslationService::modelTier() const {
    std::lock_guard lock(stateMutex_);
    return modelTier_;
}

// --- Cache ---

std::optional<std::string> TranslationService::cachedTranslation(const std::string& source, TranslationModelTier tier) {
    std::lock_guard lock(stateMutex_);
    return cachedTranslationLocked(source, tier);
}

// The caller must hold stateMutex_. A hit is checked again before use, and an entry that no longer
// passes is removed and reported as a miss.
std::optional<std::string> TranslationService::cachedTranslationLocked(const std::string& source,
                                                                       TranslationModelTier tier) {
    TierCache& tierCache = cache_[tier];
    const auto found = tierCache.entries.find(source);
    if (found == tierCache.entries.end())
        return std::nullopt;
    TierCache::Entry& entry = found->second;
    if (!isAcceptableTranslation(entry.translation, source)) {
        // The order matters: the byte count and the list position are read through entry, which
        // dangles once the map element is erased.
        tierCache.bytes -= pairBytes(source, entry.translation);
        tierCache.order.erase(entry.position);
        tierCache.entries.erase(found);
        return std::nullopt;
    }
    // Moves the key to the back as the most recently used one. Splicing relinks the node without
    // copying it, so the stored position stays valid.
    tierCache.order.splice(tierCache.order.end(), tierCache.order, entry.position);
    return entry.translation;
}

void TranslationService::storeTranslation(const std::string& translation, const std::string& source,
                                          TranslationModelTier tier) {
    std::lock_guard lock(stateMutex_);
    storeTranslationLocked(translation, source, tier);
}

// The caller must hold stateMutex_. Inserts or replaces an entry, marks it most recent, then
// evicts from the front until both limits are met.
void TranslationService::storeTranslationLocked(const std::string& translation, const std::string& source,
                                                TranslationModelTier tier) {
    // A pair larger than the whole byte limit has to be refused up front: the eviction loop would
    // otherwise drop the older entries and finally the new one too.
    if (source.empty() || pairBytes(source, translation) > maximumCachedTranslationBytesPerTier ||
        !isAcceptableTranslation(translation, source))
        return;
    TierCache& tierCache = cache_[tier];
    // try_emplace leaves an existing entry untouched, so its old translation is still there to be
    // subtracted from the byte count below.
    auto [found, inserted] = tierCache.entries.try_emplace(source);
    TierCache::Entry& entry = found->second;
    if (inserted) {
        entry.position = tierCache.order.insert(tierCache.order.end(), source);
    } else {
        // Takes the old pair out before the new one is added. For a 5-byte source whose
        // translation grows from 6 to 9 bytes, the total drops by 11 and rises by 14, a net 3.
        tierCache.bytes -= pairBytes(source, entry.translation);
        tierCache.order.splice(tierCache.order.end(), tierCache.order, entry.position);
    }
    entry.translation = translation;
    tierCache.bytes += pairBytes(source, translation);

    // Either limit can trigger eviction, and one long new entry may push out several short ones.
    while (tierCache.entries.size() > maximumCachedTranslationsPerTier ||
           tierCache.bytes > maximumCachedTranslationBytesPerTier) {
        // The front key must be looked up before pop_front removes it, and the sizes read before
        // the map element is erased.
        const auto oldest = tierCache.entries.find(tierCache.order.front());
        tierCache.bytes -= pairBytes(oldest->first, oldest->second.translation);
        tierCache.order.pop_front();
        tierCache.entries.erase(oldest);
    }
}

std::size_t TranslationService::cachedEntryCount(TranslationModelTier tier) const {
    std::lock_guard lock(stateMutex_);
    // Uses find because operator[] would insert an empty cache for an unused tier, which a const
    // method can't do.
    const auto found = cache_.find(tier);
    return found == cache_.end() ? 0 : found->second.entries.size();
}

std::size_t TranslationService::cachedByteCount(TranslationModelTier tier) const {
    std::lock_guard lock(stateMutex_);
    const auto found = cache_.find(tier);
    return found == cache_.end() ? 0 : found->second.bytes;
}

std::optional<std::string> TranslationService::dictionaryTranslation(const std::string& trimmed,
                                                                     TranslationModelTier tier) {
    std::optional<std::string> translation = dictionaryFallback_.translation(trimmed);
    // A dictionary hit is also put in the tier's cache, so the next lookup of the same text can
    // end there.
    if (translation)
        storeTranslation(*translation, trimmed, tier);
    return translation;
}

// --- Provider ---

bool TranslationService::isProviderUsable() const {
    // Needs all of these at once: an engine, the user's-own-key mode, a base URL, a model name
    // that isn't blank and a non-empty key. When one is missing, routing behaves as if there were
    // no provider.
    return providerEngine_ && providerConfiguration_.accessMode == AIProviderAccessMode::byok &&
           providerConfiguration_.baseURL() && !trimWhitespace(providerConfiguration_.modelName).empty() &&
           providerAPIKey_ && !providerAPIKey_->empty();
}

void TranslationService::logProviderFailure(std::string_view tag, const std::string& scrubbedError) const {
    if (logger_.enabled())
        logger_.log(std::string(tag) + " mode=" + std::string(rawValue(providerConfiguration_.accessMode)) +
                    " error=\"" + scrubbedError + "\"");
}

std::optional<std::map<std::string, std::string>>
TranslationService::translateWithProvider(const std::vector<std::string>& texts,
                                          const std::optional<TranslationContext>& context, bool fallback,
                                          std::stop_token cancellation) {
    // The empty optional stands for no engine, cancellation and failure alike; callers that must
    // tell them apart look at the stop token.
    if (!providerEngine_)
        return std::nullopt;
    std::exception_ptr failure;
    try {
        std::map<std::string, std::string> translations =
            providerEngine_->translateTexts(texts, providerConfiguration_, providerAPIKey_, context, cancellation);
        providerUsage_.record(ProviderUsageRecord::Operation::translation, texts, providerConfiguration_, std::nullopt);
        return translations;
    } catch (...) {
        // Keeps the exception alive beyond the handler, so that it can be classified and described
        // below.
        failure = std::current_exception();
    }
    // A cancelled request returns before the record and the log, so it isn't counted as a provider
    // failure.
    if (endedByCancellation(failure, cancellation))
        return std::nullopt;
    const std::string description = errorDescription(failure);
    providerUsage_.record(ProviderUsageRecord::Operation::translation, texts, providerConfiguration_, description,
                          fallback);
    // The record gets the raw description because it scrubs for itself; the log line needs its own
    // scrubbed copy.
    logProviderFailure("[translate] external_failed", redactedErrorText(description, providerErrorTextLimit));
    return std::nullopt;
}

std::optional<std::string> TranslationService::postProcessWithProvider(const std::string& text,
                                                                       const TranslationContext& context,
                                                                       std::stop_token cancellation) {
    // Blank text isn't worth a request, and without a usable provider there is nobody to revise
    // it. Both cases tell the caller to keep its text.
    if (trimWhitespace(text).empty() || !isProviderUsable())
        return std::nullopt;
    std::exception_ptr failure;
    try {
        std::string revised =
            providerEngine_->postProcess(text, providerConfiguration_, providerAPIKey_, context, cancellation);
        providerUsage_.record(ProviderUsageRecord::Operation::postProcessing, {text}, providerConfiguration_,
                              std::nullopt);
        if (logger_.enabled())
            logger_.log("[postprocess] external chars=" + std::to_string(graphemeCount(revised)));
        // The revised text is returned as it came, without the acceptance check that translations
        // go through.
        return revised;
    } catch (...) {
        failure = std::current_exception();
    }
    if (endedByCancellation(failure, cancellation))
        return std::nullopt;
    const std::string description = errorDescription(failure);
    providerUsage_.record(ProviderUsageRecord::Operation::postProcessing, {text}, providerConfiguration_, description);
    logProviderFailure("[postprocess] external_failed", redactedErrorText(description, providerErrorTextLimit));
    return std::nullopt;
}

AIProviderUsageSnapshot TranslationService::providerUsage() const {
    return providerUsage_.snapshot();
}

// --- Embedded engine ---

std::optional<std::map<std::string, std::string>>
TranslationService::translateWithEmbeddedEngine(const std::vector<std::string>& texts, TranslationModelTier tier,
                                                std::stop_token cancellation) {
    std::exception_ptr failure;
    try {
        return embeddedEngine_.translateTexts(texts, tier, nullptr, cancellation);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cancellation is an expected end and stays out of the log. The caller sees the same empty
    // optional as for a failure.
    if (endedByCancellation(failure, cancellation))
        return std::nullopt;
    if (logger_.enabled())
        logger_.log("[translate] embedded_failed error=\"" + errorDescription(failure) + "\"");
    return std::nullopt;
}

// --- Routing ---

std::string TranslationService::translate(const std::string& text, const std::optional<TranslationContext>& context,
                                          std::stop_token cancellation) {
    const std::string trimmed = trimWhitespace(text);
    if (trimmed.empty())
        return "";
    const TranslationModelTier tier = modelTier();
    // Remembered for the whole call because it decides both whether the cache and dictionary are
    // consulted now and whether the result may be stored at the end.
    const bool providerWasUsable = isProviderUsable();
    if (!providerWasUsable) {
        if (std::optional<std::string> cached = cachedTranslation(trimmed, tier))
            return *cached;
        if (std::optional<std::string> phrase = dictionaryTranslation(trimmed, tier))
            return *phrase;
    }

    std::optional<std::map<std::string, std::string>> translations;
    // The flag true says that an embedded attempt follows if this request fails, which the usage
    // record then counts as a fallback.
    if (isProviderUsable())
        translations = translateWithProvider({trimmed}, context, true, cancellation);
    if (!translations)
        translations = translateWithEmbeddedEngine({trimmed}, tier, cancellation);
    if (!translations)
        return trimmed;
    // The results are keyed by source text, so the lookup uses the same trimmed string that was
    // sent. A missing key and a rejected translation both give back the trimmed source, which
    // callers recognise by comparing.
    const auto found = translations->find(trimmed);
    if (found == translations->end() || !isAcceptableTranslation(found->second, trimmed))
        return trimmed;
    // With a provider in use nothing is stored, not even an embedded fallback's answer.
    if (!providerWasUsable)
        storeTranslation(found->second, trimmed, tier);
    return found->second;
}

std::string TranslationService::postProcessed(const std::string& translation,
                                              const std::optional<TranslationContext>& context,
                                              const std::stop_token& cancellation) {
    std::string result = translation;
    // The revise pass needs a context with an active AI prompt and a usable provider. If it fails
    // or is cancelled, the unrevised translation stays in place.
    if (context && context->postProcessing.hasActiveAIPrompt() && isProviderUsable()) {
        if (std::optional<std::string> revised = postProcessWithProvider(translation, *context, cancellation))
            result = std::move(*revised);
    }
    // Runs on whichever text is left, so local post-processing has the last word over the
    // provider's revision.
    return applyPostProcessing(result, context);
}

std::vector<TranslationBlock> TranslationService::cachedBlocks(const std::vector<OCRParagraph>& paragraphs,
                                                               const std::optional<TranslationContext>& context,
                                                               std::stop_token cancellation) {
    std::vector<TranslationBlock> blocks;
    // A usable provider makes translate skip the cache, so cached blocks aren't offered in that
    // case either.
    if (isProviderUsable())
        return blocks;
    const std::vector<std::string> ids = translationBlockIDs(paragraphs);
    const TranslationModelTier tier = modelTier();
    for (std::size_t index = 0; index < paragraphs.size(); ++index) {
        const std::string trimmed = trimWhitespace(paragraphs[index].text);
        if (trimmed.empty())
            continue;
        std::optional<std::string> candidate = cachedTranslation(trimmed, tier);
        if (!candidate)
            candidate = dictionaryTranslation(trimmed, tier);
        // Paragraphs without a real translation are left out, so the result may be shorter than
        // the input and must be matched by block ID, not by position.
        if (!candidate || !containsCJK(*candidate) || *candidate == trimmed)
            continue;
        // ids is indexed by paragraph, not by block: if paragraph 1 of three is skipped, the
        // second block still gets ids[2].
        blocks.push_back(
            makeTranslationBlock(paragraphs[index], ids[index], postProcessed(*candidate, context, cancellation)));
    }
    return blocks;
}

} // namespace norvale
