// The interface text of the overlay views: a Chinese source text looked up in the current interface
// language, as a Qt string.
#pragma once

#include "realtime/services/InterfaceLocalization.h"

#include <QString>

#include <string_view>

namespace norvale {

// The text for `key` in the interface language; the key itself when no table holds it.
inline QString viewText(std::string_view key, std::string_view comment = {}) {
    return QString::fromStdString(localizedString(key, comment));
}

} // namespace norvale
