// The word-processing, shared-strings and worksheet readers, fed with small XML parts.
#include "realtime/services/SpreadsheetSharedStringsParser.h"
#include "realtime/services/SpreadsheetWorksheetTextParser.h"
#include "realtime/services/WordprocessingMLTextParser.h"
#include "realtime/services/XmlLocalName.h"

#include <gtest/gtest.h>

#include <numeric>

namespace norvale {
namespace {

// Feeds short XML fragments to three readers through parseXml, which passes the content to the
// reader and returns whether the parse succeeded. The results are then read from the reader's own
// lists: text chunks, shared strings or rows of cells. The helpers wrap a fragment in the root
// elements it needs and expect the parse to succeed. The worksheet reader must be given the shared
// strings beforehand, because a cell of type "s" holds only an index into them.
std::string documentText(const std::string& body) {
    WordprocessingMLTextParser reader;
    std::string xml = R"(<w:document xmlns:w="urn:w"><w:body>)" + body + "</w:body></w:document>";
    EXPECT_TRUE(parseXml(xml, reader));
    return std::accumulate(reader.chunks.begin(), reader.chunks.end(), std::string());
}

TEST(WordprocessingMLTextParserTest, CollectsRunsTabsBreaksAndParagraphEnds) {
    struct Case {
        const char* body;
        const char* text;
    };
    // A paragraph end gives a blank line, and neighbouring breaks merge: two br and one cr between
    // "a" and "b" leave a single newline. A break right before the paragraph end adds nothing, nor
    // does an empty paragraph after a finished one, while an empty paragraph at the very start
    // still gives its blank line.
    const Case cases[] = {
        {"<w:p><w:r><w:t>One</w:t></w:r></w:p><w:p><w:r><w:t>Two</w:t></w:r></w:p>", "One\n\nTwo\n\n"},
        {"<w:p><w:r><w:t>a</w:t><w:br/><w:br/><w:cr/><w:t>b</w:t></w:r></w:p>", "a\nb\n\n"},
        {"<w:p><w:r><w:t>a</w:t></w:r></w:p><w:p/>", "a\n\n"},
        {"<w:p/><w:p><w:r><w:t>a</w:t></w:r></w:p>", "\n\na\n\n"},
        {"<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r></w:p>", "a\tb\n\n"},
        {"<w:p><w:r><w:t>line</w:t><w:br/></w:r></w:p>", "line\n\n"},
        // Field instructions, deleted text and unprefixed names.
        {"<w:p><w:r><w:instrText>PAGE</w:instrText><w:delText>old</w:delText><t>kept</t></w:r></w:p>", "kept\n\n"},
        {"<w:p><w:r><w:t>&lt;x&gt; &amp; &#20320;</w:t></w:r></w:p>", "<x> & 你\n\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(documentText(c.body), c.text) << c.body;
}

TEST(SpreadsheetSharedStringsParserTest, JoinsTheRunsOfEachItem) {
    SpreadsheetSharedStringsParser reader;
    // The empty item must keep its place as "", since cells refer to items by position and later
    // indexes would shift. The phonetic text inside rPh is joined to the item like an ordinary
    // run.
    ASSERT_TRUE(parseXml(R"(<sst xmlns="urn:s"><si><t>plain</t></si>)"
                         R"(<si><r><t>rich </t></r><r><rPr/><t>text</t></r></si><si><t/></si>)"
                         R"(<si><t>漢字</t><rPh><t>かんじ</t></rPh></si></sst>)",
                         reader));
    EXPECT_EQ(reader.strings, (std::vector<std::string>{"plain", "rich text", "", "漢字かんじ"}));
}

std::vector<std::vector<std::string>>
worksheetRows(const std::string& sheetData, std::vector<std::string> shared = {"zero", "one", "two", "", "four"}) {
    // The default list has an empty string at index 3, which lets a test tell a valid index with
    // no text from an index out of range.
    SpreadsheetWorksheetTextParser reader(std::move(shared));
    EXPECT_TRUE(
        parseXml("<x:worksheet xmlns:x=\"urn:s\"><x:sheetData>" + sheetData + "</x:sheetData></x:worksheet>", reader));
    return reader.rows;
}

TEST(SpreadsheetWorksheetTextParserTest, ResolvesCellsByTheirType) {
    struct Case {
        const char* cell;
        std::vector<std::string> row;
    };
    // An index may have spaces or one plus sign around it, so " 2 " gives "two". An index that is
    // negative, too large, overflowing or not a number leaves the cell's raw text: 7 in a list of
    // five stays "7". Index 3 finds the empty string, and the cell is dropped. Inline text counts
    // only for the type "inlineStr", and a formula cell yields its stored value, not the formula.
    const Case cases[] = {
        {R"(<x:c r="A1" t="s"><x:v> 2 </x:v></x:c>)", {"two"}},
        {R"(<x:c t="s"><x:v>+1</x:v></x:c>)", {"one"}},
        {R"(<x:c t="s"><x:v>7</x:v></x:c>)", {"7"}},
        {R"(<x:c t="s"><x:v>-1</x:v></x:c>)", {"-1"}},
        {R"(<x:c t="s"><x:v>x</x:v></x:c>)", {"x"}},
        {R"(<x:c t="s"><x:v>+-1</x:v></x:c>)", {"+-1"}},
        {R"(<x:c t="s"><x:v>99999999999999999999</x:v></x:c>)", {"99999999999999999999"}},
        {R"(<x:c t="s"><x:v>3</x:v></x:c>)", {}},
        {R"(<x:c><x:v> 3.25 </x:v></x:c><x:c t="b"><x:v>1</x:v></x:c>)", {"3.25", "1"}},
        {R"(<x:c t="inlineStr"><x:is><x:t>inline</x:t></x:is></x:c>)", {"inline"}},
        {R"(<x:c t="n"><x:is><x:t>ignored</x:t></x:is></x:c>)", {}},
        {R"(<x:c t="str"><x:f>A1</x:f><x:v>formula</x:v></x:c>)", {"formula"}},
    };
    for (const Case& c : cases) {
        auto rows = worksheetRows(std::string("<x:row>") + c.cell + "</x:row>");
        // A row whose only cell was dropped must still be there, and the check keeps rows[0] from
        // reading an empty list.
        ASSERT_EQ(rows.size(), 1u) << c.cell;
        EXPECT_EQ(rows[0], c.row) << c.cell;
    }
}

TEST(SpreadsheetWorksheetTextParserTest, KeepsEmptyRowsAndSkipsEmptyCells) {
    // Skipped cells leave no gap, so A1 and C1 end up side by side and a position in the row is
    // not a column number. Rows do keep their places, even when nothing in them has text.
    auto rows =
        worksheetRows(R"(<x:row><x:c r="A1"><x:v>a</x:v></x:c><x:c r="B1"/><x:c r="C1"><x:v>c</x:v></x:c></x:row>)"
                      R"(<x:row><x:c><x:v>  </x:v></x:c></x:row><x:row/>)");
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"a", "c"}, {}, {}}));
}

