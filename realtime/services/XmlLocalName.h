// The local name of an XML element as the office document readers match it.
#pragma once

#include <string_view>

namespace norvale {

// The qualified name split at every ":" with empty pieces dropped, last piece taken ("w:t" and "t" both
// give "t"); a name that yields no piece ("" or ":") is given whole.
std::string_view localElementName(std::string_view qualifiedName);

} // namespace norvale
