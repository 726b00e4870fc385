// The model's runs of ASCII characters matched by position to the other reading's characters.
#include "platform/textrecognition/LatinInCjkLines.h"

#include "common/text/HanCharacters.h"
#include "common/text/TextUtilities.h"
#include "platform/textlines/LatinPunctuation.h"
#include "platform/textlines/LineScriptRoute.h"
#include "platform/textlines/WordSpacing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace norvale {
namespace {

// Each character of a run is read at least this surely, and a run holds at least shortestRun of them.
constexpr float sureLatin = 0.9f;
constexpr std::size_t shortestRun = 2;
// The model reads a wave dash between digits less surely than a letter ("～" at 0.78).
constexpr float fairlySureWaveDash = 0.7f;
// A comma or full stop between two sure digits no further apart than markedDigitsReach ink heights
// is part of their run from this confidence.
constexpr float likelyMark = 0.5f;
constexpr double markedDigitsReach = 1.5;
// A run the other reading holds no ASCII over is put in only when it reads a word of at least this
// many characters (see readsAWord).
constexpr std::size_t shortestWord = 3;
// The other reading's characters that repeat the run's end start within this many of the run's
// character pitches past it.
constexpr double repeatReach = 2.0;

bool isAsciiDigit(const std::string& text) {
    return text.size() == 1 && std::isdigit(static_cast<unsigned char>(text[0])) != 0;
}

bool isAsciiGraphic(const std::string& text) {
    return text.size() == 1 && std::isgraph(static_cast<unsigned char>(text[0])) != 0;
}

// The brackets and quotes of CJK text, which Tesseract's models for those scripts read as ASCII signs
// now and then ("[" or "{" for "「").
bool isCjkBracket(const std::string& text) {
    static constexpr std::string_view brackets[] = {"「", "」", "『", "』", "【", "】",
                                                    "〈", "〉", "《", "》", "〔", "〕"};
    return std::find(std::begin(brackets), std::end(brackets), text) != std::end(brackets);
}

struct Run {
    std::size_t first = 0, last = 0; // indices in the model's characters, both ends ASCII graphic
    double left = 0, right = 0;      // the columns it covers
    double pitch = 0;                // between its characters' centres
    // The model's nearest characters before and after it that are not spaces, if any.
    const PlacedCharacter* before = nullptr;
    const PlacedCharacter* after = nullptr;
};

// The runs of ASCII characters the model read surely, in the other reading's columns (`shift` right of
// the model's): a character not ASCII, or one read less surely, ends a run, and with `endAtSpaces` a
// space does too. `inkHeight` is the line's.
std::vector<Run> sureAsciiRuns(const RecognizedTextLine& model, double shift, bool endAtSpaces, double inkHeight) {
    std::vector<Run> runs;
    const std::vector<PlacedCharacter>& characters = model.characters;
    auto sureDigit = [&](std::size_t i) {
        return i < characters.size() && isAsciiDigit(characters[i].text) && characters[i].confidence >= sureLatin;
    };
    auto sureLetterOrDigit = [&](std::size_t i) {
        return i < characters.size() && characters[i].text.size() == 1 &&
               std::isalnum(static_cast<unsigned char>(characters[i].text[0])) != 0 &&
               characters[i].confidence >= sureLatin;
    };
    // A comma or full stop between two sure digits of one number is the number's, whichever of the two
    // the model was less sure of: it tells them by where the mark stands against the digits' baseline;
    // so is a full stop between two sure letters or digits of one word (a web address's, a file name's:
    // "kestrelrail.com", "設定.json"). Characters further apart are two numbers or words with text
    // between them that the model left unread ("C4로 변경되었습니다. 도보 약 10분").
    auto sureAscii = [&](std::size_t i) {
        if (!isAsciiGraphic(characters[i].text))
            return false;
        if (characters[i].confidence >= sureLatin)
            return true;
        if ((characters[i].text != "," && characters[i].text != ".") || characters[i].confidence < likelyMark ||
            i == 0 || i + 1 >= characters.size() ||
            characters[i + 1].centre - characters[i - 1].centre > markedDigitsReach * inkHeight)
            return false;
        return (sureDigit(i - 1) && sureDigit(i + 1)) ||
               (characters[i].text == "." && sureLetterOrDigit(i - 1) && sureLetterOrDigit(i + 1));
    };
    // Ink the model left unread between two characters (Korean text after a web address, before the
    // line's full stop) parts two runs: one run's pitch would reach over it.
    auto unreadInkBetween = [&](const PlacedCharacter& left, const PlacedCharacter& right) {
        return std::any_of(model.unreadInk.begin(), model.unreadInk.end(), [&](const auto& stretch) {
            return stretch.second - stretch.first >= inkHeight / 2 && stretch.first >= left.centre &&
                   stretch.second <= right.centre;
        });
    };
    for (std::size_t i = 0; i < characters.size();) {
        if (!sureAscii(i)) {
            ++i;
            continue;
        }
        Run run{i, i, 0, 0};
        std::size_t graphic = 1, j = i + 1;
        for (; j < characters.size(); ++j) {
            if (characters[j].text == " " && !endAtSpaces)
                continue;
            if (!sureAscii(j) || unreadInkBetween(characters[run.last], characters[j]))
                break;
            run.last = j, ++graphic;
        }
        // The run reaches half its characters' pitch past its first and last centres, and no further
        // than halfway to the model's next character on either side: the model's own extents reach
        // halfway to a neighbour it may have read as one character for several.
        if (graphic >= shortestRun) {
            const double pitch = (characters[run.last].centre - characters[run.first].centre) / double(graphic - 1);
            run.left = characters[run.first].centre - pitch / 2;
            run.right = characters[run.last].centre + pitch / 2;
            for (std::size_t k = run.first; k-- > 0 && !run.before;)
                if (characters[k].text != " ") {
                    run.before = &characters[k];
                    run.left = std::max(run.left, (characters[k].centre + characters[run.first].centre) / 2);
                }
            for (std::size_t k = run.last + 1; k < characters.size() && !run.after; ++k)
                if (characters[k].text != " ") {
                    run.after = &characters[k];
                    run.right = std::min(run.right, (characters[run.last].centre + characters[k].centre) / 2);
                }
            run.left += shift, run.right += shift;
            run.pitch = pitch;
            runs.push_back(run);
        }
        i = j;
    }
    return runs;
}

// A character of the other reading with its box, or the text between two characters (a space) without.
struct Piece {
    std::string text;
    Rect box;
    bool hasBox = true;
    bool settled = false; // put in from a run of the model's, or read as the run reads
};

// Tesseract now and then gives the last few characters it read one box of no width ("6296。" of "62%。",
// each at the line's end): such boxes are spread evenly from the right of the box before them to
// the end of theirs.
void spreadCollapsedBoxes(std::vector<Piece>& pieces) {
    std::vector<std::size_t> boxed;
    for (std::size_t k = 0; k < pieces.size(); ++k)
        if (pieces[k].hasBox)
            boxed.push_back(k);
    for (std::size_t g = 1; g < boxed.size();) {
        auto collapsedWith = [&](std::size_t k) {
            const Rect& box = pieces[k].box;
            return box.width <= 1.5 && std::abs(box.minX() - pieces[boxed[g]].box.minX()) <= 1;
        };
        std::size_t end = g;
        while (end < boxed.size() && collapsedWith(boxed[end]))
            ++end;
        if (end - g < 2) {
            g = std::max(end, g + 1);
            continue;
        }
        const double from = pieces[boxed[g - 1]].box.maxX();
        double to = from;
        for (std::size_t k = g; k < end; ++k)
            to = std::max(to, pieces[boxed[k]].box.maxX());
        const double width = (to - from) / double(end - g);
        if (width >= 1)
            for (std::size_t k = g; k < end; ++k) {
                Rect& box = pieces[boxed[k]].box;
                box = {from + width * double(k - g), box.y, width, box.height};
            }
        g = end;
    }
}

// How far right of the model's centres the other reading's characters stand: the median, over the
// model's characters, of the distance to the nearest character of the other reading that reads the
// same within `reach` columns; 0 without at least two such. The model places a character at the
// step where it read it, which leads the glyph's middle by a few columns.
double columnShift(const std::vector<Piece>& pieces, const RecognizedTextLine& model, double reach) {
    std::vector<double> distances;
    for (const PlacedCharacter& c : model.characters) {
        if (c.text == " ")
            continue;
        std::optional<double> nearest;
        for (const Piece& piece : pieces)
            if (piece.hasBox && piece.text == c.text && std::abs(piece.box.midX() - c.centre) <= reach &&
                (!nearest || std::abs(piece.box.midX() - c.centre) < std::abs(*nearest)))
                nearest = piece.box.midX() - c.centre;
        if (nearest)
            distances.push_back(*nearest);
    }
    if (distances.size() < 2)
        return 0;
    std::nth_element(distances.begin(), distances.begin() + distances.size() / 2, distances.end());
    return distances[distances.size() / 2];
}

// Whether the run holds at least shortestWord characters, two of them letters: a word or code that the
// model, which reads no Hangul, would not make of syllables.
bool readsAWord(const RecognizedTextLine& model, const Run& run) {
    std::size_t letters = 0;
    for (std::size_t i = run.first; i <= run.last; ++i)
        letters += std::isalpha(static_cast<unsigned char>(model.characters[i].text[0])) != 0 ? 1 : 0;
    return run.last - run.first + 1 >= shortestWord && letters >= 2; // a word holds no space
}

// The span of the other reading over the run's columns when it holds Hangul syllables and signs, with
// or without ASCII characters among them: a Latin word that the Korean model read as its own ("PDF" as
// "『매", "Firefox" as "『1『하0/"). The span is empty (first > last) when there is none, and `signs` false
// when it holds anything else (kana, Han characters, or a character a run settled before).
std::tuple<std::size_t, std::size_t, bool> spanOfSyllablesAndSigns(const std::vector<Piece>& pieces, const Run& run) {
    std::size_t first = pieces.size(), last = 0;
    bool signs = true;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (!pieces[k].hasBox || pieces[k].box.midX() < run.left || pieces[k].box.midX() >= run.right)
            continue;
        first = std::min(first, k), last = k;
        const std::vector<char32_t> scalars = unicodeScalars(pieces[k].text);
        signs = signs && !pieces[k].settled && !scalars.empty() && !isHanCharacter(scalars.front()) &&
                !isKanaCharacter(scalars.front());
    }
    return {first, last, signs};
}

} // namespace

