// String items and their text elements.
#include "realtime/services/SpreadsheetSharedStringsParser.h"

#include "realtime/services/XmlLocalName.h"

namespace norvale {

// Gathers the text inside t elements as parts of the open si item and joins them when the item
// ends. Elements are matched by local name.
void SpreadsheetSharedStringsParser::startElement(std::string_view qualifiedName,
                                                  const std::map<std::string, std::string>&) {
    std::string_view name = localElementName(qualifiedName);
    if (name == "si")
        currentParts.clear();
    else if (name == "t")
        isInsideTextNode = true;
}

void SpreadsheetSharedStringsParser::characters(std::string_view text) {
    // Text delivered in several calls becomes several parts, which the join puts together again.
    if (isInsideTextNode)
        currentParts.emplace_back(text);
}

void SpreadsheetSharedStringsParser::endElement(std::string_view qualifiedName) {
    std::string_view name = localElementName(qualifiedName);
    if (name == "t") {
        isInsideTextNode = false;
    } else if (name == "si") {
        std::string joined;
        for (const std::string& part : currentParts)
            joined += part;
        // An item without text still adds an empty string, which keeps later indexes right.
        strings.push_back(std::move(joined));
        currentParts.clear();
    }
}

} // namespace norvale
