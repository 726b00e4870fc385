// Random UUIDs and their text form.
#include "common/Uuid.h"

#include <cerrno>
#include <sys/random.h>
#include <system_error>

namespace norvale {

namespace {

// Makes, reads and prints 16-byte UUIDs. Random bytes come from the kernel and are then stamped
// with version and variant bits, and the JSON functions go through the text form. A value is
// handed out only once complete, so a failed decode leaves the caller's object as it was.
int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isHyphenPosition(std::size_t index) {
    return index == 8 || index == 13 || index == 18 || index == 23;
}

} // namespace

Uuid Uuid::random() {
    Uuid uuid;
    std::size_t filled = 0;
    while (filled < uuid.bytes.size()) {
        // getrandom may be interrupted by a signal or return fewer bytes than asked, so the loop
        // continues from what is already filled.
        ssize_t count = ::getrandom(uuid.bytes.data() + filled, uuid.bytes.size() - filled, 0);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "no random bytes for a UUID");
        }
        filled += static_cast<std::size_t>(count);
    }
    // Keeps the low four bits and forces the high ones: 0xAB becomes 0x4B.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40); // version 4
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return uuid;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    Uuid uuid;
    std::size_t byte = 0;
    for (std::size_t index = 0; index < text.size();) {
        if (isHyphenPosition(index)) {
            if (text[index] != '-')
                return std::nullopt;
            ++index;
            continue;
        }
        int high = hexDigitValue(text[index]);
        // Reading one past the index stays in bounds: the groups hold 8, 4, 4, 4 and 12 digits,
        // all even, so a pair never straddles a hyphen or the end, and 32 digits fill exactly 16
        // bytes.
        int low = hexDigitValue(text[index + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        uuid.bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
        index += 2;
    }
    return uuid;
}

std::string Uuid::uuidString() const {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        // Bytes 4, 6, 8 and 10 start a new group, which puts the hyphens at text positions 8, 13,
        // 18 and 23.
        if (index == 4 || index == 6 || index == 8 || index == 10)
            text.push_back('-');
        text.push_back(hexDigits[bytes[index] >> 4]);
        text.push_back(hexDigits[bytes[index] & 0x0F]);
    }
    return text;
}

std::string randomUUIDString() {
    return Uuid::random().uuidString();
}

bool decodeJsonValue(const Json& json, Uuid& out, std::string& error) {
    std::string text;
    if (!decodeJsonValue(json, text, error))
        return false;
    std::optional<Uuid> uuid = Uuid::parse(text);
    if (!uuid) {
        error = "invalid UUID string: " + text;
        return false;
    }
    out = *uuid;
    return true;
}

Json encodeJsonValue(const Uuid& value) {
    return Json(value.uuidString());
}

} // namespace norvale
