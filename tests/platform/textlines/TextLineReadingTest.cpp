// The detector and recogniser with their real models on rendered screens. The models come from the
// set-up script (scripts/install-deps.sh runs it).
#include "common/text/TextUtilities.h"
#include "imagecore/QtImageBridge.h"
#include "platform/textlines/LineScriptRoute.h"
#include "platform/textlines/TextLineDetector.h"
#include "platform/textlines/TextLineReader.h"
#include "platform/textlines/TextModelFiles.h"
#include "platform/textlines/ThreadTextLineModels.h"
#include "tests/support/EditDistance.h"
#include "tests/support/images/RenderedText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace norvale {
namespace {

std::u32string scalars(const std::string& text) {
    std::vector<char32_t> values = unicodeScalars(text);
    return {values.begin(), values.end()};
}

// A screen with a light pane and a dark one, the same lines on both, small grey text on the dark side.
struct Screen {
    testing::DrawnScene scene;
    std::vector<std::string> expected; // per drawn text, with word spaces; none next to CJK
};

Screen mixedScreen() {
    Screen screen;
    screen.scene.width = 1280;
    screen.scene.height = 400;
    screen.scene.areas.push_back({QRect(640, 0, 640, 400), QColor(30, 30, 36)});
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"Translation finished in 0.8 seconds", "Translation finished in 0.8 seconds"},
        {"Memory usage: 512 MB / 16 GB", "Memory usage: 512 MB / 16 GB"},
        {"请检查网络连接后重试", "请检查网络连接后重试"},
        {"Click OK to continue or Cancel to abort", "Click OK to continue or Cancel to abort"},
        {"It is a big day in my life", "It is a big day in my life"},
    };
    const double sizes[] = {13, 16, 18, 14, 15};
    const char* families[] = {"DejaVu Sans", "Liberation Sans", "Noto Sans CJK SC", "DejaVu Sans", "Noto Sans CJK SC"};
    int y = 20;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        for (int side = 0; side < 2; ++side) {
            testing::DrawnText text;
            text.text = lines[k].first;
            text.x = 20 + side * 640;
            text.y = y;
            text.pixelSize = sizes[k];
            text.family = families[k];
            text.color = side ? QColor(170, 170, 175) : QColor(40, 40, 40);
            screen.scene.texts.push_back(text);
            screen.expected.push_back(lines[k].second);
        }
        y += 60;
    }
    return screen;
}

// The read line whose box holds the drawn text's centre.
const ReadTextLine* lineAt(const std::vector<ReadTextLine>& lines, const QRect& ink) {
    for (const ReadTextLine& line : lines) {
        const Rect& box = line.detected.box;
        if (ink.center().x() >= box.x && ink.center().x() <= box.x + box.width && ink.center().y() >= box.y &&
            ink.center().y() <= box.y + box.height)
            return &line;
    }
    return nullptr;
}

class TextLineReading : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(files.exist()) << "run scripts/models/fetch-text-models.sh"; }

    TextModelFiles files = findTextModelFiles().value_or(TextModelFiles{});
    Screen screen = mixedScreen();
    PixelImage image = pixelImageFromQImage(testing::renderScene(screen.scene));
};

TEST_F(TextLineReading, ReadsEveryLineOfLightAndDarkPanesWithWordSpaces) {
    TextLineReader reader(files, 4);
    std::vector<ReadTextLine> lines = reader.read(image, {0, 0, double(image.width), double(image.height)});
    EXPECT_EQ(lines.size(), screen.expected.size());
    for (std::size_t i = 0; i < screen.scene.texts.size(); ++i) {
        const ReadTextLine* line = lineAt(lines, testing::inkBounds(screen.scene.texts[i]));
        ASSERT_NE(line, nullptr) << screen.expected[i];
        EXPECT_LE(testing::editDistance(scalars(line->recognized.text), scalars(screen.expected[i])), 1u)
            << line->recognized.text << " / " << screen.expected[i];
        EXPECT_GT(line->recognized.confidence, 0.8f) << screen.expected[i];
        EXPECT_GT(line->recognized.inkCoverage, 0.9f) << screen.expected[i];
        // Every character lies on the line, left to right.
        const std::vector<PlacedCharacter>& characters = line->recognized.characters;
        ASSERT_FALSE(characters.empty());
        EXPECT_GE(characters.front().left, line->detected.box.x - 1);
        EXPECT_LE(characters.back().right, line->detected.box.x + line->detected.box.width + 1);
        for (std::size_t c = 1; c < characters.size(); ++c)
            EXPECT_LE(characters[c - 1].left, characters[c].left);
    }
}

