// The translation of the paragraphs the recognition pipeline schedules, one at a time, with the
// embedded model's streamed provisional text shown as it arrives.
#include "realtime/engines/TranslationService.h"

#include "common/CancellationError.h"
#include "common/text/TextUtilities.h"
#include "realtime/engines/LocalPostProcessing.h"

namespace norvale {

// Translates paragraphs in order and hands over each block as soon as it is ready, so the result
// may be a shorter list when the run is cancelled. With a usable provider the text goes through
// translate; otherwise the cache, the dictionary and the embedded model's stream are tried in
// turn. Streamed partial texts reach the same delivery callback under the same block ID and serial
// as the final block. The stop token is checked again after the slow steps, so no block is built
// from a result that arrives after a stop.
std::vector<TranslationBlock> TranslationService::translateRealtime(const std::vector<OCRParagraph>& paragraphs,
                                                                    const std::vector<std::string>& blockIDs,
                                                                    const std::optional<TranslationContext>& context,
                                                                    const TranslationBlockDelivery& deliver,
                                                                    std::uint64_t serial,
                                                                    std::stop_token cancellation) {
    std::vector<TranslationBlock> blocks;
    // IDs are paired with paragraphs by index, so lists of different length give no blocks at all.
    if (paragraphs.empty() || paragraphs.size() != blockIDs.size())
        return blocks;
    const TranslationModelTier tier = modelTier();
    const bool providerUsable = isProviderUsable();

    for (std::size_t index = 0; index < paragraphs.size(); ++index) {
        if (cancellation.stop_requested())
            return blocks;
        const OCRParagraph& paragraph = paragraphs[index];
        const std::string trimmed = trimWhitespace(paragraph.text);

        std::optional<std::string> chosen;
        if (providerUsable) {
            chosen = translate(trimmed, context, cancellation);
        } else {
            // A cached text without CJK characters is passed over here, and the dictionary and the
            // model still get their turn.
            if (std::optional<std::string> cached = cachedTranslation(trimmed, tier);
                cached && containsCJK(*cached) && *cached != trimmed)
                chosen = std::move(cached);
            if (!chosen)
                chosen = dictionaryTranslation(trimmed, tier);
            // A blank paragraph takes its own empty text as the result, which spares a model call
            // and later restores the original white space.
            if (!chosen && trimmed.empty())
                chosen = trimmed;
            if (!chosen) {
                const PartialTarget target{paragraph, blockIDs[index], context, deliver, serial, cancellation};
                chosen = translateStreamingParagraph(trimmed, tier, target);
                if (!chosen)
                    return blocks;
            }
        }
        // A cancelled translate may return the source text as its fallback; stopping here keeps
        // that from being delivered as a finished block.
        if (cancellation.stop_requested())
            return blocks;

        // Equality with the trimmed source marks an untranslated paragraph: it keeps its original
        // text, outer white space included, and skips post-processing.
        std::string translatedText =
            *chosen == trimmed ? paragraph.text : postProcessed(*chosen, context, cancellation);
        if (cancellation.stop_requested())
            return blocks;
        blocks.push_back(makeTranslationBlock(paragraph, blockIDs[index], std::move(translatedText)));
        if (cancellation.stop_requested())
            return blocks;
        if (deliver)
            deliver({blocks.back()}, serial);
    }
    return blocks;
}

std::optional<std::string> TranslationService::translateStreamingParagraph(const std::string& trimmed,
                                                                           TranslationModelTier tier,
                                                                           const PartialTarget& target) {
    const std::stop_token& cancellation = target.cancellation;
    std::string finished;
    try {
        throwIfCancelled(cancellation);
        embeddedEngine_.prepareServer(tier, cancellation);
        finished = embeddedEngine_.translateStreaming(
            trimmed, nullptr, [&](const std::string& partial) { reportPartialTranslation(target, partial); },
            cancellation);
        throwIfCancelled(cancellation);
    } catch (...) {
        // An empty optional means cancellation and ends the whole run, whereas any other failure
        // returns the source text so that the remaining paragraphs are still translated.
        if (cancellation.stop_requested())
            return std::nullopt;
        if (logger_.enabled())
            logger_.log("[translate] realtime_stream_failed");
        return trimmed;
    }

    if (isAcceptableTranslation(finished, trimmed) && containsCJK(finished)) {
        // Usable results alone are stored; after a rejected one the next run asks the model again.
        storeTranslation(finished, trimmed, tier);
        return finished;
    }
    if (logger_.enabled())
        logger_.log("[translate] realtime_unusable chars=" + std::to_string(graphemeCount(trimmed)) +
                    " unchanged=" + (finished == trimmed ? "true" : "false") +
                    " containsCJK=" + (containsCJK(finished) ? "true" : "false"));
    return trimmed;
}

void TranslationService::reportPartialTranslation(const PartialTarget& target, const std::string& partial) {
    if (target.cancellation.stop_requested())
        return;
    // Until the partial text is acceptable the block shows the source. Partials get
    // applyPostProcessing but not the provider's revise pass, which would otherwise cost a request
    // for each fragment.
    std::string translatedText = isAcceptableTranslation(partial, target.paragraph.text)
                                     ? applyPostProcessing(partial, target.context)
                                     : target.paragraph.text;
    if (target.deliver)
        target.deliver({makeTranslationBlock(target.paragraph, target.blockID, std::move(translatedText))},
                       target.serial);
}

} // namespace norvale
