// The Tesseract models installed where Tesseract looks for them.
#pragma once

#include <string>
#include <vector>

namespace norvale {

// Their names ("eng", "chi_sim"...), sorted; re-read on each call. Thread-safe.
std::vector<std::string> installedTesseractModels();

} // namespace norvale
