// Expat behind the event handler: one parser per document, no namespace processing.
#include "platform/xml/XmlEventParser.h"

#include <expat.h>

#include <climits>
#include <memory>

namespace norvale {
namespace {

// Turns Expat's C callbacks into calls on an XmlEventHandler. parseXml registers the handler as
// user data, and the three callbacks cast that pointer back and pass on names, attributes and text
// while XML_Parse runs.
void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    std::map<std::string, std::string> values;
    // Names and values alternate up to a null pointer: {"id", "7", null} gives one entry.
    for (int i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
        values.emplace(attributes[i], attributes[i + 1]);
    static_cast<XmlEventHandler*>(data)->startElement(name, values);
}

void XMLCALL onEnd(void* data, const XML_Char* name) {
    static_cast<XmlEventHandler*>(data)->endElement(name);
}

// The text has no terminating zero; only `length` bounds it.
void XMLCALL onCharacters(void* data, const XML_Char* text, int length) {
    if (length > 0)
        static_cast<XmlEventHandler*>(data)->characters(std::string_view(text, static_cast<std::size_t>(length)));
}

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

} // namespace

bool parseXml(std::string_view document, XmlEventHandler& handler) {
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> parser(XML_ParserCreate(nullptr));
    if (!parser)
        return false;
    XML_SetUserData(parser.get(), &handler);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onCharacters);
    // Expat takes int lengths: feed large documents in pieces.
    constexpr std::size_t piece = INT_MAX / 2;
    // The body runs at least once, so an empty document still reaches Expat as a final piece of
    // length 0 and is rejected for having no element.
    do {
        std::size_t length = std::min(document.size(), piece);
        bool last = length == document.size();
        if (XML_Parse(parser.get(), document.data(), static_cast<int>(length), last ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK)
            return false;
        document.remove_prefix(length);
    } while (!document.empty());
    return true;
}

} // namespace norvale
