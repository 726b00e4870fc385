// Plain text of a word-processing document's main part (WordprocessingML), collected while it is parsed.
#pragma once

#include "platform/xml/XmlEventParser.h"

#include <string>
#include <vector>

namespace norvale {

// Give it to parseXml once; afterwards the document text is the concatenation of `chunks`. Only text
// inside text elements is collected; tabs become "\t", a run of line breaks one "\n", and paragraphs are
// separated by one blank line.
class WordprocessingMLTextParser : public XmlEventHandler {
public:
    std::vector<std::string> chunks;
    bool isInsideTextNode = false;

    void startElement(std::string_view qualifiedName, const std::map<std::string, std::string>& attributes) override;
    void characters(std::string_view text) override;
    void endElement(std::string_view qualifiedName) override;
};

} // namespace norvale
