// Youdao's v3 signature and the salt of each request.
#include "backend/engines/YoudaoSignature.h"

#include "backend/engines/Sha256.h"
#include "common/text/TextUtilities.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace norvale {

std::string youdaoSignatureInput(std::string_view text) {
    std::vector<std::size_t> boundaries = graphemeBoundaries(text);
    std::size_t count = boundaries.size() - 1;
    if (count <= 20)
        return std::string(text);
    std::string_view head = text.substr(0, boundaries[10]);
    std::string_view tail = text.substr(boundaries[count - 10]);
    return std::string(head) + std::to_string(count) + std::string(tail);
}

std::string youdaoSignature(std::string_view appKey, std::string_view text, std::string_view salt,
                            std::string_view curtime, std::string_view appSecret) {
    return sha256Hex(std::string(appKey) + youdaoSignatureInput(text) + std::string(salt) + std::string(curtime) +
                     std::string(appSecret));
}

std::string randomUUIDString() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes for the request salt");
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string text;
    for (int index = 0; index < 16; ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10)
            text.push_back('-');
        text.push_back(hexDigits[bytes[index] >> 4]);
        text.push_back(hexDigits[bytes[index] & 0x0F]);
    }
    return text;
}

} // namespace norvale
