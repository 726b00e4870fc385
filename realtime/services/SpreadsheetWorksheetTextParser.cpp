// Rows, cells, values and inline strings of a worksheet.
#include "realtime/services/SpreadsheetWorksheetTextParser.h"

#include "common/text/TextUtilities.h"
#include "realtime/services/XmlLocalName.h"

#include <cstdint>
#include <optional>

namespace norvale {
// Turns the parser's events into rows of cell texts. A c element sets the cell type and empties
// the text buffer, v and t elements open it for characters, and the end of the cell resolves the
// buffer and adds the result to the open row. The shared strings must be complete before parsing,
// since cells look them up as they close.
SpreadsheetWorksheetTextParser::SpreadsheetWorksheetTextParser(std::vector<std::string> strings)
    : sharedStrings(std::move(strings)) {}

void SpreadsheetWorksheetTextParser::startElement(std::string_view qualifiedName,
                                                  const std::map<std::string, std::string>& attributes) {
    std::string_view name = localElementName(qualifiedName);
    if (name == "row") {
        currentRow.clear();
    } else if (name == "c") {
        auto type = attributes.find("t");
        // A cell without the attribute gets an empty type, not that of the cell before.
        currentCellType = type != attributes.end() ? type->second : std::string();
        currentCellText.clear();
    } else if (name == "v") {
        isInsideValueNode = true;
    } else if (name == "t") {
        // In cells of any other type, the text of a t element is ignored.
        if (currentCellType == "inlineStr" || currentCellType == "str")
            isInsideInlineTextNode = true;
    }
}

void SpreadsheetWorksheetTextParser::characters(std::string_view text) {
    if (isInsideValueNode || isInsideInlineTextNode)
        currentCellText += text;
}

void SpreadsheetWorksheetTextParser::endElement(std::string_view qualifiedName) {
    std::string_view name = localElementName(qualifiedName);
    if (name == "v") {
        isInsideValueNode = false;
    } else if (name == "t") {
        isInsideInlineTextNode = false;
    } else if (name == "c") {
        std::string text = resolvedCellText();
        // Empty cells are skipped, so a row with "a", nothing and "b" holds two entries.
        if (!text.empty())
            currentRow.push_back(std::move(text));
        currentCellText.clear();
        currentCellType.clear();
    } else if (name == "row") {
        // A row without any text is still added, as an empty list.
        rows.push_back(std::move(currentRow));
        currentRow.clear();
    }
}

std::string SpreadsheetWorksheetTextParser::resolvedCellText() const {
    std::string trimmed = trimWhitespace(currentCellText);
    if (trimmed.empty())
        return trimmed;
    if (currentCellType == "s") {
        std::optional<std::int64_t> index = decimalInteger(trimmed);
        // With two shared strings, "1" gives the second one; "2" or a text that is no number falls
        // through and is returned as it stands.
        if (index && *index >= 0 && static_cast<std::uint64_t>(*index) < sharedStrings.size())
            return sharedStrings[static_cast<std::size_t>(*index)];
    }
    return trimmed;
}

} // namespace norvale
