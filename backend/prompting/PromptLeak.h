// Whether a model answer repeats its instructions instead of (or around) the translation.
#pragma once

#include <string_view>

namespace norvale {

// True when the trimmed output holds a phrase of the prompt protocol, a task description ("翻译成简体中文",
// "here is the english translation", ...), a reasoning or tool marker, or a model's first-person planning
// ("我需要", "我会", ...). Never fails.
bool containsPromptLeak(std::string_view output);

} // namespace norvale
