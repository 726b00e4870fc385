// Event-driven XML parsing: a document is read once from start to end and its element starts,
// character data and element ends are handed to a handler as they come.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace norvale {

// What a parse reports. Names are qualified names as written ("w:t"); namespaces are not resolved.
class XmlEventHandler {
public:
    virtual ~XmlEventHandler() = default;
    virtual void startElement(std::string_view qualifiedName, const std::map<std::string, std::string>& attributes) = 0;
    // A piece of character data (entities resolved, UTF-8). One run of text may arrive in several pieces.
    virtual void characters(std::string_view text) = 0;
    virtual void endElement(std::string_view qualifiedName) = 0;
};

// Parses `document` (UTF-8 or as its declaration says), calling `handler` for each event in document
// order on the calling thread. Gives false when the document is not well-formed; the events before the
// fault have been delivered. External entities and DTDs are never loaded, and entity expansion is
// bounded by the parser's amplification limit.
bool parseXml(std::string_view document, XmlEventHandler& handler);

} // namespace norvale
