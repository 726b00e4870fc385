// Per-thread networks over one process-wide character list.
#include "platform/textlines/ThreadTextLineModels.h"

#include "platform/textlines/TextModelFiles.h"

#include <memory>
#include <mutex>

namespace norvale {

namespace {

struct SharedModelFiles {
    std::mutex mutex;
    bool searched = false;
    std::optional<TextModelFiles> files;
    std::shared_ptr<const CtcCharacterSet> characters;
    std::optional<std::string> problem;
};

SharedModelFiles& shared() {
    static SharedModelFiles models;
    return models;
}

// The files and character list, found and read once per process; nullopt after a failure.
std::optional<std::pair<TextModelFiles, std::shared_ptr<const CtcCharacterSet>>> modelFiles() {
    SharedModelFiles& models = shared();
    std::lock_guard lock(models.mutex);
    if (!models.searched) {
        models.searched = true;
        models.files = findTextModelFiles();
        if (!models.files) {
            models.problem = "no text model files (scripts/models/fetch-text-models.sh prepares them)";
        } else {
            try {
                models.characters = std::make_shared<const CtcCharacterSet>(
                    CtcCharacterSet::fromFile(models.files->recognizerCharacters));
            } catch (const std::exception& error) {
                models.problem = error.what();
                models.files.reset();
            }
        }
    }
    if (!models.files || models.problem)
        return std::nullopt;
    return std::make_pair(*models.files, models.characters);
}

void recordProblem(const std::string& problem) {
    std::lock_guard lock(shared().mutex);
    if (!shared().problem)
        shared().problem = problem;
}

// A thread's network, made once; a failed load is not retried on that thread.
template <typename Network, typename Make>
Network* threadNetwork(std::unique_ptr<Network>& slot, bool& tried, Make make) {
    if (!tried) {
        tried = true;
        if (auto files = modelFiles()) {
            try {
                slot = make(files->first, files->second);
            } catch (const TextModelError& error) {
                recordProblem(error.what());
            }
        }
    }
    return slot.get();
}

} // namespace

TextLineDetector* threadTextLineDetector() {
    thread_local std::unique_ptr<TextLineDetector> detector;
    thread_local bool tried = false;
    return threadNetwork(detector, tried, [](const TextModelFiles& files, const auto&) {
        return std::make_unique<TextLineDetector>(files.detector);
    });
}

TextLineRecognizer* threadTextLineRecognizer() {
    thread_local std::unique_ptr<TextLineRecognizer> recognizer;
    thread_local bool tried = false;
    return threadNetwork(recognizer, tried, [](const TextModelFiles& files, const auto& characters) {
        return std::make_unique<TextLineRecognizer>(files.recognizer, characters);
    });
}

std::optional<std::string> textLineModelProblem() {
    std::lock_guard lock(shared().mutex);
    return shared().problem;
}

} // namespace norvale
