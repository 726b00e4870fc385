// The translation service behind the pipeline's translator seam.
#include "realtime/pipeline/ServiceTranslator.h"

namespace norvale {

namespace {

// Adapts one shared translation service to the pipeline's translator interface. Calls pass
// straight through, except that translateRealtime wraps the sink in a callback which turns each
// delivery of blocks into a call of apply. The serial travels out with the request and returns
// with each delivery, which lets the sink tell a current delivery from an outdated one.
class ServiceTranslator final : public RealtimeTranslator {
public:
    explicit ServiceTranslator(std::shared_ptr<TranslationService> service) : service_(std::move(service)) {}

    std::vector<TranslationBlock> cachedBlocks(const std::vector<OCRParagraph>& paragraphs,
                                               const std::optional<TranslationContext>& context,
                                               std::stop_token cancellation) override {
        return service_->cachedBlocks(paragraphs, context, cancellation);
    }

    std::vector<TranslationBlock> translateRealtime(const std::vector<OCRParagraph>& paragraphs,
                                                    const std::vector<std::string>& ids,
                                                    const std::optional<TranslationContext>& context,
                                                    TranslationBlockSink& sink, std::int64_t serial,
                                                    std::stop_token cancellation) override {
        // Serials start at 0 and only grow, so they fit both types.
        TranslationBlockDelivery deliver = [&sink, cancellation](std::vector<TranslationBlock> blocks,
                                                                 std::uint64_t deliveredSerial) {
            // The empty set names no completed source, so a delivery by itself marks no text as
            // final. The sink is captured by reference and must outlive every delivery, while the
            // token is a copy sharing the caller's stop state.
            sink.apply(std::move(blocks), static_cast<std::int64_t>(deliveredSerial), {}, cancellation);
        };
        return service_->translateRealtime(paragraphs, ids, context, deliver, static_cast<std::uint64_t>(serial),
                                           cancellation);
    }

    void stopEmbeddedEngine() override { service_->embeddedEngine().stop(); }

private:
    // Shared ownership keeps the service alive as long as this translator exists.
    std::shared_ptr<TranslationService> service_;
};

} // namespace

std::unique_ptr<RealtimeTranslator> serviceTranslator(std::shared_ptr<TranslationService> service) {
    return std::make_unique<ServiceTranslator>(std::move(service));
}

} // namespace norvale
