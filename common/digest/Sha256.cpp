// SHA-256 over OpenSSL's libcrypto.
#include "common/digest/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace norvale {

std::string sha256Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int index = 0; index < length; ++index) {
        hex.push_back(hexDigits[digest[index] >> 4]);
        hex.push_back(hexDigits[digest[index] & 0x0F]);
    }
    return hex;
}

} // namespace norvale
