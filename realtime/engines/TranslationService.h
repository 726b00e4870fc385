// The realtime window's translation service: where each recognised paragraph's translation comes
// from (a per-tier cache, the built-in phrase dictionary, the embedded local model, or the user's own
// provider in front of all three when one is usable), whether a result is good enough to show or to
// keep, and the streamed translation of the paragraphs the recognition pipeline schedules.
//
// Every operation is safe from any thread. The cache, the tier and the usage record are touched only
// under the service's own lock, which is never held while an engine works, so other calls (another
// paragraph, a partial result, cachedBlocks) run while one waits for a model. Operations that take a
// std::stop_token give up quietly once it is asked to stop: they never report a cancellation as a
// failure, and never record or log one.
#pragma once

#include "realtime/engines/EmbeddedLLMTranslationEngine.h"
#include "realtime/engines/PhraseDictionary.h"
#include "realtime/engines/ProviderUsageRecord.h"
#include "realtime/services/AIProviderSettings.h"
#include "realtime/services/DebugLogger.h"
#include "realtime/services/RealtimeRecords.h"
#include "realtime/services/TranslationContext.h"
#include "realtime/services/UserDefaults.h"

#include "common/text/HanCharacters.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace norvale {

// True as soon as one scalar of the text lies in U+3400–U+4DBF, U+4E00–U+9FFF or U+F900–U+FAFF;
// false for the empty text. The realtime program's test for an answer in Chinese.
inline bool containsCJK(std::string_view text) {
    return containsHanCharacter(text);
}

// Whether a model or provider answer may be shown or kept for `source`: both trimmed of white space
// and line breaks, the output is not empty, differs from the source and does not echo the prompt
// (outputLeaksPrompt). A rejection for an echo alone logs "[translate] rejected_prompt_leak chars=N"
// when the debug log is on. Never fails.
bool isAcceptableTranslation(std::string_view output, std::string_view source);

// Receives the blocks the service builds for one paragraph (always a one-block list, provisional or
// final) with the serial of the run that asked for them. The service waits for each call to return
// before it goes on, so the receiver must have applied or dropped the block by then. Called on the
// thread that runs translateRealtime.
using TranslationBlockDelivery = std::function<void(std::vector<TranslationBlock> blocks, std::uint64_t serial)>;

class TranslationService {
public:
    // The user's own OpenAI-compatible provider, as the service calls it. Both operations block the
    // calling thread, throw a typed error whose what() is the plain (unscrubbed) description, and end
    // with CancellationError once `cancellation` is asked to stop.
    class ProviderEngine {
    public:
        virtual ~ProviderEngine() = default;
        // Each trimmed non-empty text mapped to the provider's translation.
        virtual std::map<std::string, std::string> translateTexts(const std::vector<std::string>& texts,
                                                                  const AIProviderConfiguration& configuration,
                                                                  const std::optional<std::string>& apiKey,
                                                                  const std::optional<TranslationContext>& context,
                                                                  std::stop_token cancellation) = 0;
        // The provider's revision of a finished translation.
        virtual std::string postProcess(const std::string& text, const AIProviderConfiguration& configuration,
                                        const std::optional<std::string>& apiKey,
                                        const std::optional<TranslationContext>& context,
                                        std::stop_token cancellation) = 0;
    };

    // What a service is made with. The defaults are the program's: the local access mode (no provider
    // requests), the standard user defaults and the shared debug log.
    struct Setup {
        EmbeddedLLMTranslationEngine::Options embeddedEngine;
        // The provider client; nullptr: an ExternalAITranslationEngine made with the service.
        std::shared_ptr<ProviderEngine> providerEngine;
        AIProviderConfiguration providerConfiguration;
        std::optional<std::string> providerAPIKey;
        UserDefaults* userDefaults = nullptr; // nullptr: UserDefaults::standard(); must outlive the service
        DebugLogger* logger = nullptr;        // nullptr: DebugLogger::shared(); must outlive the service
    };

    static constexpr std::size_t maximumCachedTranslationsPerTier = 4000;
    static constexpr std::size_t maximumCachedTranslationBytesPerTier = 8 * 1024 * 1024;

    // Starts at the basic tier with empty caches; loads the usage record. Starts no server.
    TranslationService();
    explicit TranslationService(Setup setup);
    virtual ~TranslationService() = default;
    TranslationService(const TranslationService&) = delete;
    TranslationService& operator=(const TranslationService&) = delete;

    // Makes `tier` the one whose cache is used and whose model runs; the embedded engine lets go of
    // the other tier's server (which keeps running). Nothing happens, and nothing is logged, for the
    // tier already in force.
    virtual void setModelTier(TranslationModelTier tier);
    TranslationModelTier modelTier() const;

    // The blocks of the paragraphs answered by the cache or the dictionary without any model (each
    // translation contains CJK and differs from its trimmed source), post-processed with `context`,
    // in paragraph order. Empty when a provider is usable: then every paragraph goes to
    // translateRealtime. A dictionary answer is cached under the current tier.
    virtual std::vector<TranslationBlock> cachedBlocks(const std::vector<OCRParagraph>& paragraphs,
                                                       const std::optional<TranslationContext>& context,
                                                       std::stop_token cancellation = {});

    // The translation of one text, never absent: "" for a blank text; without a usable provider the
    // cache, then the dictionary, then the embedded model; with one, the provider with the embedded
    // model as its fallback. Any failure or unusable answer gives the trimmed text itself. Only the
    // local routes read or fill the cache; `context` goes to the provider only.
    virtual std::string translate(const std::string& text, const std::optional<TranslationContext>& context,
                                  std::stop_token cancellation = {});

