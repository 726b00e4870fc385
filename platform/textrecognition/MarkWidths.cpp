/*
 * Corrects the width of marks and the spaces beside them in a recognised line. Most passes share
 * one course: copy the text into a MarkRewrite, decide from the characters as read, note the
 * changes beside them, and apply them all at the end, so a decision does not see the changes made
 * earlier in the same pass. The Chinese pass looks for brackets that are already full-width, so it
 * finds more marks inside brackets when the bracket pass has run before it.
 */
#include "platform/textrecognition/MarkWidths.h"

#include "common/text/HanCharacters.h"
#include "common/text/TextUtilities.h"
#include "platform/textlines/LatinPunctuation.h"
#include "platform/textlines/LineScriptRoute.h"
#include "platform/textrecognition/LineReadingRewrite.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace norvale {
namespace {

// A line's characters and what each becomes: itself, another mark, or nothing (a space dropped).
class MarkRewrite {
public:
    explicit MarkRewrite(const std::string& text) : scalars_(unicodeScalars(text)) {
        // One slot for each character, at first the character itself; an emptied slot is a dropped
        // space. Positions stay the same throughout a pass, whatever is dropped.
        written_.assign(scalars_.begin(), scalars_.end());
    }

    const std::vector<char32_t>& scalars() const { return scalars_; }

    // The nearest character that is not a space from `at` on in the direction of `step`; 0 where
    // there is none.
    char32_t neighbour(std::size_t at, int step) const {
        // The index is signed, so that a walk to the left ends at -1 instead of wrapping round.
        for (auto i = static_cast<std::ptrdiff_t>(at) + step; i >= 0 && i < std::ssize(scalars_); i += step)
            if (scalars_[i] != U' ')
                return scalars_[i];
        return 0;
    }

    // The character right beside `at` in the direction of `step`, a space too; 0 where there is none.
    char32_t beside(std::size_t at, int step) const {
        const auto i = static_cast<std::ptrdiff_t>(at) + step;
        return i >= 0 && i < std::ssize(scalars_) ? scalars_[i] : 0;
    }

    void write(std::size_t at, char32_t c) { written_[at] = c; }
    // Drops the spaces right before `at`.
    void dropSpacesBefore(std::size_t at) {
        for (auto i = static_cast<std::ptrdiff_t>(at) - 1; i >= 0 && scalars_[i] == U' '; --i)
            written_[i].reset();
    }

    // Writes `at` as `c` and drops the spaces on both sides of it.
    void writeWithoutSpaces(std::size_t at, char32_t c) {
        written_[at] = c;
        for (int step : {-1, 1})
            for (auto i = static_cast<std::ptrdiff_t>(at) + step;
                 i >= 0 && i < std::ssize(scalars_) && scalars_[i] == U' '; i += step)
                written_[i].reset();
    }

    void applyTo(LineReading& reading) const {
        // An empty slot equals no character, so a dropped space alone counts as a change.
        if (std::equal(written_.begin(), written_.end(), scalars_.begin()))
            return;
        rewriteScalars(reading, [&](std::string& out, char32_t, std::size_t i) {
            if (i < written_.size() && written_[i])
                appendUTF8(out, *written_[i]);
        });
    }

private:
    std::vector<char32_t> scalars_;
    std::vector<std::optional<char32_t>> written_;
};

bool isHanOrKana(char32_t c) {
    return isHanCharacter(c) || isKanaCharacter(c);
}

// ASCII digits alone: a full-width "５" is no digit to the passes here.
bool isDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

// Katakana and the long vowel mark "ー" (U+30FC) lie outside this range, which is why "タンブラー 500ml"
// keeps its space.
bool isHiragana(char32_t c) {
    return c >= 0x3041 && c <= 0x309F;
}

// Whether `at` stands between a full-width opening bracket and its closing one.
bool insideFullWidthBrackets(const std::vector<char32_t>& scalars, std::size_t at) {
    // Walking outwards, the first full-width bracket met decides. In "（A）B,C" the comma meets "）"
    // first on its left and so stands outside. Half-width brackets are passed over.
    auto bracketOnThe = [&](int step, char32_t bracket, char32_t other) {
        for (auto i = static_cast<std::ptrdiff_t>(at) + step; i >= 0 && i < std::ssize(scalars); i += step) {
            if (scalars[i] == bracket)
                return true;
            if (scalars[i] == other)
                return false;
        }
        return false;
    };
    return bracketOnThe(-1, U'（', U'）') && bracketOnThe(1, U'）', U'（');
}

// Whether the mark at `at` comes (spaces aside) right after a Latin word that is set close after a Han
// character or kana ("访客Wi-Fi：HomeNet"), and starts no address or path ("访问https://", "打开C:\").
bool endsALatinWordSetInCjkText(const std::vector<char32_t>& scalars, std::size_t at) {
    if (at + 1 < scalars.size() && (scalars[at + 1] == U'/' || scalars[at + 1] == U'\\'))
        return false;
    auto i = static_cast<std::ptrdiff_t>(at) - 1;
    while (i >= 0 && scalars[i] == U' ')
        --i;
    bool letters = false;
    // In "访客Wi-Fi:" the walk goes back from the colon over "Wi-Fi" and stops at "客", so the word
    // counts. In "访客 Wi-Fi:" it stops at the space, and in "第8:" it meets no letter. The check
    // against 0x80 comes first because std::isalpha is undefined for values beyond a byte.
    for (; i >= 0 && scalars[i] != U' ' && !isHanOrKana(scalars[i]); --i)
        letters = letters || (scalars[i] < 0x80 && std::isalpha(static_cast<int>(scalars[i])) != 0);
    return letters && i >= 0 && isHanOrKana(scalars[i]);
}

} // namespace

