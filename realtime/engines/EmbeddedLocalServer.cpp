// The embedded engine's shared llama-server: port, runtime and model lookup, adoption, start-up
// under the cross-process lock, and the engine's binding to the server it uses.
#include "realtime/engines/EmbeddedLLMTranslationEngine.h"

#include "common/CancellationError.h"
#include "common/ExecutablePath.h"
#include "common/ResourceDirectory.h"
#include "common/localserver/LocalServerError.h"
#include "common/localserver/LocalServerHealth.h"
#include "common/localserver/LocalServerLauncher.h"
#include "common/localserver/LocalServerPort.h"
#include "common/localserver/LocalServerRuntime.h"
#include "common/localserver/LocalServerStartupLock.h"
#include "common/text/TextUtilities.h"
#include "realtime/engines/LocalModelFiles.h"
#include "realtime/services/DebugLogger.h"

#include <cmath>
#include <cstdlib>

namespace norvale {
namespace {

using EmbeddedLLMError = EmbeddedLLMTranslationEngine::EmbeddedLLMError;

// Everything that depends on the model tier. Both programs agree on the ids, ports and variables.
struct TierDetails {
    // Besides tagging the tier, this id names the cross-process start-up lock and is passed to the
    // launcher, so a changed id would no longer exclude programs that still lock under the old
    // one.
    const char* engineID;
    int defaultPort;
    // Environment variables that may override defaultPort. The basic tier has a second,
    // tier-neutral name after its own; the advanced tier answers only to its own.
    std::vector<std::string> portKeys;
    std::vector<const char*> modelKeys;
    // Matched in lower case against file names in the models folder, so "0.6B" finds a name
    // containing "0.6b".
    const char* sizeHint;
    const char* label; // names the tier in the model-not-found error
};

const TierDetails& details(TranslationModelTier tier) {
    // Both tables are function-local statics: built once on the first call, thread-safe, and alive
    // until the program ends, so callers may keep the returned reference.
    static const TierDetails basic{"local-basic",
                                   32548,
                                   {"NORVALE_BASIC_LLM_PORT", "NORVALE_LLM_PORT"},
                                   {"NORVALE_NATIVE_TRANSLATOR_BASIC_MODEL", "NORVALE_NATIVE_TRANSLATOR_MODEL"},
                                   "0.6B",
                                   "基础翻译模型"};
    static const TierDetails advanced{
        "local-advanced", 32549,         {"NORVALE_ADVANCED_LLM_PORT"}, {"NORVALE_NATIVE_TRANSLATOR_ADVANCED_MODEL"},
        "1.7B",           "高级翻译模型"};
    return tier == TranslationModelTier::basic ? basic : advanced;
}

std::string tierWord(TranslationModelTier tier) {
    return std::string(rawValue(tier));
}

void log(const std::string& message) {
    DebugLogger::shared().log(message);
}

// Callers test this before they build a message, which spares the string work while the debug log
// is off.
bool logging() {
    return DebugLogger::shared().enabled();
}

// The realtime program's wording of the shared start-up failures; a cancelled wait is a cancellation.
[[noreturn]] void rethrowAsEngineError(const LocalServerError& error) {
    // Call this only from a catch block's handler path: it never returns, so callers need no
    // return statement after it. Only a cancelled wait leaves as CancellationError; every other
    // kind becomes an EmbeddedLLMError.
    switch (error.kind()) {
    case LocalServerError::Kind::runtimeNotFound:
        throw EmbeddedLLMError::unavailable("NativeRuntime/bin/llama-server not found");
    case LocalServerError::Kind::executableMissing:
        throw EmbeddedLLMError::unavailable("llama-server missing at " + error.detail());
    case LocalServerError::Kind::spawnFailed:
        throw EmbeddedLLMError::unavailable(error.detail());
    case LocalServerError::Kind::lockOpenFailed:
        throw EmbeddedLLMError::unavailable("unable to open local model startup lock");
    case LocalServerError::Kind::lockAcquireFailed:
        throw EmbeddedLLMError::unavailable("unable to acquire local model startup lock");
    case LocalServerError::Kind::serverExited:
        throw EmbeddedLLMError::serverExited();
    case LocalServerError::Kind::timedOut:
        throw EmbeddedLLMError::timedOut();
    case LocalServerError::Kind::cancelled:
        throw CancellationError();
    }
    // Reached by a kind without a case above. The throw also keeps the [[noreturn]] promise, since
    // running off the end of such a function is undefined behaviour.
    throw EmbeddedLLMError::unavailable(error.what());
}

// The error_code overload reports a path that cannot be examined as absent instead of throwing, so
// a lookup moves on to its next candidate. An empty path, as from a variable set to nothing, is
// absent too.
bool fileExists(const std::filesystem::path& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error);
}

} // namespace

