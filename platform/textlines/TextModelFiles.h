// Where the text detector's and recogniser's model files are: installed beside the programs, or
// prepared in the checkout for programs run from their build tree.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>

namespace norvale {

// A model file is missing or cannot be loaded, or a model failed to run.
class TextModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TextModelFiles {
    std::filesystem::path detector;
    std::filesystem::path recognizer;
    std::filesystem::path recognizerCharacters;

    // The files inside one folder, as the set-up script names them.
    static TextModelFiles inFolder(const std::filesystem::path& folder);
    // True when all three are regular files.
    bool exist() const;
};

// <folder of the executable>/../share/norvale/text-models when it holds the files (an installed
// program), else the folder the build was configured with, else nullopt.
std::optional<TextModelFiles> findTextModelFiles();

} // namespace norvale