TEST(XmlLocalNameTest, TakesTheLastNonEmptyPiece) {
    EXPECT_EQ(localElementName("w:t"), "t");
    EXPECT_EQ(localElementName("t"), "t");
    EXPECT_EQ(localElementName("a:b:c"), "c");
    // An empty last piece is passed over in favour of the one before it; a name made of nothing
    // but a colon has no piece to offer and comes back whole.
    EXPECT_EQ(localElementName("t:"), "t");
    EXPECT_EQ(localElementName(":"), ":");
    EXPECT_EQ(localElementName(""), "");
}

TEST(XmlEventParserTest, RejectsMalformedDocumentsAndNeverLoadsExternalEntities) {
    WordprocessingMLTextParser reader;
    EXPECT_FALSE(parseXml("<w:p><w:t>open", reader));
    EXPECT_FALSE(parseXml("", reader));

    WordprocessingMLTextParser external;
    // The entity points at a local file, whose content must never reach the extracted text.
    bool parsed = parseXml(R"(<?xml version="1.0"?><!DOCTYPE p [<!ENTITY secret SYSTEM "file:///etc/hostname">])"
                           R"(<p><t>before&secret;after</t></p>)",
                           external);
    std::string text = std::accumulate(external.chunks.begin(), external.chunks.end(), std::string());
    // Two outcomes are accepted: the parser refuses the document, or it continues and the
    // reference contributes nothing between "before" and "after".
    EXPECT_TRUE(!parsed || text == "beforeafter\n\n") << text;
}

} // namespace
} // namespace norvale