LineReading withTheModelsLatin(const LineReading& other, const RecognizedTextLine& model, const Rect& ink) {
    // The characters of `other` as pieces of text with their boxes, and the spaces between them as
    // pieces without; a run put in replaces some.
    std::vector<Piece> pieces;
    std::size_t at = 0;
    for (const RecognizedCharacterBox& c : other.characters) {
        if (c.begin > at)
            pieces.push_back({other.text.substr(at, c.begin - at), {}, false});
        pieces.push_back({other.text.substr(c.begin, c.end - c.begin), c.box});
        at = c.end;
    }
    if (at < other.text.size())
        pieces.push_back({other.text.substr(at), {}, false});
    spreadCollapsedBoxes(pieces);
    auto isAsciiPiece = [&](std::size_t k) {
        return pieces[k].hasBox && !pieces[k].settled && isAsciiGraphic(pieces[k].text);
    };
    // A mark outside ASCII among them ("【" of "6146【0041" for "Bluetooth") is the other model's reading
    // of one of the run's glyphs, as its digits are; a letter of a CJK script is not.
    auto isOtherMark = [&](std::size_t k) {
        const std::vector<char32_t> scalars = unicodeScalars(pieces[k].text);
        return pieces[k].hasBox && !pieces[k].settled && scalars.size() == 1 && scalars[0] >= 0x80 &&
               !isHanCharacter(scalars[0]) && !isKanaCharacter(scalars[0]) && !isHangulCharacter(scalars[0]);
    };
    // A Hangul letter alone, outside a syllable, is the Korean model's misreading of another glyph.
    auto isLoneJamo = [](const Piece& piece) {
        const std::vector<char32_t> scalars = unicodeScalars(piece.text);
        return !scalars.empty() && isHangulCharacter(scalars[0]) && !isHangulSyllable(scalars[0]);
    };

    bool changed = false;
    const double shift = columnShift(pieces, model, ink.height);
    // The runs with the model's spaces in them, then its words alone: a long run that a character of
    // another script read inside it leaves out may hold words to put in, and a word may stand over
    // Hangul and signs alone.
    for (const bool words : {false, true})
        for (const Run& run : sureAsciiRuns(model, shift, words, ink.height)) {
            // The span of `other` read over the run: from the first to the last ASCII character whose
            // middle lies in the run's columns, every character between them ASCII, and no other character
            // in those columns but within a quarter pitch of their ends, or with a box wider than
            // stretchedBoxInInkHeights ink heights (a neighbour whose box the other model drew off its glyph).
            std::size_t first = pieces.size(), last = 0;
            bool ascii = true;
            for (std::size_t k = 0; k < pieces.size(); ++k) {
                if (!pieces[k].hasBox)
                    continue;
                const double middle = pieces[k].box.midX();
                // An ASCII character whose box reaches from inside the run over more than two of its
                // pitches outwards ("8" of "68" for "GB", drawn on over the syllable after it) stands at
                // the end of its box inside the run.
                const Rect& box = pieces[k].box;
                const bool reachesOut = isAsciiPiece(k) && box.width > 2 * run.pitch &&
                                        ((box.minX() >= run.left && box.minX() < run.right - run.pitch / 2) ||
                                         (box.maxX() > run.left + run.pitch / 2 && box.maxX() < run.right));
                if (!reachesOut && (middle < run.left || middle >= run.right))
                    continue;
                if (isAsciiPiece(k))
                    first = std::min(first, k), last = k;
                else if (!isOtherMark(k) && middle >= run.left + run.pitch / 4 && middle < run.right - run.pitch / 4 &&
                         pieces[k].box.width <= stretchedBoxInInkHeights * ink.height)
                    ascii = false;
            }
            // The other model's mark over a glyph of the run right beside the span ("『" for the "F" of "F11")
            // is part of it, as one inside it is.
            auto markOverTheRun = [&](std::size_t k) {
                const double middle = pieces[k].box.midX();
                return isOtherMark(k) && middle >= run.left + run.pitch / 4 && middle < run.right - run.pitch / 4;
            };
            if (first <= last) {
                while (first > 0 && markOverTheRun(first - 1))
                    --first;
                while (last + 1 < pieces.size() && markOverTheRun(last + 1))
                    ++last;
            }
            // A sign at an end of the span that the model read less surely beside the run, in either
            // width, is the other reading's of that sign ("," of "C4," for the model's "，").
            auto readsTheSign = [](const std::string& text, const PlacedCharacter* sign) {
                const std::string ascii = sign ? halfWidthPunctuation(sign->text) : std::string();
                return ascii.size() == 1 && std::ispunct(static_cast<unsigned char>(ascii[0])) != 0 &&
                       halfWidthPunctuation(text) == ascii;
            };
            // A span of that sign alone holds none of the run's own characters (put in before, or not
            // read there at all): it is left as read.
            if (first == last &&
                (readsTheSign(pieces[last].text, run.after) || readsTheSign(pieces[first].text, run.before)))
                continue;
            if (first < last && readsTheSign(pieces[last].text, run.after))
                do
                    --last;
                while (last > first && !pieces[last].hasBox);
            if (first < last && readsTheSign(pieces[first].text, run.before))
                do
                    ++first;
                while (first < last && !pieces[first].hasBox);
            // A span that holds characters a run settled before is left as it is.
            for (std::size_t k = first; k <= last && k < pieces.size(); ++k)
                ascii = ascii && (!pieces[k].hasBox || isAsciiPiece(k) || isOtherMark(k));
            if (words && (first > last || !ascii) && readsAWord(model, run))
                std::tie(first, last, ascii) = spanOfSyllablesAndSigns(pieces, run);
            if (first > last || !ascii)
                continue;
            // The run's characters; `other` tells the word breaks among them. A letter or digit at an end
            // of the run that stands inside the box of a syllable `other` read beside the span is the
            // model's reading of that syllable ("0" for "에" of "4.2.1에서"), unless the span's end reads
            // it too, there, and not the run's character beside it (the "5" of "15분", whose box
            // Tesseract drew on over the syllable; but the second "0" of "18:200" for "18:20에").
            auto overASyllable = [&](std::size_t i, std::size_t inside, std::size_t spanEnd) {
                const PlacedCharacter& c = model.characters[i];
                const double column = c.centre + shift;
                const Piece& end = pieces[spanEnd];
                auto readAtTheEnd = [&](const PlacedCharacter& m) {
                    const double at = m.centre + shift;
                    return m.text == end.text && at >= end.box.minX() && at <= end.box.maxX();
                };
                if (c.text.size() != 1 || std::isalnum(static_cast<unsigned char>(c.text[0])) == 0 ||
                    (readAtTheEnd(c) && !readAtTheEnd(model.characters[inside])))
                    return false;
                // The model places a character a little before its glyph: a digit there is its reading
                // of the syllable ("7" for "개" of "1개"), unless `other` read the same digit over that
                // column (the last "0" of "900원").
                const bool readThereToo = std::any_of(pieces.begin(), pieces.end(), [&](const Piece& p) {
                    return p.hasBox && p.text == c.text && column >= p.box.minX() && column <= p.box.maxX();
                });
                const double lead = isAsciiDigit(c.text) && !readThereToo ? modelLeadInInkHeights * ink.height : 0;
                for (std::size_t k = 0; k < pieces.size(); ++k)
                    if ((k < first || k > last) && pieces[k].hasBox && isHangulSyllable(pieces[k].text) &&
                        pieces[k].box.width <= stretchedBoxInInkHeights * ink.height &&
                        column >= pieces[k].box.minX() - lead && column <= pieces[k].box.maxX())
                        return true;
                return false;
            };
            std::size_t runFirst = run.first, runLast = run.last;
            while (runLast > runFirst && overASyllable(runLast, runLast - 1, last))
                do
                    --runLast;
                while (runLast > runFirst && model.characters[runLast].text == " ");
            while (runFirst < runLast && overASyllable(runFirst, runFirst + 1, first))
                do
                    ++runFirst;
                while (runFirst < runLast && model.characters[runFirst].text == " ");
            std::vector<Piece> latin;
            std::string read;
            for (std::size_t i = runFirst; i <= runLast; ++i) {
                const PlacedCharacter& c = model.characters[i];
                if (c.text == " ")
                    continue;
                latin.push_back({c.text, Rect{c.left + shift, ink.y, c.right - c.left, ink.height}, true, true});
                read += c.text;
            }
            // ASCII characters just past either end of the span, up to repeatReach pitches from the
            // run's end, that hold one of the run's own ends again, unless the model's next character
            // there reads as the first of them: then they may be that one. A full-width mark repeats
            // its ASCII form ("（" before "(3").
            const bool nextReadAlike =
                last + 1 < pieces.size() && run.after && pieces[last + 1].text == run.after->text;
            const bool previousReadAlike = first > 0 && run.before && pieces[first - 1].text == run.before->text;
            auto repeatable = [&](std::size_t k) {
                return pieces[k].hasBox && !pieces[k].settled && isAsciiGraphic(halfWidthPunctuation(pieces[k].text));
            };
            for (std::size_t k = last + 1; !nextReadAlike && k < pieces.size() && repeatable(k) &&
                                           pieces[k].box.minX() < run.right + repeatReach * run.pitch;
                 ++k) {
                std::string repeated;
                for (std::size_t j = last + 1; j <= k; ++j)
                    repeated += halfWidthPunctuation(pieces[j].text);
                if (read.ends_with(repeated)) {
                    last = k;
                    break;
                }
            }
            // Tesseract's CJK models read "%" as two or three characters ("96", "%6", "9%6"): a digit
            // right past a run that ends in it, its box starting within a pitch of the run's end, is
            // part of the sign (no text writes a digit right after "%").
            if (read.ends_with('%') && !nextReadAlike && last + 1 < pieces.size() && repeatable(last + 1) &&
                isAsciiDigit(pieces[last + 1].text) && pieces[last + 1].box.minX() < run.right + run.pitch)
                ++last;
            for (std::size_t k = first; !previousReadAlike && k-- > 0 && repeatable(k) &&
                                        pieces[k].box.maxX() > run.left - repeatReach * run.pitch;) {
                std::string repeated;
                for (std::size_t j = k; j < first; ++j)
                    repeated += halfWidthPunctuation(pieces[j].text);
                if (read.starts_with(repeated)) {
                    first = k;
                    break;
                }
            }
            // Each break of `other` inside the span goes after as many of the run's characters as it
            // follows of the span's, when both hold as many; else between the run's two characters around
            // its column, taken halfway between the characters on either side of it.
            std::size_t spanCharacters = 0;
            for (std::size_t k = first; k <= last; ++k)
                spanCharacters += pieces[k].hasBox ? 1 : 0;
            const bool alike = spanCharacters == latin.size();
            std::vector<std::pair<std::size_t, std::string>> breaks;
            std::size_t before = 0; // the span's characters before piece k
            for (std::size_t k = first; k < last; before += pieces[k].hasBox ? 1 : 0, ++k) {
                // A break beside a lone Hangul letter is the Korean model's among glyphs it misread ("64ㅁ ㅇ0"
                // for "support"): it tells nothing of the run's words.
                if (k == first || pieces[k].hasBox || !pieces[k - 1].hasBox || !pieces[k + 1].hasBox ||
                    isLoneJamo(pieces[k - 1]) || isLoneJamo(pieces[k + 1]))
                    continue;
                const double column = (pieces[k - 1].box.maxX() + pieces[k + 1].box.minX()) / 2;
                std::size_t i = 1;
                while (i < latin.size() && latin[i].box.midX() < column)
                    ++i;
                // Counted alike, the characters beside the break read alike on one side at least: the
                // same many characters may read others (a misread "Wi-Fi:" of one character fewer).
                if (alike && (halfWidthPunctuation(pieces[k - 1].text) == latin[before - 1].text ||
                              halfWidthPunctuation(pieces[k + 1].text) == latin[before].text))
                    i = before;
                if (i > 0 && i < latin.size())
                    breaks.emplace_back(i, pieces[k].text);
            }
            for (auto b = breaks.rbegin(); b != breaks.rend(); ++b)
                latin.insert(latin.begin() + static_cast<std::ptrdiff_t>(b->first), Piece{b->second, {}, false});
            // Korean sets its words apart from a Latin word after them ("주문 FD-20261218-0042"); the Korean
            // model may leave the space out between a syllable and the Latin word it misreads. The model's
            // space before a run that starts with a letter or digit goes in where `other` has none before
            // the span, when the model read a character outside ASCII before it (its reading of the
            // syllable: "是 FD") or no syllable of `other` stands in it: a space over a syllable the model
            // left unread ("12 Firefox" for "12의Firefox") tells nothing. A bracket is set close
            // ("예약(QX7-4821)").
            auto readsAWordSpaceBefore = [&]() {
                if (run.first < 2 || model.characters[run.first - 1].text != " ")
                    return false;
                const PlacedCharacter& space = model.characters[run.first - 1];
                const std::string& opening = model.characters[run.first].text;
                if (opening.size() != 1 || std::isalnum(static_cast<unsigned char>(opening[0])) == 0)
                    return false;
                const std::vector<char32_t> before = unicodeScalars(model.characters[run.first - 2].text);
                if (before.size() == 1 && before[0] >= 0x80)
                    return true;
                return std::none_of(pieces.begin(), pieces.end(), [&](const Piece& piece) {
                    const double middle = piece.box.midX();
                    return piece.hasBox && isHangulSyllable(piece.text) && middle >= space.left + shift &&
                           middle <= space.right + shift;
                });
            };
            if (first > 0 && pieces[first - 1].hasBox && isHangulSyllable(pieces[first - 1].text) &&
                readsAWordSpaceBefore())
                latin.insert(latin.begin(), Piece{" ", {}, false});
            std::string replaced, after;
            for (std::size_t k = first; k <= last; ++k)
                replaced += pieces[k].text;
            for (const Piece& piece : latin)
                after += piece.text;
            if (replaced == after) {
                for (std::size_t k = first; k <= last; ++k)
                    pieces[k].settled = true;
                continue;
            }
            pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(first),
                         pieces.begin() + static_cast<std::ptrdiff_t>(last) + 1);
            pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(first), latin.begin(), latin.end());
            changed = true;
        }
    // A letter or digit the model read surely alone among characters of other scripts ("C槽", "U盘"),
    // where the other reading has one sign and nothing else between the model's neighbours (the other
    // models take a lone capital for a bracket, and may put its box anywhere near), or nothing at all;
    // and so a CJK bracket the model read surely ("「" read by the other as "[").
    for (std::size_t i = 0; i < model.characters.size(); ++i) {
        const PlacedCharacter& c = model.characters[i];
        const bool letterOrDigit = c.text.size() == 1 && std::isalnum(static_cast<unsigned char>(c.text[0])) != 0;
        if ((!letterOrDigit && !isCjkBracket(c.text)) || c.confidence < sureLatin)
            continue;
        // The other reading's pieces between those of the model's nearest characters on either side:
        // the piece that reads the same as such a character nearest its column, within an ink height,
        // or the line's end where there is none. Nothing where a neighbour is ASCII (the letter is not
        // alone) or the other reading has no piece for it.
        auto neighbour = [&](int step) -> std::optional<std::ptrdiff_t> {
            for (auto k = static_cast<std::ptrdiff_t>(i) + step; k >= 0 && k < std::ssize(model.characters);
                 k += step) {
                const PlacedCharacter& n = model.characters[k];
                if (n.text == " ")
                    continue;
                if (isAsciiGraphic(n.text))
                    return std::nullopt;
                auto distance = [&](std::size_t j) { return std::abs(pieces[j].box.midX() - n.centre - shift); };
                std::optional<std::ptrdiff_t> found;
                for (std::size_t j = 0; j < pieces.size(); ++j)
                    if (pieces[j].hasBox && pieces[j].text == n.text && distance(j) <= ink.height &&
                        (!found || distance(j) < distance(static_cast<std::size_t>(*found))))
                        found = static_cast<std::ptrdiff_t>(j);
                return found;
            }
            return step < 0 ? -1 : std::ssize(pieces);
        };
        const std::optional<std::ptrdiff_t> before = neighbour(-1), after = neighbour(1);
        if (!before || !after)
            continue;
        std::vector<std::size_t> between;
        for (std::ptrdiff_t k = *before + 1; k < *after; ++k)
            if (pieces[static_cast<std::size_t>(k)].hasBox)
                between.push_back(static_cast<std::size_t>(k));
        if (between.empty() && *before >= 0 && *after < std::ssize(pieces)) {
            // Nothing read between two characters both read ("最低度" for "最低6度"): the character goes in
            // there, for the blank between them.
            pieces.erase(pieces.begin() + *before + 1, pieces.begin() + *after);
            pieces.insert(pieces.begin() + *before + 1,
                          Piece{c.text, Rect{c.left + shift, ink.y, c.right - c.left, ink.height}, true, true});
            changed = true;
            continue;
        }
        if (between.size() != 1 || pieces[between[0]].settled)
            continue;
        const std::vector<char32_t> read = unicodeScalars(pieces[between[0]].text);
        const bool sign = read.size() == 1 && (read[0] < 0x80 ? std::ispunct(static_cast<int>(read[0])) != 0
                                                              : !isHanCharacter(read[0]) && !isKanaCharacter(read[0]) &&
                                                                    !isHangulCharacter(read[0]));
        if (!sign)
            continue;
        pieces[between[0]].text = c.text;
        pieces[between[0]].settled = true;
        changed = true;
    }
    // The wave dash of a range between two digits that the model read fairly surely ("9:00～17:00"),
    // where the other reading has a kana or a sign between the digits over its column ("9:00て17:00",
    // "1へ5"), or nothing ("15").
    for (std::size_t i = 1; i + 1 < model.characters.size(); ++i) {
        const PlacedCharacter& c = model.characters[i];
        if (c.text != "～" || c.confidence < fairlySureWaveDash || !isAsciiDigit(model.characters[i - 1].text) ||
            !isAsciiDigit(model.characters[i + 1].text))
            continue;
        const double column = c.centre + shift;
        auto near = [&](std::size_t j) { return std::abs(pieces[j].box.midX() - column) <= ink.height / 2; };
        for (std::size_t j = 0; j + 1 < pieces.size(); ++j) {
            if (!pieces[j].hasBox || !pieces[j + 1].hasBox || !isAsciiDigit(pieces[j].text))
                continue;
            if (isAsciiDigit(pieces[j + 1].text) && pieces[j].box.midX() < column &&
                column < pieces[j + 1].box.midX()) {
                pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(j) + 1,
                              Piece{c.text, Rect{c.left + shift, ink.y, c.right - c.left, ink.height}, true, true});
                changed = true;
                break;
            }
            const std::vector<char32_t> read = unicodeScalars(pieces[j + 1].text);
            const bool kanaOrSign =
                read.size() == 1 &&
                (isKanaCharacter(read[0]) || (read[0] < 0x80 && std::ispunct(static_cast<int>(read[0])) != 0));
            if (kanaOrSign && !pieces[j + 1].settled && near(j + 1) && j + 2 < pieces.size() &&
                isAsciiDigit(pieces[j + 2].text)) {
                pieces[j + 1].text = c.text;
                pieces[j + 1].settled = true;
                changed = true;
                break;
            }
        }
    }
    if (!changed)
        return other;
    LineReading reading;
    // What went in is the model's sure reading: the other model's doubt over its own misreading of those
    // glyphs ("www.kestrelrail.com" garbled) no longer counts against the line, only its doubt over its
    // own script's letters.
    reading.confidence = std::max(other.confidence, other.cjkLetterConfidence);
    reading.cjkLetterConfidence = other.cjkLetterConfidence;
    for (const Piece& piece : pieces) {
        const std::size_t begin = reading.text.size();
        reading.text += piece.text;
        if (piece.hasBox)
            reading.characters.push_back({begin, reading.text.size(), piece.box});
    }
    return reading;
}

} // namespace norvale