EmbeddedLLMTranslationEngine::EmbeddedLLMTranslationEngine() : EmbeddedLLMTranslationEngine(Options{}) {}

EmbeddedLLMTranslationEngine::EmbeddedLLMTranslationEngine(Options options) : options_(std::move(options)) {}

int EmbeddedLLMTranslationEngine::serverPort(TranslationModelTier tier) {
    const TierDetails& tierDetails = details(tier);
    return resolveLocalServerPort(tierDetails.portKeys, tierDetails.defaultPort);
}

// Gathers up to two resource folders and lets the shared lookup choose among the candidates built
// from them. Either folder may be unknown; the search still runs with what is left and reports a
// missing runtime as an engine error.
std::filesystem::path EmbeddedLLMTranslationEngine::locateRuntimeDirectory() {
    std::vector<std::filesystem::path> resourceDirectories;
    if (auto resources = resourceDirectory())
        resourceDirectories.push_back(*resources);
    // Beside the folder that holds the executable's folder, as a bundle keeps Contents/Resources.
    if (auto executable = executablePath())
        resourceDirectories.push_back(executable->parent_path().parent_path() / "Resources");
    try {
        return findLocalServerRuntime(localServerRuntimeCandidates(resourceDirectories));
    } catch (const LocalServerError& error) {
        rethrowAsEngineError(error);
    }
}

// Searches in a fixed order: environment override, downloaded model, the tier's exact file name in
// the runtime's models folder, then a looser match by name. The first hit wins, so a downloaded
// model hides a bundled one.
std::filesystem::path EmbeddedLLMTranslationEngine::locateModelFile(const std::filesystem::path& runtimeDirectory,
                                                                    TranslationModelTier tier) {
    const TierDetails& tierDetails = details(tier);
    // Only the first variable that is set counts, even when it is empty.
    for (const char* key : tierDetails.modelKeys) {
        if (const char* value = std::getenv(key)) {
            // An override that names no existing file is not an error: the loop ends without
            // trying the second variable, and the search goes on with the downloaded model.
            if (fileExists(value))
                return value;
            break;
        }
    }
    if (std::optional<std::filesystem::path> downloaded = localModelFileURL(tier))
        return *downloaded;
    const std::filesystem::path models = runtimeDirectory / "models";
    if (const std::filesystem::path preferred = models / modelFileName(tier); fileExists(preferred))
        return preferred;

    const std::vector<std::filesystem::path> entries = sortedFolderEntries(models);
    const std::string sizeHint = lowercased(tierDetails.sizeHint);
    // With the hint "0.6b", a file called "x-0.6B-Q4_K_M.gguf" matches after lowercasing, while
    // "x-1.7B-Q4_K_M.gguf" does not. Size, quantisation and extension must all fit, and the first
    // match in folder order is taken.
    for (const std::filesystem::path& entry : entries) {
        const std::string name = lowercased(entry.filename().string());
        if (hasGGUFExtension(entry) && name.find(sizeHint) != std::string::npos &&
            name.find("q4_k_m") != std::string::npos)
            return entry;
    }
    // Only the basic tier settles for any GGUF file. The advanced tier fails instead, so it never
    // runs a model whose name does not show the right size.
    if (tier == TranslationModelTier::basic)
        for (const std::filesystem::path& entry : entries)
            if (hasGGUFExtension(entry))
                return entry;
    throw EmbeddedLLMError::unavailable(std::string(tierDetails.label) + " GGUF model not found in " + models.string());
}

// Returns with the engine bound to a ready server for this tier, or throws. It tries the cheapest
// way first: the current binding, then a healthy server already on the port, then a launch under
// the start-up lock.
void EmbeddedLLMTranslationEngine::prepareServer(TranslationModelTier tier, std::stop_token cancellation) {
    // Held for the whole call, so two threads cannot both start a server; the second waits and
    // then finds the first one's binding. stateMutex_ is taken only for short moments inside it,
    // which keeps the getters quick during a long start.
    std::lock_guard preparation(preparationMutex_);
    const int port = serverPort(tier);

    std::optional<int> readyPort;
    {
        std::lock_guard state(stateMutex_);
        if (binding_.port && binding_.activeModelTier == tier && binding_.serverIsReady)
            readyPort = binding_.port;
    }
    // The listener's owner was checked when the server was adopted or started; that verdict holds
    // until a probe fails, so the path taken before every translation does no file work.
    if (readyPort && isLocalServerAnswering(*readyPort))
        return;

    // Drops the old binding before anything can fail. If the lock or the launch throws, the engine
    // is left unbound rather than marked ready on a server that no longer answers or serves
    // another tier.
    stop();
    if (isLocalServerHealthy(port)) {
        adoptSharedServer(port, tier);
        return;
    }
    try {
        // Another program may be starting this tier's server right now: wait for it, then look again.
        LocalServerStartupLock lock(details(tier).engineID);
        // The second look is what makes the lock useful: a program that held it before us may have
        // brought the server up meanwhile, and launching again would clash on the same port. The
        // lock lasts until the end of the try block, so it covers the whole launch.
        if (isLocalServerHealthy(port))
            adoptSharedServer(port, tier);
        else
            launchSharedServer(tier, port, cancellation);
    } catch (const LocalServerError& error) {
        // Failures to open or take the lock are translated here. launchSharedServer has already
        // translated its own.
        rethrowAsEngineError(error);
    }
}