void writeBracketPairsInTheirTextsWidth(LineReading& reading) {
    MarkRewrite marks(reading.text);
    const std::vector<char32_t>& scalars = marks.scalars();
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        // A stack pairs each closing bracket with the latest one still open, whichever width
        // either was read in. Brackets left on the stack, or closing ones that find it empty, are
        // not written at all.
        if (scalars[i] == U'(' || scalars[i] == U'（') {
            open.push_back(i);
            continue;
        }
        if ((scalars[i] != U')' && scalars[i] != U'）') || open.empty())
            continue;
        const std::size_t first = open.back();
        open.pop_back();
        // In "3個(42 MB)" the "個" right outside makes both full-width. In "カート (3)" a space stands
        // outside and a digit inside, so both become half-width and the space stays.
        if (isHanOrKana(marks.neighbour(first, 1)) || isHanOrKana(marks.neighbour(i, -1)) ||
            isHanOrKana(marks.beside(first, -1)) || isHanOrKana(marks.beside(i, 1))) {
            marks.writeWithoutSpaces(first, U'（');
            marks.writeWithoutSpaces(i, U'）');
        } else {
            marks.write(first, U'(');
            marks.write(i, U')');
        }
    }
    marks.applyTo(reading);
}

void writeChineseMarksFullWidth(LineReading& reading) {
    MarkRewrite marks(reading.text);
    const std::vector<char32_t>& scalars = marks.scalars();
    // A line with kana is left to the Japanese pass, which changes fewer marks.
    if (std::none_of(scalars.begin(), scalars.end(), isHanCharacter) ||
        std::any_of(scalars.begin(), scalars.end(),
                    [](char32_t c) { return isKanaCharacter(c) || isHangulCharacter(c); }))
        return;
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        // A degree follows a number; after anything else (a Han character, "%") the small circle is a
        // full stop.
        if (scalars[i] == U'°' && !isDigit(marks.neighbour(i, -1))) {
            marks.writeWithoutSpaces(i, U'。');
            continue;
        }
        // Characters from 0x80 up must be gone before the cast to char below. In "10:30,在" the
        // colon stands between digits and is skipped, while the comma has a digit on one side
        // alone and goes on to become "，".
        if (scalars[i] >= 0x80 || scalars[i] == U'(' || scalars[i] == U')' ||
            (isDigit(marks.beside(i, -1)) && isDigit(marks.beside(i, 1))))
            continue;
        const char32_t wide = unicodeScalars(fullWidthPunctuationOf(std::string(1, char(scalars[i])))).front();
        // A character that comes back unchanged has no other form to be written in.
        if (wide == scalars[i])
            continue;
        if (isHanCharacter(marks.beside(i, -1)) || isHanCharacter(marks.neighbour(i, 1)) ||
            insideFullWidthBrackets(scalars, i) || endsALatinWordSetInCjkText(scalars, i))
            marks.writeWithoutSpaces(i, wide);
    }
    marks.applyTo(reading);
}

