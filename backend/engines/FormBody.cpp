// Percent-encoding of form bodies.
#include "backend/engines/FormBody.h"

namespace norvale {

namespace {

void appendEncoded(std::string& out, const std::string& text) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    // Unsigned, so that bytes above 0x7F give table indexes from 0 to 15 when split into halves; a
    // negative char would index outside the table. "é" in UTF-8 becomes "%C3%A9".
    for (unsigned char byte : text) {
        bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (unreserved) {
            out.push_back(static_cast<char>(byte));
        } else {
            out.push_back('%');
            out.push_back(hexDigits[byte >> 4]);
            out.push_back(hexDigits[byte & 0x0F]);
        }
    }
}

} // namespace

std::string encodeFormBody(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        // A non-empty body means a pair was already written, since even an empty name and value
        // leave "=" behind.
        if (!body.empty())
            body.push_back('&');
        appendEncoded(body, name);
        body.push_back('=');
        appendEncoded(body, value);
    }
    return body;
}

} // namespace norvale