void EmbeddedLLMTranslationEngine::adoptSharedServer(int port, TranslationModelTier tier) {
    {
        std::lock_guard state(stateMutex_);
        // Port, readiness and tier are replaced in one assignment under the mutex, so a reader
        // never sees the port of one server with the tier of another.
        binding_ = {port, true, tier};
    }
    if (logging())
        log("[embedded-llm] reuse shared port=" + std::to_string(port) + " modelTier=" + tierWord(tier));
}

void EmbeddedLLMTranslationEngine::launchSharedServer(TranslationModelTier tier, int port,
                                                      std::stop_token cancellation) {
    // Runtime and model are both found before the launch, so a missing file is reported without
    // any process having been started.
    const std::filesystem::path runtime = locateRuntimeDirectory();
    const std::filesystem::path model = locateModelFile(runtime, tier);
    const TierDetails& tierDetails = details(tier);

    std::chrono::steady_clock::time_point waitStarted;
    pid_t pid = 0;
    try {
        pid =
            launchLocalServer({.runtimeRoot = runtime,
                               .modelFile = model,
                               .port = port,
                               .engineID = tierDetails.engineID,
                               .startupLimit = options_.startupLimit,
                               .onStarted =
                                   [&](pid_t started) {
                                       // The clock starts once the process exists, so the "ready
                                       // ms" figure leaves out the file lookup above.
                                       waitStarted = std::chrono::steady_clock::now();
                                       if (logging())
                                           log("[embedded-llm] started shared pid=" + std::to_string(started) +
                                               " port=" + std::to_string(port) + " runtime=" + runtime.string() +
                                               " modelTier=" + tierWord(tier) + " model=" + model.filename().string());
                                   },
                               .isCancelled = [&] { return cancellation.stop_requested(); }});
    } catch (const LocalServerError& error) {
        rethrowAsEngineError(error);
    }
    if (logging()) {
        const std::chrono::duration<double, std::milli> waited = std::chrono::steady_clock::now() - waitStarted;
        log("[embedded-llm] ready ms=" + std::to_string(std::llround(waited.count())));
    }
    // The server outlives this engine; it stays our child, and is reaped whenever it ends.
    reapWhenEnded(pid);
    // The binding is published only after the launch has succeeded; until then the getters report
    // no port and not ready.
    std::lock_guard state(stateMutex_);
    binding_ = {port, true, tier};
}

// Only unbinds the engine; the new tier's server is found or started by the next prepareServer
// call. Without a binding, or when the tier is already active, nothing changes.
void EmbeddedLLMTranslationEngine::switchModelTier(TranslationModelTier tier) {
    std::optional<TranslationModelTier> previous;
    {
        std::lock_guard state(stateMutex_);
        previous = binding_.activeModelTier;
    }
    if (!previous || *previous == tier)
        return;
    if (logging())
        log("[embedded-llm] switching modelTier from=" + tierWord(*previous) + " to=" + tierWord(tier));
    stop();
}

// Forgets the server without ending it: the process is shared and may be serving another program.
// A later prepareServer can adopt it again if it is still healthy.
void EmbeddedLLMTranslationEngine::stop() {
    std::lock_guard state(stateMutex_);
    binding_ = {};
}

// Empty until a server has been adopted or started, and again after stop().
std::optional<int> EmbeddedLLMTranslationEngine::port() const {
    std::lock_guard state(stateMutex_);
    return binding_.port;
}

bool EmbeddedLLMTranslationEngine::serverIsReady() const {
    std::lock_guard state(stateMutex_);
    return binding_.serverIsReady;
}

std::optional<TranslationModelTier> EmbeddedLLMTranslationEngine::activeModelTier() const {
    std::lock_guard state(stateMutex_);
    return binding_.activeModelTier;
}

int EmbeddedLLMTranslationEngine::requestCounter() const {
    std::lock_guard state(stateMutex_);
    return requestCounter_;
}

} // namespace norvale
