// Local names of qualified XML names.
#include "realtime/services/XmlLocalName.h"

namespace norvale {

// Trims trailing colons, then takes what follows the last one left, so "a:b:" gives "b". The
// result is a view into the caller's text and must not outlive it.
std::string_view localElementName(std::string_view qualifiedName) {
    std::string_view name = qualifiedName;
    while (!name.empty() && name.back() == ':')
        name.remove_suffix(1);
    if (name.empty())
        return qualifiedName;
    std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

} // namespace norvale
