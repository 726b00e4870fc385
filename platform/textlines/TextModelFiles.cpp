// Locating the text model files.
#include "platform/textlines/TextModelFiles.h"

#include "common/BuildSettings.h"
#include "common/ExecutablePath.h"

namespace norvale {

// Builds the paths of the three model files from one folder and looks for a folder that holds them
// all. The folder beside the running program is tried before the one set at build time.
TextModelFiles TextModelFiles::inFolder(const std::filesystem::path& folder) {
    return {folder / "detector.onnx", folder / "recognizer.onnx", folder / "recognizer-keys.txt"};
}

bool TextModelFiles::exist() const {
    // With an error code, a path that cannot be examined counts as absent instead of throwing.
    std::error_code error;
    return std::filesystem::is_regular_file(detector, error) && std::filesystem::is_regular_file(recognizer, error) &&
           std::filesystem::is_regular_file(recognizerCharacters, error);
}

std::optional<TextModelFiles> findTextModelFiles() {
    if (std::optional<std::filesystem::path> executable = executablePath()) {
        // A program at /usr/bin/x gives /usr/share/norvale/text-models.
        TextModelFiles installed =
            TextModelFiles::inFolder(executable->parent_path().parent_path() / "share" / "norvale" / "text-models");
        if (installed.exist())
            return installed;
    }
    const std::filesystem::path configured = build::textModelDirectory;
    if (!configured.empty()) {
        TextModelFiles files = TextModelFiles::inFolder(configured);
        if (files.exist())
            return files;
    }
    return std::nullopt;
}

} // namespace norvale