    // The provider's translations of `texts`, or nullopt after a failure (counted in the usage record
    // with `fallback`, logged scrubbed) or a cancellation (neither counted nor logged).
    virtual std::optional<std::map<std::string, std::string>>
    translateWithProvider(const std::vector<std::string>& texts, const std::optional<TranslationContext>& context,
                          bool fallback, std::stop_token cancellation = {});

    // True only in the byok access mode with a parsable base address, a model name that is not blank
    // and a non-empty key (not trimmed). Worked out afresh on every call.
    virtual bool isProviderUsable() const;

    // The cached translation of `source` (trimmed by the caller) for `tier`, marked as most recently
    // used; an entry that no longer passes isAcceptableTranslation is dropped and nullopt returned.
    virtual std::optional<std::string> cachedTranslation(const std::string& source, TranslationModelTier tier);

    // Caches an acceptable translation of a non-empty `source` for `tier` as its most recently used
    // entry, replacing an older one, then evicts least recently used entries until the tier holds at
    // most 4000 entries and 8 MiB of key and translation bytes. A pair larger than 8 MiB is not kept.
    virtual void storeTranslation(const std::string& translation, const std::string& source, TranslationModelTier tier);

    // The embedded model's translations of `texts` (keyed by the trimmed non-empty texts), or nullopt
    // after a failure (logged with its plain description) or a cancellation.
    std::optional<std::map<std::string, std::string>> translateWithEmbeddedEngine(const std::vector<std::string>& texts,
                                                                                  TranslationModelTier tier,
                                                                                  std::stop_token cancellation = {});

    // The provider's revision of a translation; nullopt without a request for a blank text or without
    // a usable provider, and after a failure or a cancellation (as translateWithProvider).
    std::optional<std::string> postProcessWithProvider(const std::string& text, const TranslationContext& context,
                                                       std::stop_token cancellation = {});

    // The final blocks of `paragraphs` (with `blockIDs`, one per paragraph, as translationBlockIDs
    // makes them), in paragraph order; empty when the two lists differ in length or are empty. Each
    // block, and every usable provisional text the embedded model streams on the way, is handed to
    // `deliver` with `serial` the moment it exists; provisional and final blocks of a paragraph share
    // the paragraph's id, and a paragraph's provisional blocks arrive before its final one. The tier
    // and provider usability are read once for the whole call. Once `cancellation` is asked to stop,
    // the call returns the final blocks made so far without delivering another block.
    virtual std::vector<TranslationBlock> translateRealtime(const std::vector<OCRParagraph>& paragraphs,
                                                            const std::vector<std::string>& blockIDs,
                                                            const std::optional<TranslationContext>& context,
                                                            const TranslationBlockDelivery& deliver,
                                                            std::uint64_t serial, std::stop_token cancellation = {});

    // What the provider usage record has counted so far (across runs).
    AIProviderUsageSnapshot providerUsage() const;
    // The embedded engine the service owns (its server outlives the service).
    EmbeddedLLMTranslationEngine& embeddedEngine() { return embeddedEngine_; }
    // The number of cached entries and their key and translation bytes for `tier`.
    std::size_t cachedEntryCount(TranslationModelTier tier) const;
    std::size_t cachedByteCount(TranslationModelTier tier) const;

private:
    // One tier's cache: the order list runs from least to most recently used, and each entry keeps
    // its place in it, so a touch, store or eviction costs no scan.
    struct TierCache {
        struct Entry {
            std::string translation;
            std::list<std::string>::iterator position;
        };
        std::unordered_map<std::string, Entry> entries;
        std::list<std::string> order;
        std::size_t bytes = 0;
    };

    // Where the partial results of one paragraph's stream go.
    struct PartialTarget {
        const OCRParagraph& paragraph;
        const std::string& blockID;
        const std::optional<TranslationContext>& context;
        const TranslationBlockDelivery& deliver;
        std::uint64_t serial;
        const std::stop_token& cancellation;
    };

    // The provider revise pass when the context asks for it, then the local rules.
    std::string postProcessed(const std::string& translation, const std::optional<TranslationContext>& context,
                              const std::stop_token& cancellation);
    // The streamed embedded translation of one paragraph's trimmed text; nullopt once cancelled.
    std::optional<std::string> translateStreamingParagraph(const std::string& trimmed, TranslationModelTier tier,
                                                           const PartialTarget& target);
    void reportPartialTranslation(const PartialTarget& target, const std::string& partial);
    std::optional<std::string> dictionaryTranslation(const std::string& trimmed, TranslationModelTier tier);
    std::optional<std::string> cachedTranslationLocked(const std::string& source, TranslationModelTier tier);
    void storeTranslationLocked(const std::string& translation, const std::string& source, TranslationModelTier tier);
    void logProviderFailure(std::string_view tag, const std::string& scrubbedError) const;

    UserDefaults& userDefaults_;
    DebugLogger& logger_;
    const AIProviderConfiguration providerConfiguration_;
    const std::optional<std::string> providerAPIKey_;
    std::shared_ptr<ProviderEngine> providerEngine_;
    const PhraseDictionary dictionaryFallback_;
    ProviderUsageRecord providerUsage_;
    EmbeddedLLMTranslationEngine embeddedEngine_;

    mutable std::mutex stateMutex_; // guards modelTier_ and cache_
    TranslationModelTier modelTier_ = TranslationModelTier::basic;
    std::map<TranslationModelTier, TierCache> cache_;
};

// A block of `paragraph` showing `translatedText`: the paragraph's block id, its text as recognised,
// its bounding box, line count, kind and colours.
TranslationBlock makeTranslationBlock(const OCRParagraph& paragraph, const std::string& blockID,
                                      std::string translatedText);

} // namespace norvale
