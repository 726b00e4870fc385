// Youdao's v3 signature.
#include "backend/engines/YoudaoSignature.h"

#include "common/digest/Sha256.h"
#include "common/text/TextUtilities.h"

namespace norvale {

// Shortens a long text for the signature and hashes it with the request's other values, cutting
// only at grapheme boundaries so that no character is split.
std::string youdaoSignatureInput(std::string_view text) {
    std::vector<std::size_t> boundaries = graphemeBoundaries(text);
    // The boundaries hold both the start and the end offset, hence one more entry than there are
    // characters.
    std::size_t count = boundaries.size() - 1;
    if (count <= 20)
        return std::string(text);
    std::string_view head = text.substr(0, boundaries[10]);
    // With 25 characters the tail starts at boundaries[15].
    std::string_view tail = text.substr(boundaries[count - 10]);
    return std::string(head) + std::to_string(count) + std::string(tail);
}

std::string youdaoSignature(std::string_view appKey, std::string_view text, std::string_view salt,
                            std::string_view curtime, std::string_view appSecret) {
    return sha256Hex(std::string(appKey) + youdaoSignatureInput(text) + std::string(salt) + std::string(curtime) +
                     std::string(appSecret));
}

} // namespace norvale
