// The cell texts of one worksheet, row by row, collected while its part is parsed.
#pragma once

#include "platform/xml/XmlEventParser.h"

#include <string>
#include <vector>

namespace norvale {

// Made with the workbook's shared strings (read them first with SpreadsheetSharedStringsParser), given to
// parseXml once; afterwards `rows` holds one entry per row element with its non-empty cell texts in
// document order. Shared-string cells resolve through the table; every other cell gives its stored text
// trimmed, unformatted. Cell positions and empty cells leave no trace.
class SpreadsheetWorksheetTextParser : public XmlEventHandler {
public:
    explicit SpreadsheetWorksheetTextParser(std::vector<std::string> sharedStrings);

    std::vector<std::string> sharedStrings;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> currentRow;
    std::string currentCellType;
    std::string currentCellText;
    bool isInsideValueNode = false;
    bool isInsideInlineTextNode = false;

    void startElement(std::string_view qualifiedName, const std::map<std::string, std::string>& attributes) override;
    void characters(std::string_view text) override;
    void endElement(std::string_view qualifiedName) override;

    // The text the current cell resolves to (empty when it has none).
    std::string resolvedCellText() const;
};

} // namespace norvale
