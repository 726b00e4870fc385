// Text runs, tabs, breaks and paragraph ends of WordprocessingML.
#include "realtime/services/WordprocessingMLTextParser.h"

#include "realtime/services/XmlLocalName.h"

namespace norvale {

void WordprocessingMLTextParser::startElement(std::string_view qualifiedName,
                                              const std::map<std::string, std::string>&) {
    std::string_view name = localElementName(qualifiedName);
    if (name == "t") {
        isInsideTextNode = true;
    } else if (name == "tab") {
        chunks.emplace_back("\t");
    } else if (name == "br" || name == "cr") {
        if (chunks.empty() || chunks.back() != "\n")
            chunks.emplace_back("\n");
    }
}

void WordprocessingMLTextParser::characters(std::string_view text) {
    if (isInsideTextNode)
        chunks.emplace_back(text);
}

void WordprocessingMLTextParser::endElement(std::string_view qualifiedName) {
    std::string_view name = localElementName(qualifiedName);
    if (name == "t") {
        isInsideTextNode = false;
    } else if (name == "p") {
        // The ending of the text so far decides how much separation the paragraph end adds.
        std::string tail;
        for (std::size_t i = chunks.size() >= 2 ? chunks.size() - 2 : 0; i < chunks.size(); ++i)
            tail += chunks[i];
        if (tail.ends_with("\n\n"))
            return;
        chunks.emplace_back(tail.ends_with("\n") ? "\n" : "\n\n");
    }
}

} // namespace norvale
