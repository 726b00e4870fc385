// Runtime folder search and model file checks.
#include "common/localserver/LocalServerRuntime.h"

#include "common/HomeDirectory.h"
#include "common/UserFolders.h"
#include "common/localserver/LocalServerError.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvale {

// Locates the llama-server runtime by listing folders in order of preference and taking the first
// that holds a runnable server, and judges model files by their content or name. Listing only
// builds paths; whether a folder exists shows later, when findLocalServerRuntime tests the
// executable inside it. Both content checks open the file through one helper, read it through
// another and close the descriptor themselves. The functions keep no state between calls.
std::vector<std::filesystem::path>
localServerRuntimeCandidates(const std::vector<std::filesystem::path>& resourceDirectories) {
    std::vector<std::filesystem::path> candidates;
    if (const char* configured = std::getenv("NORVALE_NATIVE_TRANSLATOR_DIR"); configured && *configured) {
        std::error_code error;
        std::filesystem::path absolute = std::filesystem::absolute(configured, error);
        // An override that cannot be made absolute is dropped, and the search goes on with the
        // standard folders.
        if (!error)
            candidates.push_back(absolute);
    }
    candidates.push_back(applicationSupportDirectory() / "NativeRuntime");
    for (const std::filesystem::path& resources : resourceDirectories) {
        candidates.push_back(resources / "NativeRuntime");
        candidates.push_back(resources / "_up_" / "NativeRuntime");
    }
    candidates.push_back(homeRelativePath("Dev/Norvale/NativeRuntime"));
    candidates.push_back(homeRelativePath("Documents/Norvale/NativeRuntime"));
    return candidates;
}

std::filesystem::path localServerExecutable(const std::filesystem::path& runtimeRoot) {
    return runtimeRoot / "bin" / "llama-server";
}

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat status {};
    // stat follows links, so a link to an executable file counts. The regular-file test is needed
    // because folders usually carry execute permission and would pass access.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::filesystem::path findLocalServerRuntime(const std::vector<std::filesystem::path>& candidates) {
    for (const std::filesystem::path& candidate : candidates)
        if (isExecutableFile(localServerExecutable(candidate)))
            return candidate;
    throw LocalServerError(LocalServerError::Kind::runtimeNotFound);
}

std::filesystem::path applicationSupportModelsDirectory() {
    return applicationSupportDirectory() / "NativeRuntime" / "models";
}

namespace {

int openForReading(const std::filesystem::path& path) {
    int descriptor;
    do {
        // O_NONBLOCK keeps the open from waiting for a writer when the path names a pipe; the file
        // type is only checked once the descriptor exists.
        descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// Reads up to four bytes from the start of the open file; true when they are exactly "GGUF".
bool startsWithGGUFMagic(int descriptor) {
    char magic[4] = {};
    std::size_t got = 0;
    while (got < sizeof magic) {
        ssize_t count = ::read(descriptor, magic + got, sizeof magic - got);
        if (count < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file: a three-byte file leaves got at 3 and fails the length test
        // below.
        if (count <= 0)
            break;
        got += static_cast<std::size_t>(count);
    }
    return got == sizeof magic && std::string_view(magic, sizeof magic) == "GGUF";
}

} // namespace

bool isUsableGGUFModel(const std::filesystem::path& path) {
    int descriptor = openForReading(path);
    if (descriptor < 0)
        return false;
    // Checked on the open descriptor, so the file that is read is the file that was measured.
    struct stat status {};
    // The order matters: the content is read only once the descriptor is known to be a regular
    // file. A file of exactly 1048576 bytes is still refused.
    bool usable = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 1024 * 1024 &&
                  startsWithGGUFMagic(descriptor);
    ::close(descriptor);
    return usable;
}

bool hasGGUFMagic(const std::filesystem::path& path) {
    int descriptor = openForReading(path);
    if (descriptor < 0)
        return false;
    // Neither type nor size is checked here, so a file holding just the four bytes passes.
    bool magic = startsWithGGUFMagic(descriptor);
    ::close(descriptor);
    return magic;
}

std::vector<std::filesystem::path> sortedFolderEntries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> entries;
    std::error_code error;
    std::filesystem::directory_iterator iterator(folder, error);
    if (error)
        return entries;
    for (auto end = std::filesystem::directory_iterator(); iterator != end; iterator.increment(error)) {
        if (error)
            return {};
        entries.push_back(iterator->path());
    }
    // Directory iteration has no defined order; sorting makes the result repeatable. Upper case
    // sorts before lower case, so "B.gguf" precedes "a.gguf".
    std::sort(entries.begin(), entries.end(),
              [](const auto& left, const auto& right) { return left.filename().native() < right.filename().native(); });
    return entries;
}

bool hasGGUFExtension(const std::filesystem::path& path) {
    // The extension includes its dot: "model.GGUF" gives ".GGUF", then ".gguf". A file named only
    // ".gguf" has no extension and is refused.
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return extension == ".gguf";
}

} // namespace norvale