TEST_F(TextLineReading, DetectsTheSameLinesAfterTheInputSizeChanged) {
    // A network that ran at another size first must answer as a freshly loaded one.
    const Rect left{0, 0, 640, 400};
    TextLineDetector fresh(files.detector);
    std::vector<DetectedTextLine> expected = fresh.detect(image, left);
    TextLineDetector reused(files.detector);
    reused.detect(image);
    std::vector<DetectedTextLine> again = reused.detect(image, left);
    ASSERT_EQ(again.size(), expected.size());
    ASSERT_EQ(expected.size(), 5u);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(again[i].box, expected[i].box);
}

TEST_F(TextLineReading, ReadsARegionInImagePixelsAndNothingOutsideIt) {
    TextLineReader reader(files, 2);
    std::vector<ReadTextLine> lines = reader.read(image, {640, 0, 640, 400});
    ASSERT_EQ(lines.size(), 5u);
    for (const ReadTextLine& line : lines)
        EXPECT_GE(line.detected.box.x, 640);
    EXPECT_TRUE(reader.read(image, {2000, 0, 100, 100}).empty());
}

TEST_F(TextLineReading, RoutesJapaneseKoreanAndTraditionalLinesToTesseractByTheirFirstReading) {
    struct Case {
        const char* text;
        const char* family;
        const char* models;
    };
    const std::vector<Case> cases = {
        {"請檢查網路連線後再試一次", "Noto Sans CJK TC", "chi_tra"},
        {"ファイルを開いてください", "Noto Sans CJK JP", "jpn"},
        {"파일을 열 수 없습니다", "Noto Sans CJK KR", "kor"},
    };
    testing::DrawnScene scene;
    scene.width = 640;
    scene.height = 60 * int(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        testing::DrawnText text;
        text.text = cases[i].text;
        text.family = cases[i].family;
        text.pixelSize = 18;
        text.x = 20;
        text.y = 20 + 60 * int(i);
        scene.texts.push_back(text);
    }
    PixelImage page = pixelImageFromQImage(testing::renderScene(scene));
    TextLineReader reader(files, 2);
    std::vector<ReadTextLine> lines = reader.read(page, {0, 0, double(page.width), double(page.height)});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ReadTextLine* line = lineAt(lines, testing::inkBounds(scene.texts[i]));
        if (line == nullptr) // a line the model reads as nothing goes to Tesseract with the page
            continue;
        LineScriptRoute route = routeForReading(line->recognized);
        EXPECT_FALSE(route.keepsReading) << cases[i].text << " read as " << line->recognized.text;
        EXPECT_TRUE(route.tesseractModels == cases[i].models || route.tesseractModels.empty())
            << cases[i].text << " read as " << line->recognized.text << " (" << line->recognized.confidence
            << ", ink coverage " << line->recognized.inkCoverage << ") routed to " << route.tesseractModels;
    }
}

TEST_F(TextLineReading, GivesEachThreadItsOwnDetector) {
    TextLineDetector* mine = threadTextLineDetector();
    ASSERT_NE(mine, nullptr) << textLineModelProblem().value_or("");
    EXPECT_EQ(threadTextLineDetector(), mine);
    TextLineDetector* theirs = nullptr;
    std::thread other([&] { theirs = threadTextLineDetector(); });
    other.join();
    EXPECT_NE(theirs, nullptr);
    EXPECT_NE(theirs, mine);
}

