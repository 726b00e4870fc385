// Where the realtime program keeps its local GGUF models, which file serves each model tier, when a
// file counts as a usable model, and where and how large the advanced model's download is.
//
// Every function reads the file system, the environment and the bundle information afresh on each
// call and keeps no state; all may run on any thread.
#pragma once

#include "common/JsonRecord.h"
#include "common/localserver/LocalServerRuntime.h"
#include "realtime/services/RealtimeRecords.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {

// "Qwen_Qwen3-0.6B-Q4_K_M.gguf" (basic) or "Qwen_Qwen3-1.7B-Q4_K_M.gguf" (advanced).
std::string_view modelFileName(TranslationModelTier tier);

// NativeRuntime/models in the application-support folder (UserFolders.h), created with every
// missing parent (an existing folder is no error). Throws std::filesystem::filesystem_error.
std::filesystem::path localModelsDirectory();

// The tier's file in localModelsDirectory() when it is a usable model; nullopt otherwise, also when
// the folder cannot be made. Creates the folder as a side effect.
std::optional<std::filesystem::path> localModelFileURL(TranslationModelTier tier);

// A regular file of more than 1 MiB (1,048,576 bytes) that passes hasGGUFMagic. Never fails.
bool isUsableModelFile(const std::filesystem::path& file);

// hasGGUFMagic (the first four bytes are "GGUF") comes from LocalServerRuntime.h.

// The file's size in bytes; nullopt when it cannot be read (a missing file, a folder).
std::optional<std::int64_t> modelFileSize(const std::filesystem::path& file);

// The bundle information the download settings fall back to, as a JSON object: the keys
// "NVAdvancedModelDownloadURL", "NVAdvancedModelFallbackDownloadURL" and
// "NVAdvancedModelExpectedBytes" with the build's settings of the same meaning; a setting left
// empty at build time is absent.
Json modelDownloadBundleInformation();

// The built-in download addresses of the advanced model, used when no setting names one.
inline constexpr std::string_view builtInAdvancedModelDownloadURL =
    "https://downloads.norvale.app/nor-vale/models/Qwen_Qwen3-1.7B-Q4_K_M.v1.gguf";
inline constexpr std::string_view builtInAdvancedModelFallbackDownloadURL =
    "https://huggingface.co/bartowski/Qwen_Qwen3-1.7B-GGUF/resolve/main/Qwen_Qwen3-1.7B-Q4_K_M.gguf?download=true";

// The advanced model's size when no setting gives a positive one.
inline constexpr std::int64_t defaultAdvancedModelBytes = 1'282'439'584;

// The ordered download addresses of the advanced model, one or two, without repeats:
// NORVALE_ADVANCED_GGUF_URL (then only NORVALE_ADVANCED_GGUF_FALLBACK_URL may follow), else the
// bundle's NVAdvancedModelDownloadURL or the built-in address, followed by the first of
// NORVALE_ADVANCED_GGUF_FALLBACK_URL, the bundle's NVAdvancedModelFallbackDownloadURL and the
// built-in fallback. NORVALE_DISABLE_ADVANCED_GGUF_FALLBACK ("1", "true" or "yes" in any case)
// leaves the second address out. A value counts only when it is an absolute http or https address;
// values are not trimmed. Never fails.
std::vector<std::string> advancedModelDownloadURLs(const Json& bundleInformation = modelDownloadBundleInformation());

// The first download address (the built-in one should the list ever be empty).
std::string primaryAdvancedModelDownloadURL(const Json& bundleInformation = modelDownloadBundleInformation());

// The expected size of the advanced model, always positive: NORVALE_ADVANCED_GGUF_BYTES, else the
// bundle's NVAdvancedModelExpectedBytes (a string or a number), else defaultAdvancedModelBytes. A
// string counts when it is an optional sign and ASCII digits only, within 64 bits, above 0.
std::int64_t advancedModelExpectedBytes(const Json& bundleInformation = modelDownloadBundleInformation());

} // namespace norvale
