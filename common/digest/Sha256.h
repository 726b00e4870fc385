// SHA-256 digests of text and of byte runs: request signatures, the realtime pipeline's content digests
// and frame fingerprints.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace norvale {

// The SHA-256 digest of the text's UTF-8 bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view text);

// A SHA-256 digest fed piece by piece, for data that does not lie in one run (the rows of an image).
class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    // Throws std::runtime_error when the digest is not available.
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    // The digest of everything fed so far; the object is spent afterwards.
    Digest finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

} // namespace norvale