void writeJapaneseMarksAfterLatinWordsFullWidth(LineReading& reading) {
    MarkRewrite marks(reading.text);
    const std::vector<char32_t>& scalars = marks.scalars();
    if (std::none_of(scalars.begin(), scalars.end(), isKanaCharacter) ||
        std::any_of(scalars.begin(), scalars.end(), isHangulCharacter))
        return;
    // "ゲスト用Wi-Fi:HomeNet" gets its full-width colon because the word before it is set close after
    // "用".
    for (std::size_t i = 0; i < scalars.size(); ++i)
        if ((scalars[i] == U':' || scalars[i] == U';' || scalars[i] == U'?' || scalars[i] == U'!') &&
            !(isDigit(marks.beside(i, -1)) && isDigit(marks.beside(i, 1))) && endsALatinWordSetInCjkText(scalars, i))
            marks.writeWithoutSpaces(i,
                                     unicodeScalars(fullWidthPunctuationOf(std::string(1, char(scalars[i])))).front());
    marks.applyTo(reading);
}

void closeEllipsesUpToCjkText(LineReading& reading) {
    if (reading.text.find("…") == std::string::npos)
        return;
    MarkRewrite marks(reading.text);
    const std::vector<char32_t>& scalars = marks.scalars();
    // In "输入消息 ……" the first ellipsis drops the space; the second has an ellipsis before it, not a
    // space, and is passed by.
    for (std::size_t i = 1; i < scalars.size(); ++i)
        if (scalars[i] == U'…' && scalars[i - 1] == U' ' && isHanOrKana(marks.neighbour(i, -1)))
            marks.dropSpacesBefore(i);
    marks.applyTo(reading);
}

void closeNumbersUpToJapaneseText(LineReading& reading) {
    MarkRewrite marks(reading.text);
    const std::vector<char32_t>& scalars = marks.scalars();
    if (std::none_of(scalars.begin(), scalars.end(), isKanaCharacter))
        return;
    auto isNumberSign = [](char32_t c) { return isDigit(c) || c == U',' || c == U'.' || c == U'%'; };
    for (std::size_t i = 1; i < scalars.size(); ++i) {
        // A hiragana character, spaces and a number not followed by a group of digits.
        if (scalars[i] == U' ' && isHiragana(scalars[i - 1])) {
            std::size_t number = i;
            while (number < scalars.size() && scalars[number] == U' ')
                ++number;
            std::size_t end = number;
            while (end < scalars.size() && isNumberSign(scalars[end]))
                ++end;
            // In "または 0800 123 456 まで" the number after "は" ends at a space with "1" behind it, so
            // it is the first of several groups and keeps its distance.
            const bool inGroups = end + 1 < scalars.size() && scalars[end] == U' ' && isDigit(scalars[end + 1]);
            if (number < scalars.size() && isDigit(scalars[number]) && !inGroups)
                marks.dropSpacesBefore(number);
            continue;
        }
        // Handles a run of spaces once, at its first space, and only when a kana or Han character
        // follows the run.
        if (scalars[i] != U' ' || scalars[i - 1] == U' ' || !isHanOrKana(marks.neighbour(i, 1)))
            continue;
        // The number before the space, and whether a group of digits and a space come before it.
        std::size_t start = i;
        while (start > 0 && isNumberSign(scalars[start - 1]))
            --start;
        // The signs before the space must begin with a digit: "5,000" does, a lone full stop does
        // not.
        if (start == i || !isDigit(scalars[start]))
            continue;
        // For "456" in "0800 123 456 まで" the space and the "3" before it mark a further group, so
        // the space before "まで" stays.
        const bool inGroups = start >= 2 && scalars[start - 1] == U' ' && isDigit(scalars[start - 2]);
        if (!inGroups) {
            std::size_t next = i;
            // Needs no bound, since a kana or Han character was found beyond these spaces above.
            while (scalars[next] == U' ')
                ++next;
            marks.dropSpacesBefore(next);
        }
    }
    marks.applyTo(reading);
}

void writeThreeDotsReadAsADotAndAnEllipsis(LineReading& reading) {
    if (reading.text.find(".\u2026") == std::string::npos)
        return;
    // Works without MarkRewrite, whose slots hold one character each, because an ellipsis becomes
    // two here.
    const std::vector<char32_t> scalars = unicodeScalars(reading.text);
    std::vector<bool> dots(scalars.size(), false);
    // In "네.…" the full stop stays and the ellipsis becomes "..", three dots in all. In "好.…" the
    // Han character two places back leaves both as read.
    for (std::size_t i = 1; i < scalars.size(); ++i)
        dots[i] = scalars[i] == U'\u2026' && scalars[i - 1] == U'.' && !(i >= 2 && isHanOrKana(scalars[i - 2]));
    rewriteScalars(reading, [&](std::string& out, char32_t c, std::size_t i) {
        if (i < dots.size() && dots[i])
            out += "..";
        else
            appendUTF8(out, c);
    });
}

} // namespace norvale
