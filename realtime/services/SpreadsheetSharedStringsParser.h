// The shared-string table of a spreadsheet, collected while its shared-strings part is parsed.
#pragma once

#include "platform/xml/XmlEventParser.h"

#include <string>
#include <vector>

namespace norvale {

// Give it to parseXml once; afterwards `strings` holds one string per string item in document order
// (its position is the shared-string index). All text elements of an item are joined without a
// separator, rich-text runs and phonetic guides alike.
class SpreadsheetSharedStringsParser : public XmlEventHandler {
public:
    std::vector<std::string> strings;
    std::vector<std::string> currentParts;
    bool isInsideTextNode = false;

    void startElement(std::string_view qualifiedName, const std::map<std::string, std::string>& attributes) override;
    void characters(std::string_view text) override;
    void endElement(std::string_view qualifiedName) override;
};

} // namespace norvale
