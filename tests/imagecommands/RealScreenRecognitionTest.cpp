// "ocr_image_data" on screens of real programs (kept as small PNGs with their expected lines): every
// line comes back, in reading order, with at most one character wrong.
#include "common/text/HanCharacters.h"
#include "common/text/TextUtilities.h"
#include "tests/support/EditDistance.h"
#include "tests/support/ProcessRunner.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace norvale {
namespace {

const std::string screensFolder = std::string(NORVALE_SOURCE_DIR) + "/tests/support/images/screens/";

std::u32string scalars(const std::string& text) {
    std::vector<char32_t> all = unicodeScalars(text);
    return {all.begin(), all.end()};
}

std::vector<std::string> readScreenText(const std::string& name) {
    QFile png(QString::fromStdString(screensFolder + name + ".png"));
    EXPECT_TRUE(png.open(QIODevice::ReadOnly)) << name;
    testing::ProcessOptions options;
    options.arguments = {"ocr_image_data"};
    options.standardInput = nlohmann::json{{"imageBase64", png.readAll().toBase64().toStdString()}}.dump() + "\n";
    options.environment.emplace("DISPLAY", std::nullopt);
    testing::ProcessResult result = testing::runProcess(testing::builtProgram("NorvaleBackend"), options);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    std::vector<std::string> answer = result.outputLines();
    if (answer.size() != 1)
        return {};
    return nonEmptyLines(nlohmann::json::parse(answer[0]).value("text", ""));
}

std::vector<std::string> expectedLines(const std::string& name) {
    QFile truth(QString::fromStdString(screensFolder + name + ".txt"));
    EXPECT_TRUE(truth.open(QIODevice::ReadOnly)) << name;
    return nonEmptyLines(truth.readAll().toStdString());
}

std::string oneLineEach(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

void expectReadLineForLine(const std::string& name, const std::vector<std::string>& read) {
    std::vector<std::string> expected = expectedLines(name);
    const std::string readText = oneLineEach(read);
    ASSERT_EQ(read.size(), expected.size()) << name << " read:\n" << readText;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_LE(testing::editDistance(scalars(expected[i]), scalars(read[i])), 1u)
            << name << "\n  expected: " << expected[i] << "\n  read:     " << read[i];
}

void expectReadLineForLine(const std::string& name) {
    expectReadLineForLine(name, readScreenText(name));
}

TEST(RealScreenRecognition, ReadsOneLineOfSimplifiedChinese) {
    expectReadLineForLine("one-line-of-simplified-chinese");
}

TEST(RealScreenRecognition, ReadsSmallGreyTextOnADarkSidebarBesideALightPage) {
    expectReadLineForLine("small-grey-text-on-dark-sidebar-beside-light-page");
}

TEST(RealScreenRecognition, ReadsOneLineOfTraditionalChinese) {
    expectReadLineForLine("one-line-of-traditional-chinese");
}

TEST(RealScreenRecognition, ReadsOneLineOfJapanese) {
    expectReadLineForLine("one-line-of-japanese");
}

TEST(RealScreenRecognition, ReadsOneLineOfKorean) {
    expectReadLineForLine("one-line-of-korean");
}

// At 13 px the recogniser reads the comma after "cloudy" as a full stop: its tail below the line tells.
TEST(RealScreenRecognition, ReadsACommaAfterALetterThatReachesBelowTheLine) {
    for (const char* name : {"gtk-text-window-eight-english-lines", "dark-gtk-window-on-black-desktop"}) {
        const std::vector<std::string> read = readScreenText(name);
        EXPECT_NE(std::find(read.begin(), read.end(), "Tomorrow will be cloudy, with a high of 18 degrees."),
                  read.end())
            << name;
    }
}

// The recogniser takes c, o, s, v, w, x and z for either case: their heights beside the line's
// other letters tell ("ok" for the button "Ok").
TEST(RealScreenRecognition, ReadsLettersWhoseCasesDifferOnlyInSizeInTheCaseTheirHeightShows) {
    const std::string name = "letters-whose-case-only-their-height-shows";
    EXPECT_EQ(oneLineEach(readScreenText(name)), oneLineEach(expectedLines(name)));
}

// A monospaced face's O much like its zero: an O that starts a word of letters is read as a letter.
TEST(RealScreenRecognition, ReadsCapitalOsAtTheStartOfWordsInAMonospacedFaceAsLetters) {
    const std::string name = "capital-os-beside-zeros-in-a-monospaced-face";
    EXPECT_EQ(oneLineEach(readScreenText(name)), oneLineEach(expectedLines(name)));
}

// Part of a page whose top and bottom edges cut its first and last lines in two: only the whole lines
// come back, not what the recogniser makes of half a line.
TEST(RealScreenRecognition, ReadsTheWholeLinesOfPartOfAPageNotThoseItsEdgesCut) {
    expectReadLineForLine("lines-cut-in-two-by-the-top-and-bottom-edges");
}

// A terminal in xterm's bitmap font on a whole screen: the screen's reduced size fades its one-pixel
// strokes and the detector takes its lines, set close together, and the window's edges for one box.
// Every line comes back; the font's small marks ("...", ".") may still be read as others.
TEST(RealScreenRecognition, ReadsEveryLineOfATerminalInItsBitmapFontOnAFullScreen) {
    const std::string name = "lines-of-a-terminal-in-its-bitmap-font-on-a-full-screen";
    const std::vector<std::string> expected = expectedLines(name), read = readScreenText(name);
    ASSERT_EQ(read.size(), expected.size()) << oneLineEach(read);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_LE(testing::editDistance(scalars(expected[i]), scalars(read[i])),
                  std::max<std::size_t>(1, expected[i].size() / 10))
            << "expected: " << expected[i] << "\nread:     " << read[i];
}

// A text window captured whole, its frame a few pixels left of the lines: the frame is no text and
// does not shrink the letters of the lines beside it.
TEST(RealScreenRecognition, ReadsTheLinesBesideATextWindowsFrame) {
    expectReadLineForLine("text-window-frame-beside-the-lines");
}

// Whole windows on a full screen: the window manager's title (white on a tinted bar), its buttons (not
// text), the dialog's two buttons side by side, small lines close together.
TEST(RealScreenRecognition, ReadsEveryLineOfAPlainGtkTextWindowOnAFullScreen) {
    expectReadLineForLine("gtk-text-window-eight-english-lines");
}

TEST(RealScreenRecognition, ReadsADarkThemedWindowOnABlackDesktop) {
    expectReadLineForLine("dark-gtk-window-on-black-desktop");
}

// The window manager's title, white with a dark shadow on a tinted bar, the bar's dark edge right
// above it: the letters are the text, not the shadow or the edge.
TEST(RealScreenRecognition, ReadsALightTitleWithADropShadowOnATintedBar) {
    expectReadLineForLine("light-title-with-a-drop-shadow-on-a-tinted-bar");
}

// A small light title on a tinted bar beside the bar's buttons, the window under it dark: too small
// for the whole screen's reduced size, and mixed with the frame and the window by the page's areas.
TEST(RealScreenRecognition, ReadsASmallLightTitleOnATintedBarOverADarkWindow) {
    expectReadLineForLine("small-light-title-on-a-tinted-bar-over-a-dark-window");
}

// A title whose first letters alone show on the whole screen at its reduced size: the bar read at its
// own size gives the whole title, which takes the place of the part.
TEST(RealScreenRecognition, ReadsTheWholeTitleOnATintedBarNotThePartTheWholeScreenShows) {
    expectReadLineForLine("whole-title-on-a-tinted-bar-above-large-text");
}

// Twelve lines of 12 px text on a full-HD page, which the search for lines sees at half its size: the
// ends of lines ("in the afterno") and parts of broken ones ("If the conr", "nnection drops") are read
// into their lines.
TEST(RealScreenRecognition, ReadsSmallTextOnAFullHdPageToTheEndOfEachLine) {
    expectReadLineForLine("small-text-on-a-full-hd-page");
}

// Links on a coloured bar along the top edge of a web page: at the whole screen's reduced size
// neighbouring links run together ("Pricing Support 帮助中心"); each is read as its own line.
TEST(RealScreenRecognition, ReadsEachLinkOnAHeaderBarAlongThePagesTopEdge) {
    expectReadLineForLine("links-on-a-header-bar-along-the-top-of-a-page");
}

// Korean labels whose word spaces the recogniser doubts, beside a check box and on a button: the
// sure reading of the letters wins over other scripts' readings of them.
TEST(RealScreenRecognition, ReadsKoreanLabelsWhoseWordSpacesTheRecogniserDoubts) {
    expectReadLineForLine("korean-window-with-checkbox-and-button-labels");
}

// Four small grey Traditional characters on a dark page, one of them dropped by the first reading:
// the Traditional reading that agrees with it wins over a surer Korean reading of the same ink.
TEST(RealScreenRecognition, ReadsAShortTraditionalLabelNotAnotherScriptsReadingOfIt) {
    expectReadLineForLine("short-traditional-chinese-label-in-grey-on-dark");
}

// The part of a screen the realtime window reads again after a change: a text window cut out below the
// desktop, its title bar's icon (a small picture that reads as one kana) close to the top. The icon is
// no line of text.
TEST(RealScreenRecognition, ReadsNoTextInAWindowIconAboveTheLines) {
    expectReadLineForLine("window-icon-at-the-top-of-a-cut-out-text-window");
}

// The file chooser's sizes, "0 bytes": the recogniser reads the zero alone before its unit as "O".
TEST(RealScreenRecognition, ReadsTheZeroOfAFileSizeAsADigit) {
    const std::vector<std::string> read = readScreenText("icons-beside-the-labels-of-a-file-chooser");
    const auto sizes = std::count_if(read.begin(), read.end(),
                                     [](const std::string& line) { return line.find("bytes") != std::string::npos; });
    EXPECT_EQ(sizes, 4) << oneLineEach(read);
    for (const std::string& line : read) {
        if (line.find("bytes") == std::string::npos)
            continue;
        EXPECT_EQ(line.rfind("0 bytes", 0), 0u) << line;
    }
}

// An xterm's `ls -l` on a full screen: the search at a reduced size splits each line at its wide gaps
// ("drwxr-xr-x  2 root root"), and each part's box reached into the next part's word, whose cut or
// whole letter came back as a stray mark ("drwxr-xr-x:", "x 2 root", "+ 2025"). Every part starts and
// ends with its own text.
TEST(RealScreenRecognition, ReadsThePartsOfATerminalsLinesWithoutTheLettersBesideThem) {
    const std::string name = "terminal-listing-split-at-its-wide-gaps";
    const std::vector<std::string> read = readScreenText(name);
    std::string words;
    for (const std::string& line : read) {
        EXPECT_FALSE(line.size() >= 2 && line[1] == ' ' && !std::isdigit(static_cast<unsigned char>(line[0])))
            << line << " in:\n"
            << oneLineEach(read);
        EXPECT_NE(line.back(), ':') << line;
        words += line + " ";
    }
    // The parts together hold the listing's words.
    std::string expected;
    for (const std::string& line : expectedLines(name))
        expected += line + " ";
    auto wordsOf = [](const std::string& text) {
        std::vector<std::string> all;
        std::istringstream stream(text);
        for (std::string word; stream >> word;)
            all.push_back(word);
        return all;
    };
    EXPECT_EQ(wordsOf(words), wordsOf(expected));
}

// A table ruled round every cell: a header cell's rule starts at the table's top edge (no rows above
// it are inked), the boxes of the lines reach past the rules into the next cells, and short numbers
// end in a wide "%" ("0%", "-4%"). Every cell is read alone and whole.
TEST(RealScreenRecognition, ReadsTheCellsOfARuledTable) {
    expectReadLineForLine("cells-of-a-ruled-table-on-a-web-page");
}

// A listing in a terminal's cells, whose dashes leave blank runs as wide as a proportional font's word
// gap: "-rw-r--r--" is one word, not "- rw- r- - r- -".
TEST(RealScreenRecognition, ReadsTheDashesOfATerminalListingWithoutSpaces) {
    expectReadLineForLine("dashes-in-a-terminals-cells");
}

// GTK's file chooser: an icon beside each place of its sidebar and each file, which the recogniser
// reads as "©", "@" or "十", or leaves unread so that the line goes to Tesseract, which reads it so; a
// list's file icons alone read as "目". Every label is read as it stands, and no line is a lone icon.
TEST(RealScreenRecognition, ReadsTheLabelsBesideIconsWithoutTheIcons) {
    const std::string name = "icons-beside-the-labels-of-a-file-chooser";
    const std::vector<std::string> read = readScreenText(name);
    const std::string readText = oneLineEach(read);
    for (const std::string& label : expectedLines(name))
        EXPECT_NE(std::find(read.begin(), read.end(), label), read.end()) << label << " in:\n" << readText;
    for (const std::string& line : read)
        EXPECT_GT(scalars(line).size(), 1u) << line;
}

// Three small dialogs on a black desktop: the screen is searched for lines at a reduced size, where a
// button's short label ("Yes" beside "No") is a thin trace. Every short label is read as a line of its
// own. (The grey title of an inactive window is not yet read there.)
TEST(RealScreenRecognition, ReadsTheShortButtonLabelsOfSmallDialogsOnAFullScreen) {
    const std::string name = "short-button-labels-of-dialogs-on-a-black-desktop";
    const std::vector<std::string> read = readScreenText(name);
    const std::string readText = oneLineEach(read);
    const std::vector<std::string> expected = expectedLines(name);
    for (const std::string& label : expected) {
        if (scalars(label).size() > 6)
            continue;
        EXPECT_EQ(std::count(read.begin(), read.end(), label), std::count(expected.begin(), expected.end(), label))
            << label << " in:\n"
            << readText;
    }
}

// A narrow dialog whose title, white with a dark shadow on a tinted bar, runs up to the bar's three
// buttons: the buttons' dark glyphs differ more from the bar than the letters do, and read as letters
// of the title's last word ("selectio n x", "= ®"). The title comes back alone and whole, with the
// dialog's text and buttons (its month grid is not checked here).
TEST(RealScreenRecognition, ReadsTheTitleOfANarrowWindowWithoutItsButtons) {
    const std::string name = "title-of-a-narrow-window-beside-its-buttons";
    const std::vector<std::string> read = readScreenText(name), expected = expectedLines(name);
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.front(), expected.front()) << oneLineEach(read);
    for (const std::string& line : expected)
        EXPECT_NE(std::find(read.begin(), read.end(), line), read.end()) << line << " in:\n" << oneLineEach(read);
}

// A Japanese settings page: white labels on small rounded badges ("オン" on green, "オフ" on grey),
// which the page's areas leave as solid blots, and a label of two kanji ("外観") whose second
// character the recogniser does not know in its Japanese form, reading the first alone, surely.
TEST(RealScreenRecognition, ReadsTheLabelsOfSmallBadgesAndAKanjiLabelTheRecogniserReadsInPart) {
    expectReadLineForLine("badges-and-kanji-labels-of-a-japanese-settings-page");
}

// Small coloured badges of white text right after the labels they belong to ("켜짐" after "이메일 알림",
// "新功能" after "自動更新"): in the line's own box the badge is a grey blot beside dark letters, its
// text lost and its rounded ends read as brackets, unless the badge is turned dark on light.
TEST(RealScreenRecognition, ReadsTheLightTextOfBadgesBesideTheirLabels) {
    expectReadLineForLine("labels-beside-their-badges-on-a-settings-page");
}

// A Korean table of dates ("12월 13일 18:05") and names ("결제 API"): the recogniser reads the
// digits and Latin letters surely and drops the syllables beside them, which the Korean model reads
// while it misreads the rest ("18105", "401"); and no space comes between a number and the syllable
// after it.
TEST(RealScreenRecognition, ReadsTheSyllablesBesideTheDigitsAndLatinLettersOfKoreanText) {
    expectReadLineForLine("korean-syllables-beside-digits-and-latin-letters");
}

// Japanese lines with Latin words and numbers in them ("Wi-Fiの設定", "ファイルサイズ：12.5 MB"): no
// space where the script changes, and a line of katakana the Korean model reads as letters alone is
// read as Japanese.
TEST(RealScreenRecognition, ReadsLatinWordsAndNumbersInJapaneseLinesWithoutSpacesBesideThem) {
    expectReadLineForLine("latin-words-and-numbers-in-japanese-lines");
}

// Korean lines with Latin words and numbers in them ("Wi-Fi 및 네트워크", "3개"): the recogniser reads
// the Latin letters surely and the Korean model misreads them ("1\1가"); each keeps its own.
TEST(RealScreenRecognition, ReadsLatinWordsAndNumbersInKoreanLines) {
    expectReadLineForLine("latin-words-and-numbers-in-korean-lines");
}

// Per cent signs, times and codes in Korean lines: the Korean model reads "20%" as "2096", "B-204" as
// "8-204" and "PDF로" as "『매로", the recogniser reads the Latin surely.
TEST(RealScreenRecognition, ReadsSignsAndNumbersInKoreanLines) {
    expectReadLineForLine("signs-and-numbers-in-korean-lines");
}

// Per cent signs in Traditional Chinese lines, which the Traditional model misreads as the Korean one
// does, and a line that the recogniser reads partly in Simplified forms ("二楼的印表機没有纸了").
TEST(RealScreenRecognition, ReadsSignsAndTraditionalFormsInTraditionalChineseLines) {
    expectReadLineForLine("signs-and-numbers-in-traditional-chinese-lines");
}

// Full-width brackets and commas after digits and Latin letters in Traditional Chinese lines, which the
// Traditional model reads half-width ("10:30, 在"), and a label the recogniser reads with one Simplified
// form ("丢到垃圾桶").
TEST(RealScreenRecognition, ReadsFullWidthMarksAfterLatinInTraditionalChineseLines) {
    expectReadLineForLine("full-width-marks-after-latin-in-traditional-chinese-lines");
}

// Korean lines the recogniser reads as Han characters with a kana among them, and digits it reads over
// the syllables beside them ("582130이", "7 7개").
TEST(RealScreenRecognition, ReadsKoreanLinesTheRecogniserTakesForHanAndKana) {
    expectReadLineForLine("korean-lines-the-line-model-reads-as-han-and-kana");
}

// A lone Latin capital in a Korean line ("C 드라이브"), which the Korean model reads as a bracket and the
// recogniser leaves unread among the syllables.
TEST(RealScreenRecognition, ReadsALoneCapitalInKoreanLines) {
    expectReadLineForLine("a-lone-capital-in-korean-lines");
}

// Sentences in the polite ending -ㅂ니다, whose "니" the font sets far from the "다" after it: each is
// read whole, without a space inside the ending ("없습니 다").
TEST(RealScreenRecognition, ReadsKoreanSentencesInThePoliteEndingWithoutASpaceInside) {
    const std::string name = "korean-sentences-in-the-polite-ending";
    EXPECT_EQ(oneLineEach(readScreenText(name)), oneLineEach(expectedLines(name)));
}

// A Traditional label that each of Tesseract's models reads as nothing at its own size, on a dark page of
// sentences and labels: it is read enlarged, not lost.
TEST(RealScreenRecognition, ReadsATraditionalLabelThatTesseractReadsOnlyEnlarged) {
    expectReadLineForLine("a-traditional-label-read-only-enlarged");
}

// The line model places the two characters of "储蓄" closer than their glyphs stand: the label is read
// whole, not taken for a line in a script the model does not know.
TEST(RealScreenRecognition, ReadsTwoCharacterLabelsTheLineModelPlacesNarrowerThanTheirInk) {
    expectReadLineForLine("two-character-chinese-labels-in-a-dark-sidebar");
}

// Korean lines whose Latin words the Korean model misreads ("1610@81166.6<3070!6" for the address) while it
// reads their syllables surely, and which the line model reads as Han characters beside its sure Latin:
// the syllables are the Korean model's, the Latin words the line model's.
TEST(RealScreenRecognition, ReadsLatinWordsBesideKoreanSyllables) {
    expectReadLineForLine("latin-words-beside-korean-syllables");
}

// A Japanese line with a web address that the line model reads surely beside kana it garbles ("详L <
// Www.kestrelrail.com <。"), and that the Japanese model reads doubting only the address: the kana are
// the Japanese model's, the address the line model's, its full stops with it.
TEST(RealScreenRecognition, ReadsAWebAddressInAJapaneseLine) {
    expectReadLineForLine("a-web-address-in-a-japanese-line");
}

// A Latin word set close in Japanese text and the full-width colon after it ("ゲスト用Wi-Fi：HomeNet").
TEST(RealScreenRecognition, ReadsAFullWidthColonAfterALatinWordInJapaneseText) {
    expectReadLineForLine("a-colon-after-a-latin-word-in-japanese-text");
}

// Traditional lines whose characters both Chinese scripts write Tesseract's Traditional model misreads
// ("票" as "栗") where the line model reads them surely.
TEST(RealScreenRecognition, ReadsCharactersBothChineseScriptsWriteInTraditionalLines) {
    expectReadLineForLine("characters-both-chinese-scripts-write");
}

// Korean text after a web address that the line model leaves unread, before the full stop it reads at
// the line's end ("www.kestrelrail.com에서 확인하세요."): the address is the line model's, the text the
// Korean model's.
TEST(RealScreenRecognition, ReadsKoreanTextAfterAWebAddress) {
    expectReadLineForLine("korean-text-after-a-web-address");
}

// A Korean line with a web address that the Korean model garbles while it reads its syllables surely
// ("www.kestrelrail.com에서"): with the line model's address in it, the line is sure enough to be text.
TEST(RealScreenRecognition, ReadsAKoreanLineWithAWebAddressTheKoreanModelGarbles) {
    expectReadLineForLine("a-web-address-in-a-korean-line");
}

// A Korean line with a version number and a Latin word, which the line model reads as a line of Han
// characters ("出和 4.2.10|上 PDF時宰叫大時…"): it is read in Hangul, its Latin word aside, with the word
// space before it that the Korean model leaves out ("4.2.1에서 PDF를").
TEST(RealScreenRecognition, ReadsAKoreanLineTheLineModelTakesForChineseInHangul) {
    const std::string name = "a-korean-line-the-line-model-takes-for-chinese";
    const std::vector<std::string> read = readScreenText(name);
    const std::vector<std::string> expected = expectedLines(name);
    ASSERT_EQ(read.size(), expected.size()) << oneLineEach(read);
    for (const std::string& line : read) {
        const std::vector<char32_t> characters = unicodeScalars(line);
        EXPECT_TRUE(std::none_of(characters.begin(), characters.end(), isHanCharacter)) << line;
    }
    EXPECT_EQ(read[3], expected[3]);
}

// A Traditional Chinese date without spaces between its numbers and characters, which the models
// read as words of their own, and a paragraph whose last line is one character and a full stop.
TEST(RealScreenRecognition, ReadsDatesAndTheOneCharacterLastLineOfChineseText) {
    expectReadLineForLine("dates-and-a-one-character-last-line-of-chinese-text");
}

// The grey title of an inactive window on a black desktop, a dialog's blue title bar right below:
// where the page's areas take in the desktop, the bar and the text, the text's own level lies where
// the levels of the desktop and the bar meet, and the title was lost whole. Its buttons, which the
// detector finds apart from it, are no line.
TEST(RealScreenRecognition, ReadsTheTitleOfAnInactiveWindowBetweenADarkDesktopAndADialog) {
    expectReadLineForLine("inactive-title-between-a-dark-desktop-and-a-dialog");
}

// Prices in euros: the recogniser's alphabet has no "€", and it read "€129.00" as "129.00", surely,
// the sign's ink left over before the first digit. Each amount comes back whole.
TEST(RealScreenRecognition, ReadsTheEuroSignsThatTheRecogniserLeavesOutBeforeAmounts) {
    const std::string name = "euro-amounts-in-a-price-table";
    const std::vector<std::string> read = readScreenText(name);
    expectReadLineForLine(name, read);
    for (const char* amount : {"€12.99", "€129.00", "€199.50"})
        EXPECT_NE(std::find(read.begin(), read.end(), amount), read.end()) << amount << " in:\n" << oneLineEach(read);
}

// A dark GTK menu opened from the keyboard, each item's access key underlined: where the underline
// touches its letter, the recogniser read the two as another letter ("Qpen...", "Close Iab"). Every
// line comes back as it stands.
TEST(RealScreenRecognition, ReadsMenuItemsWhoseAccessKeysAreUnderlined) {
    const std::string name = "access-keys-underlined-in-a-dark-menu";
    const std::vector<std::string> read = readScreenText(name);
    EXPECT_EQ(oneLineEach(read), oneLineEach(expectedLines(name)));
}

// The white title of an active window, its File menu open below: the detector, run on the title bar's
// rows, found the title in two pieces with a word lost between them ("/tmp/t/home/Documer",
// "its/notes-ja.txt - Mousepad"). Pieces of a bar that its ink joins are one line.
TEST(RealScreenRecognition, ReadsTheWholeTitleOfAWindowAboveItsOpenMenu) {
    const std::vector<std::string> read = readScreenText("title-above-an-open-menu");
    EXPECT_NE(std::find(read.begin(), read.end(), "/tmp/t/home/Documents/notes-ja.txt - Mousepad"), read.end())
        << oneLineEach(read);
}

// A GTK list whose first row's only word ends in a thin letter far taller than the short letters
// before it ("curl"): taken for a border at the line's end, the "l" was painted out ("cur").
TEST(RealScreenRecognition, ReadsAThinLetterThatEndsAWordOfShortLetters) {
    const std::string name = "thin-letter-ending-a-word-in-a-list";
    const std::vector<std::string> read = readScreenText(name);
    expectReadLineForLine(name, read);
    EXPECT_NE(std::find(read.begin(), read.end(), "curl"), read.end()) << oneLineEach(read);
}

// A footnote in light grey 11-pixel text on a light page, a dark code block just below it: measured
// against the block's dark level, the footnote stayed grey, and the detector found it in thin pieces
// ("Pric", ":xclude tax."). Every line of the page comes back.
TEST(RealScreenRecognition, ReadsFaintTextBesideADarkArea) {
    expectReadLineForLine("faint-footnote-above-a-dark-code-block");
}

// The grey title of an inactive terminal on a grey desktop: its bar's gradient runs from the desktop's
// level to the white window below, and where the page's areas split the bar it stayed a grey band
// across the title, which the detector passed by. The title comes back, and the bar's framed buttons
// ("回回回") do not.
TEST(RealScreenRecognition, ReadsTheGreyTitleOfAnInactiveWindowOnAGradientBar) {
    const std::vector<std::string> read = readScreenText("grey-title-on-a-gradient-bar-above-a-white-window");
    // Not the terminal's prompt, in a small bitmap font read with a letter off.
    for (const char* line : {"build logs", "Warning", "Disk space is low on /home.", "OK"})
        EXPECT_NE(std::find(read.begin(), read.end(), line), read.end()) << line << " in:\n" << oneLineEach(read);
    EXPECT_EQ(std::find(read.begin(), read.end(), "\u56de\u56de\u56de"), read.end()) << oneLineEach(read);
}

// Shopping pages in Korean and Japanese: the model, which knows no Hangul and few Japanese forms, read
// the "원" after two amounts as "是", the lone tab "홈" as "喜", the "円" after prices as "自" or "皿"
// and "お急ぎ便" as "扩急志便", surely; it left the bold "원" of a total unread, taller than the digits
// beside it; the Korean model's letters alone ("2ㅁ > ㅋ 1") stood for the katakana "カテゴリ"; and the
// word spaces before numbers were lost ("상품3개"). The tabs, amounts and those lines come back as
// they stand.
TEST(RealScreenRecognition, ReadsTheHangulAndKanaThatTheModelTakesForHanOnKoreanAndJapanesePages) {
    const std::vector<std::pair<const char*, std::vector<const char*>>> pages = {
        {"amounts-in-won-on-a-korean-shopping-page",
         {"홈", "189,000원", "23,900원", "35,500원", "248,400원", "주문 상품 3개", "무선 이어폰 프로 2세대"}},
        {"prices-in-yen-on-a-japanese-shopping-page",
         {"カテゴリ", "18,900円", "お急ぎ便 +500円", "3,550円", "24,840円"}},
    };
    for (const auto& [name, lines] : pages) {
        const std::vector<std::string> read = readScreenText(name);
        for (const char* line : lines)
            EXPECT_NE(std::find(read.begin(), read.end(), line), read.end()) << line << " in:\n" << oneLineEach(read);
    }
}

// A dark GTK list of Japanese file names: the Japanese model, which reads the kana, read the Latin
// extensions after them poorly ("会議メモbt", "設定Json"), where the PP-OCR model read them surely.
// They come back as that model read them.
TEST(RealScreenRecognition, ReadsTheLatinOfJapaneseLinesAsThePpOcrModelDoes) {
    const std::vector<std::string> read = readScreenText("file-names-in-a-dark-japanese-list");
    EXPECT_NE(std::find(read.begin(), read.end(), "会議メモ.txt"), read.end()) << oneLineEach(read);
    EXPECT_TRUE(std::none_of(read.begin(), read.end(), [](const std::string& line) {
        return line.find("Json") != std::string::npos;
    })) << oneLineEach(read);
}

// A Traditional Chinese settings page in a dark theme, a row's value in light blue at its right end
// ("標準保護"): the line model read three of its four characters surely, Tesseract's models at that size
// read nothing, and the line was lost. It comes back within a character.
TEST(RealScreenRecognition, KeepsTheLineModelsSureReadingWhereTesseractReadsNothing) {
    const std::vector<std::string> read = readScreenText("blue-label-at-the-end-of-a-dark-settings-row");
    EXPECT_TRUE(std::any_of(read.begin(), read.end(), [](const std::string& line) {
        return testing::editDistance(scalars(line), scalars("標準保護")) <= 1;
    })) << oneLineEach(read);
}

// Small grey Korean text on a black page (12 pixels): Tesseract's Korean model read these lines at
// their size with doubt, with a word space moved ("번역 할수") or a letter off ("저잠하지"). Read again
// larger, they come back as they stand.
TEST(RealScreenRecognition, ReadsSmallGreyKoreanTextOnABlackPageAsItStands) {
    const std::string name = "small-grey-korean-text-on-a-black-page";
    const std::vector<std::string> read = readScreenText(name);
    expectReadLineForLine(name, read);
    for (const char* line :
         {"이 버튼을 누르면 화면의 글자를 번역할 수 있습니다.", "저장하지 않은 변경 사항이 있습니다."})
        EXPECT_NE(std::find(read.begin(), read.end(), line), read.end()) << line << " in:\n" << oneLineEach(read);
}

// Korean file names in a GTK list: the line model read the full stop of "회의록.txt" over the end of
// the syllable before it, and the syllable was taken for the Korean model's reading of the full stop
// ("회의.txt"); the grey "지난주" was read with doubt at its size and lost.
TEST(RealScreenRecognition, ReadsKoreanFileNamesWithTheirLastSyllableInAGtkList) {
    const std::vector<std::string> read = readScreenText("korean-file-names-in-a-gtk-list");
    for (const char* line : {"회의록.txt", "여행 사진", "지난주"})
        EXPECT_NE(std::find(read.begin(), read.end(), line), read.end()) << line << " in:\n" << oneLineEach(read);
}

// GTK forms whose first entry has the focus: the corner of its focus ring and its caret were found in
// one line with the label beside it ("件名", "姓名"), and the label was lost with them. In the dark
// theme the ring breaks at its rounded corner.
TEST(RealScreenRecognition, ReadsTheLabelBesideAFocusedEntry) {
    const std::vector<std::pair<std::string, std::vector<const char*>>> forms = {
        {"entry-labels-beside-a-focused-field-in-a-japanese-form", {"件名", "場所", "日付", "通知"}},
        {"entry-labels-beside-a-focused-field-in-a-dark-chinese-form", {"姓名", "电话"}},
    };
    for (const auto& [name, labels] : forms) {
        const std::vector<std::string> read = readScreenText(name);
        for (const char* label : labels)
            EXPECT_NE(std::find(read.begin(), read.end(), label), read.end()) << label << " in:\n" << oneLineEach(read);
    }
}

// A calendar's weekday names stand far apart: the line was cut into pieces beside "Fri", and both
// pieces read its "i" ("Thu Fri i Sat").
TEST(RealScreenRecognition, ReadsACharacterAtTheCutBetweenTwoPiecesOfALineOnce) {
    const std::vector<std::string> read = readScreenText("entry-labels-beside-a-focused-field-in-a-japanese-form");
    EXPECT_TRUE(std::any_of(read.begin(), read.end(), [](const std::string& line) {
        return line.ends_with("Thu Fri Sat");
    })) << oneLineEach(read);
}

// Rename dialogs whose entry holds the selected file name, light on a blue highlight narrower than
// the line's box: the box's median level lay among the letters' levels, and the characters came out
// faint ("AEG 2026" for "旅行照片2026").
TEST(RealScreenRecognition, ReadsTheSelectedTextOfAnEntry) {
    expectReadLineForLine("selected-file-name-in-a-traditional-chinese-rename-dialog");
    expectReadLineForLine("selected-file-name-in-a-japanese-rename-dialog");
}

// A GTK text window in DejaVu Sans at 13 px: the line model read a "1" beside other digits as a
// letter, surely ("1l items", "Room 10l").
TEST(RealScreenRecognition, ReadsTheOnesOfNumbersAsDigits) {
    const std::string name = "numbers-with-ones-in-a-gtk-text-window";
    const std::vector<std::string> read = readScreenText(name);
    expectReadLineForLine(name, read);
    for (const char* line :
         {"The list holds 11 items, and 1 is new.", "Room 101 is on floor 1.", "Version 1.1 was released on 11 March."})
        EXPECT_NE(std::find(read.begin(), read.end(), line), read.end()) << line << " in:\n" << oneLineEach(read);
}

} // namespace

} // namespace norvale
