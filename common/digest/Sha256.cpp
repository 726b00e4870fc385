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
    // Each byte gives two digits, high half first: 0xA7 becomes "a7", and 0x05 keeps its leading
    // zero as "05".
    for (unsigned int index = 0; index < length; ++index) {
        hex.push_back(hexDigits[digest[index] >> 4]);
        hex.push_back(hexDigits[digest[index] & 0x0F]);
    }
    return hex;
}

// Owns the OpenSSL context and keeps its type out of the header. Freeing a null context is
// harmless, so a failed allocation needs no special case here.
struct Sha256::Context {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    if (!context_->context || EVP_DigestInit_ex(context_->context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

// Defined here because unique_ptr can only destroy Context where the type is complete.
Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    // An empty piece leaves the digest as it is and is not handed to OpenSSL, so data may be null
    // when size is 0.
    if (size > 0 && EVP_DigestUpdate(context_->context, data, size) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::Digest Sha256::finish() {
    Digest digest{};
    unsigned int length = 0;
    // Finalising ends the context's computation, so neither update nor finish may follow.
    if (EVP_DigestFinal_ex(context_->context, digest.data(), &length) != 1 || length != digest.size())
        throw std::runtime_error("SHA-256 is not available");
    return digest;
}

} // namespace norvale
