// The two local tiers and the backend's side of sharing their llama-server.
#include "backend/local/LocalBasicTranslationRuntime.h"

#include "common/ResourceDirectory.h"
#include "common/localserver/LocalServerError.h"
#include "common/localserver/LocalServerHealth.h"
#include "common/localserver/LocalServerLauncher.h"
#include "common/localserver/LocalServerPort.h"
#include "common/localserver/LocalServerRunFiles.h"
#include "common/localserver/LocalServerRuntime.h"
#include "common/localserver/LocalServerStartupLock.h"
#include "common/text/TextUtilities.h"

#include <cstdlib>

namespace norvale {
namespace {

// The backend's wording of the shared start-up failures.
LocalRuntimeError localRuntimeError(const LocalServerError& error) {
    switch (error.kind()) {
    case LocalServerError::Kind::runtimeNotFound:
        return LocalRuntimeError::unavailable("NativeRuntime/bin/llama-server not found");
    case LocalServerError::Kind::executableMissing:
        return LocalRuntimeError::unavailable("llama-server missing at " + error.detail());
    case LocalServerError::Kind::spawnFailed:
        return LocalRuntimeError::unavailable(error.detail());
    case LocalServerError::Kind::lockOpenFailed:
        return LocalRuntimeError::unavailable("无法打开本地模型启动锁。");
    case LocalServerError::Kind::lockAcquireFailed:
        return LocalRuntimeError::unavailable("无法获取本地模型启动锁。");
    case LocalServerError::Kind::serverExited:
        return LocalRuntimeError::serverExited();
    case LocalServerError::Kind::timedOut:
    // launchServer passes an empty isCancelled, and a cancelled start has no wording of its own
    // here: it is reported as a time-out.
    case LocalServerError::Kind::cancelled:
        return LocalRuntimeError::timedOut();
    }
    // No default label, so the compiler can point out a kind added later; a value that matches no
    // case ends here with the error's own text.
    return LocalRuntimeError::unavailable(error.what());
}

} // namespace

LocalBasicTranslationRuntime LocalBasicTranslationRuntime::basic() {
    // The values fill the struct's fields in declaration order. Several neighbours are plain
    // strings, so swapping two fields or two values still compiles. "local-basic" is also compared
    // literally in LocalChatProtocol.cpp to choose sampling and prompt caching, so it must change
    // in both places.
    return {"local-basic",
            "离线基础模型",
            "Qwen_Qwen3-0.6B-Q4_K_M.gguf",
            "0.6B",
            {"NORVALE_NATIVE_TRANSLATOR_BASIC_MODEL", "NORVALE_NATIVE_TRANSLATOR_MODEL"},
            "NORVALE_BASIC_LLM_PORT",
            "NORVALE_LLM_PORT",
            32548};
}

LocalBasicTranslationRuntime LocalBasicTranslationRuntime::advanced() {
    // No fallback port variable: NORVALE_LLM_PORT moves the basic tier only. The default ports
    // differ as well, 32548 and 32549, so that both tiers' servers can run side by side.
    return {"local-advanced",
            "离线高级模型",
            "Qwen_Qwen3-1.7B-Q4_K_M.gguf",
            "1.7B",
            {"NORVALE_NATIVE_TRANSLATOR_ADVANCED_MODEL", "NORVALE_ADVANCED_GGUF_PATH"},
            "NORVALE_ADVANCED_LLM_PORT",
            std::nullopt,
            32549};
}

int LocalBasicTranslationRuntime::resolvedPort() const {
    std::vector<std::string> keys{portEnvironmentKey};
    if (fallbackPortEnvironmentKey)
        keys.push_back(*fallbackPortEnvironmentKey);
    return resolveLocalServerPort(keys, defaultPort);
}

std::filesystem::path LocalBasicTranslationRuntime::locateModelFile(const std::filesystem::path& runtimeRoot) const {
    // Only the first set, non-blank variable counts; when it names no usable model the search goes
    // on with the folders, not with the later variables.
    for (const std::string& key : modelEnvironmentKeys) {
        const char* value = std::getenv(key.c_str());
        if (value == nullptr)
            continue;
        std::string path = trimWhitespace(value);
        if (path.empty())
            continue;
        if (isUsableGGUFModel(path))
            return path;
        break;
    }
    // The support folder and then the runtime's own folder are asked for the exact preferred name
    // first, so a file with that name wins over whatever the scan below would find.
    const std::filesystem::path supportModel = applicationSupportModelsDirectory() / preferredModelFileName;
    if (isUsableGGUFModel(supportModel))
        return supportModel;
    const std::filesystem::path modelsFolder = runtimeRoot / "models";
    if (isUsableGGUFModel(modelsFolder / preferredModelFileName))
        return modelsFolder / preferredModelFileName;

    const std::vector<std::filesystem::path> entries = sortedFolderEntries(modelsFolder);
    // Hint and file name are both lowercased, so "0.6B" also finds a file named
    // "my-qwen-0.6b.gguf".
    const std::string hint = lowercased(modelSizeHint);
    // Two passes over the same entries: a model of the tier's size anywhere in the folder beats an
    // earlier entry of another size.
    for (const std::filesystem::path& entry : entries)
        if (hasGGUFExtension(entry) && lowercased(entry.filename().string()).find(hint) != std::string::npos &&
            isUsableGGUFModel(entry))
            return entry;
    // Without a size match the first usable model serves, whatever its size: a folder holding just
    // a 1.7B file gives that file to the basic tier too.
    for (const std::filesystem::path& entry : entries)
        if (hasGGUFExtension(entry) && isUsableGGUFModel(entry))
            return entry;
    throw LocalRuntimeError::unavailable(engineName + " GGUF model not found in " + modelsFolder.string());
}

void LocalBasicTranslationRuntime::writePIDFile(pid_t pid) const {
    writeLocalServerPIDFile(engineID, pid);
}

void LocalBasicTranslationRuntime::launchServer(int port, std::chrono::milliseconds startupLimit) const {
    const std::filesystem::path root = locateNativeRuntimeRoot();
    // A model variable may hold a relative path; it is fixed against the current directory here,
    // before it is handed to the launcher. Both lookups stand outside the try because they already
    // throw LocalRuntimeError.
    const std::filesystem::path model = std::filesystem::absolute(locateModelFile(root));
    try {
        launchLocalServer({.runtimeRoot = root,
                           .modelFile = model,
                           .port = port,
                           .engineID = engineID,
                           .startupLimit = startupLimit,
                           .onStarted = {},
                           .isCancelled = {}});
    } catch (const LocalServerError& error) {
        throw localRuntimeError(error);
    }
}

int LocalBasicTranslationRuntime::ensureServerRunning(int port, std::chrono::milliseconds startupLimit) const {
    try {
        // The lock lives to the end of the try block, so it covers the probe and the whole launch.
        // A second process that asks meanwhile waits here, then finds the server healthy and
        // starts none. Probing before taking the lock would let two processes both see a dead port
        // and both launch.
        LocalServerStartupLock lock(engineID);
        if (!isLocalServerHealthy(port))
            launchServer(port, startupLimit);
    } catch (const LocalServerError& error) {
        // Turns the lock's own failures into the backend's error; those of launchServer were
        // converted there already.
        throw localRuntimeError(error);
    }
    return port;
}

std::filesystem::path locateNativeRuntimeRoot() {
    std::vector<std::filesystem::path> resourceDirectories;
    // A missing resource directory is no error by itself: the candidates are then built from an
    // empty list, and the search below decides.
    if (auto resources = resourceDirectory())
        resourceDirectories.push_back(*resources);
    try {
        return findLocalServerRuntime(localServerRuntimeCandidates(resourceDirectories));
    } catch (const LocalServerError& error) {
        throw localRuntimeError(error);
    }
}

std::filesystem::path nativeRuntimeRunDirectory() {
    return localServerRunDirectory();
}

} // namespace norvale
