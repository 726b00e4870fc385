// gzip compression over zlib.
#include "common/analytics/GzipCompression.h"

#include <climits>
#include <zlib.h>

namespace norvale {

std::optional<std::string> gzipCompressed(std::string_view data) {
    // zlib counts its input in an unsigned int; a longer size would be cut by the cast below and
    // only part of the data compressed.
    if (data.size() > UINT_MAX)
        return std::nullopt;
    z_stream stream{};
    // 15 window bits + 16 selects the gzip wrapper instead of zlib's own.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    // The bound covers the worst case for this size and these settings, so a single deflate call
    // with Z_FINISH can write everything.
    std::string compressed(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    int result = deflate(&stream, Z_FINISH);
    // Shrinks the buffer from the bound to the bytes really written.
    compressed.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return std::nullopt;
    return compressed;
}

} // namespace norvale
