// The family of writers through which every reply leaves the backend: one compact JSON line each.
#pragma once

#include "common/JsonRecord.h"

#include <string_view>

namespace norvale {

// Writes already-encoded JSON bytes and a line feed to standard output, in one write where the
// output takes it whole. Callers that write from several threads hold their own lock around the call.
// Throws std::runtime_error when standard output cannot be written.
void writeEncodedJSONLine(std::string_view encoded);

// Encodes one record with the process-wide output settings ("/" unescaped, UTF-8 as itself,
// declared key order) and writes it as one line. An encoding error (a non-finite number) is thrown
// before anything is written.
template <class T> void writeJSONLine(const T& record) {
    writeEncodedJSONLine(encodeJson(record));
}

} // namespace norvale