// Bands and whole screens are read by different networks of the thread, so that neither sets itself
// up again for the other's input shape.
TEST_F(TextLineReading, GivesEachThreadASecondDetectorForBands) {
    TextLineDetector* screens = threadTextLineDetector();
    TextLineDetector* bands = threadBandTextLineDetector();
    ASSERT_NE(bands, nullptr) << textLineModelProblem().value_or("");
    EXPECT_NE(bands, screens);
    EXPECT_EQ(threadBandTextLineDetector(), bands);
    TextLineDetector* theirs = nullptr;
    std::thread other([&] { theirs = threadBandTextLineDetector(); });
    other.join();
    EXPECT_NE(theirs, nullptr);
    EXPECT_NE(theirs, bands);
}

TEST_F(TextLineReading, LendsEachRecognizerToOneHolderAtATimeAndMakesNoMoreThanTheLimit) {
    const QRect ink = testing::inkBounds(screen.scene.texts[0]).adjusted(-4, -4, 4, 4);
    const Rect box = {double(ink.x()), double(ink.y()), double(ink.width()), double(ink.height())};
    std::vector<TextLineRecognizerLease> held;
    for (std::size_t i = 0; i < textLineRecognizerLimit; ++i) {
        held.push_back(leaseTextLineRecognizer());
        ASSERT_TRUE(held.back()) << textLineModelProblem().value_or("");
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(held[j].get(), held[i].get());
    }
    EXPECT_EQ(textLineRecognizerCount(), textLineRecognizerLimit);

    // One more waits until a holder gives its recogniser back, and then reads with that one.
    std::atomic<bool> lent = false;
    TextLineRecognizer* waited = nullptr;
    RecognizedTextLine there;
    std::thread other([&] {
        TextLineRecognizerLease lease = leaseTextLineRecognizer();
        lent = true;
        waited = lease.get();
        if (lease)
            there = lease->recognize(image, box);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(lent);
    TextLineRecognizer* givenBack = held.back().get();
    held.pop_back();
    other.join();
    EXPECT_EQ(waited, givenBack);
    EXPECT_EQ(textLineRecognizerCount(), textLineRecognizerLimit);
    EXPECT_EQ(held.front()->recognize(image, box).text, "Translation finished in 0.8 seconds");
    EXPECT_EQ(there.text, "Translation finished in 0.8 seconds");
    EXPECT_FALSE(textLineModelProblem());
}

TEST_F(TextLineReading, LendsTheRecognizerAlreadySetUpForTheLinesWidthFirst) {
    // "It is a big day in my life": short enough to be read whole.
    const QRect ink = testing::inkBounds(screen.scene.texts[8]).adjusted(-4, -4, 4, 4);
    const Rect box = {double(ink.x()), double(ink.y()), double(ink.width()), double(ink.height())};
    const int width = TextLineRecognizer::inputWidthFor(box);
    ASSERT_LE(width, TextLineRecognizer::longestPieceWidth);
    const TextLineRecognizer* used = nullptr;
    {
        TextLineRecognizerLease first = leaseTextLineRecognizer();
        TextLineRecognizerLease second = leaseTextLineRecognizer();
        ASSERT_TRUE(first && second) << textLineModelProblem().value_or("");
        second->recognize(image, {0, 0, 40, 40});
        ASSERT_NE(second->preparedWidth(), width);
        first->recognize(image, box);
        used = first.get();
        EXPECT_EQ(used->preparedWidth(), width);
    }
    // Given back last, `second` would be lent to a caller without a width.
    TextLineRecognizerLease again = leaseTextLineRecognizer(width);
    EXPECT_EQ(again->preparedWidth(), width);
}

// One long line drawn alone on a wide page, and its box with a few pixels around the ink.
struct LongLine {
    PixelImage page;
    Rect box;
};

LongLine drawnLongLine(const std::string& sentence, const char* family, int pixelSize, int pageWidth) {
    testing::DrawnScene scene;
    scene.width = pageWidth;
    scene.height = 60;
    testing::DrawnText text;
    text.text = sentence;
    text.family = family;
    text.pixelSize = pixelSize;
    text.x = 10;
    text.y = 15;
    scene.texts.push_back(text);
    const QRect ink = testing::inkBounds(text).adjusted(-4, -4, 4, 4);
    return {pixelImageFromQImage(testing::renderScene(scene)),
            {double(ink.x()), double(ink.y()), double(ink.width()), double(ink.height())}};
}

TEST_F(TextLineReading, ReadsALineLongerThanOneNetworkInputInPiecesWithItsWordSpaces) {
    const std::string sentence = "The quick brown fox jumps over the lazy dog while the translation window keeps "
                                 "reading every word of this long line on a wide screen without losing a letter";
    const auto [page, box] = drawnLongLine(sentence, "DejaVu Sans", 14, 1800);
    // The line is several network inputs long.
    ASSERT_GT(double(TextLineRecognizer::inputHeight) * box.width / box.height, 2048);
    TextLineRecognizerLease recognizer = leaseTextLineRecognizer();
    ASSERT_TRUE(recognizer) << textLineModelProblem().value_or("");
    const RecognizedTextLine line = recognizer->recognize(page, box);
    EXPECT_LE(testing::editDistance(scalars(line.text), scalars(sentence)), 2u) << line.text;
    EXPECT_GT(line.inkCoverage, 0.9f);
    // The network is left set up for a piece, never for the whole line.
    EXPECT_LE(recognizer->preparedWidth(), 1024);
    for (std::size_t c = 1; c < line.characters.size(); ++c)
        EXPECT_LE(line.characters[c - 1].left, line.characters[c].left) << c;
    ASSERT_FALSE(line.characters.empty());
    EXPECT_GE(line.characters.front().left, box.x - 1);
    EXPECT_LE(line.characters.back().right, box.x + box.width + 1);
}

// Kana after a Latin word, which the recogniser does not read, stand in a row of squares at the line's
// end as a window's buttons do; they differ in width, which buttons do not, and nothing is cut off.
TEST_F(TextLineReading, TakesNoKanaAtTheEndOfALineForAWindowsButtons) {
    TextLineRecognizerLease recognizer = leaseTextLineRecognizer();
    ASSERT_TRUE(recognizer) << textLineModelProblem().value_or("");
    for (const auto& [pixels, sentence] :
         {std::pair{19, "Wi-Fi に接続しました。"}, std::pair{24, "Bluetooth キーボードが接続されました"},
          std::pair{26, "Bluetooth キーボードが接続されました"}}) {
        const auto [page, box] = drawnLongLine(sentence, "Noto Sans CJK JP", pixels, 600);
        const RecognizedTextLine line = recognizer->recognize(page, box);
        EXPECT_LT(line.buttonsFrom, 0) << pixels << " px: " << line.text;
    }
}

// Pieces of a line overlap: both read a character astride the seam between them, each with the columns
// it saw it over, and the first perhaps a space after it.
TEST(TextLinePieces, TakesACharacterBothPiecesReadAtASeamOnce) {
    struct Case {
        const char* what;
        std::vector<std::vector<PlacedCharacter>> pieces;
        std::vector<double> seams;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"read twice, a space between",
         {{{"B", 0, 7}, {"h", 8, 14}, {" ", 14, 20}}, {{"h", 8, 40}, {"接", 40, 60}}},
         {0, 20, 100},
         "Bh 接"},
        {"read twice", {{{"B", 0, 7}, {"h", 8, 14}}, {{"h", 10, 30}, {"接", 40, 60}}}, {0, 18, 100}, "Bh接"},
        {"a letter twice in a word", {{{"o", 0, 8}}, {{"o", 9, 17}}}, {0, 9, 100}, "oo"},
        {"a bracket read full-width by one, the surer ASCII by the other",
         {{{"ド", 0, 20}, {"（", 21, 30, 0.86f}}, {{"(", 22, 31, 0.94f}, {"P", 31, 38}}},
         {0, 26, 100},
         "ド(P"},
    };
    for (const Case& c : cases) {
        std::string text;
        for (const PlacedCharacter& character : joinedPieces(c.pieces, c.seams))
            text += character.text;
        EXPECT_EQ(text, c.expected) << c.what;
    }
}

// Characters such as 八, 小 and 川 have blank columns inside them, often wider than the gaps between
// characters, where a long Chinese line may be cut: each character is still read once, whole.
TEST_F(TextLineReading, ReadsEachCharacterOfALongChineseLineOnceAcrossItsPieces) {
    const std::string sentence =
        "八月的小川边上，八个小孩儿在外面玩到很晚才回家，北京明天多云转晴，最高气温十八度，八点以后小川那边很安静。";
    const auto [page, box] = drawnLongLine(sentence, "Noto Sans CJK SC", 24, 1400);
    ASSERT_GT(double(TextLineRecognizer::inputHeight) * box.width / box.height, TextLineRecognizer::longestPieceWidth);
    TextLineRecognizerLease recognizer = leaseTextLineRecognizer();
    ASSERT_TRUE(recognizer) << textLineModelProblem().value_or("");
    const RecognizedTextLine line = recognizer->recognize(page, box);
    EXPECT_LE(testing::editDistance(scalars(line.text), scalars(sentence)), 1u) << line.text;
}

// With workers to spare, a line is cut into about as many pieces as it is given and each piece is
// read on a recogniser of its own at once: the reading is the whole line's, and a line in a script
// the model does not know still shows as mostly unread (stray marks at the pieces' ends do not span
// it), which is what sends it to Tesseract.
TEST_F(TextLineReading, ReadsALineInPiecesAtOnceOnRecognisersOfTheirOwn) {
    struct Case {
        const char* sentence;
        const char* family;
        bool known; // a script the model reads
    };
    const Case cases[] = {
        {"Lantern makers sell their work at the winter market before the snow comes", "DejaVu Sans", true},
        {"北京明天多云转晴，最高气温十八度，请检查网络连接后重试", "Noto Sans CJK SC", true},
        {"이 버튼을 누르면 화면의 글자를 번역할 수 있습니다", "Noto Sans CJK KR", false},
    };
    for (const Case& c : cases) {
        const auto [page, box] = drawnLongLine(c.sentence, c.family, 16, 1200);
        TextLineRecognizerLease own = leaseTextLineRecognizer();
        ASSERT_TRUE(own) << textLineModelProblem().value_or("");
        const RecognizedTextLine whole = own->recognize(page, box);

        std::vector<int> widths;
        std::set<const TextLineRecognizer*> used;
        std::mutex mutex;
        LinePieceReaders readers = [&](const std::vector<int>& inputWidths,
                                       const std::function<void(std::size_t, TextLineRecognizer&)>& read) {
            widths = inputWidths;
            std::vector<std::thread> threads;
            for (std::size_t k = 0; k < inputWidths.size(); ++k)
                threads.emplace_back([&, k] {
                    TextLineRecognizerLease lease = leaseTextLineRecognizer(inputWidths[k]);
                    ASSERT_TRUE(lease);
                    {
                        std::lock_guard lock(mutex);
                        used.insert(lease.get());
                    }
                    read(k, *lease.get());
                });
            for (std::thread& thread : threads)
                thread.join();
        };
        const RecognizedTextLine pieces = own->recognize(page, box, 3, readers);
        EXPECT_GE(widths.size(), 2u) << c.sentence;
        EXPECT_LE(widths.size(), 4u) << c.sentence;
        EXPECT_EQ(used.size(), widths.size()) << c.sentence;
        for (int width : widths)
            EXPECT_GE(width, TextLineRecognizer::shortestSharedPiece * 17 / 20) << c.sentence;
        if (c.known) {
            EXPECT_EQ(whole.text, c.sentence);
            EXPECT_LE(testing::editDistance(scalars(pieces.text), scalars(c.sentence)), 1u) << pieces.text;
            EXPECT_GT(pieces.inkCoverage, 0.9f) << c.sentence;
        } else {
            EXPECT_LT(pieces.inkCoverage, lowInkCoverage) << pieces.text;
        }
        for (std::size_t k = 1; k < pieces.characters.size(); ++k)
            EXPECT_LE(pieces.characters[k - 1].left, pieces.characters[k].left) << c.sentence;
    }
}

TEST(TextLineReaderLoading, RefusesMissingModelFiles) {
    TextModelFiles missing = TextModelFiles::inFolder("/nonexistent-norvale-models");
    EXPECT_FALSE(missing.exist());
    EXPECT_THROW(TextLineReader(missing, 1), TextModelError);
}

} // namespace
} // namespace norvale
