// Finding a NativeRuntime folder (bin/llama-server and models/) and telling usable GGUF files apart.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace norvale {

// The runtime-folder candidates in search order: $NORVALE_NATIVE_TRANSLATOR_DIR when set and not
// empty (unchanged; a relative value resolves against the current folder), the application-support
// runtime, "NativeRuntime" and "_up_/NativeRuntime" in each of `resourceDirectories`, then
// "Dev/Norvale/NativeRuntime" and "Documents/Norvale/NativeRuntime" in the home folder. The current
// folder itself is never a candidate: an executable planted wherever a program was started from
// would run.
std::vector<std::filesystem::path>
localServerRuntimeCandidates(const std::vector<std::filesystem::path>& resourceDirectories);

// The first candidate whose bin/llama-server is an executable regular file.
// Throws LocalServerError runtimeNotFound.
std::filesystem::path findLocalServerRuntime(const std::vector<std::filesystem::path>& candidates);

// root/bin/llama-server.
std::filesystem::path localServerExecutable(const std::filesystem::path& runtimeRoot);

bool isExecutableFile(const std::filesystem::path& path);

// NativeRuntime/models in the application-support folder (UserFolders.h).
std::filesystem::path applicationSupportModelsDirectory();

// A regular file of more than 1 MiB whose first four bytes read "GGUF". Never fails.
bool isUsableGGUFModel(const std::filesystem::path& path);

// The file's first four bytes are exactly "GGUF"; false when it cannot be opened or read.
bool hasGGUFMagic(const std::filesystem::path& path);

// The entries of a folder (hidden ones included, no recursion) sorted by file name in byte order,
// which for UTF-8 is Unicode scalar order. A folder that cannot be listed counts as empty.
std::vector<std::filesystem::path> sortedFolderEntries(const std::filesystem::path& folder);

// True when the file name's extension, lower-cased, is "gguf".
bool hasGGUFExtension(const std::filesystem::path& path);

} // namespace norvale
