// Where the advanced model's download stands, as the download reports it and the models show it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace norvale {

struct AdvancedModelDownloadState {
    enum class Kind { notDownloaded, downloading, verifying, available, failed };

    Kind kind = Kind::notDownloaded;
    // downloading: receivedBytes / totalBytes, or 0 while the total is unknown.
    double progress = 0;
    std::int64_t receivedBytes = 0;
    std::optional<std::int64_t> totalBytes;
    std::string message; // failed: the text shown to the user

    bool operator==(const AdvancedModelDownloadState&) const = default;
};

} // namespace norvale
