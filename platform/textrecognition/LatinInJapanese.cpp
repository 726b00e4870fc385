// The model's runs of ASCII characters matched by position to the other reading's characters.
#include "platform/textrecognition/LatinInJapanese.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace norvale {
namespace {

// Each character of a run is read at least this surely.
constexpr float sureLatin = 0.9f;
constexpr std::size_t shortestRun = 2;

bool isAsciiGraphic(const std::string& text) {
    return text.size() == 1 && std::isgraph(static_cast<unsigned char>(text[0])) != 0;
}

struct Run {
    std::size_t first = 0, last = 0; // indices in the model's characters, both ends ASCII graphic
    double left = 0, right = 0;      // the columns it covers
};

std::vector<Run> sureAsciiRuns(const RecognizedTextLine& model) {
    std::vector<Run> runs;
    const std::vector<PlacedCharacter>& characters = model.characters;
    for (std::size_t i = 0; i < characters.size();) {
        if (!isAsciiGraphic(characters[i].text)) {
            ++i;
            continue;
        }
        Run run{i, i, 0, 0};
        bool sure = characters[i].confidence >= sureLatin;
        std::size_t graphic = 1, j = i + 1;
        for (; j < characters.size(); ++j) {
            if (characters[j].text == " ")
                continue;
            if (!isAsciiGraphic(characters[j].text))
                break;
            run.last = j, ++graphic;
            sure = sure && characters[j].confidence >= sureLatin;
        }
        // The run reaches half its characters' pitch past its first and last centres: the model's own
        // extents reach halfway to a neighbour it may have read as one character for several.
        if (sure && graphic >= shortestRun) {
            const double pitch = (characters[run.last].centre - characters[run.first].centre) / double(graphic - 1);
            run.left = characters[run.first].centre - pitch / 2;
            run.right = characters[run.last].centre + pitch / 2;
            runs.push_back(run);
        }
        i = j;
    }
    return runs;
}

} // namespace

LineReading withTheModelsLatin(const LineReading& japanese, const RecognizedTextLine& model, const Rect& ink) {
    // The characters of `japanese` as pieces of text with their boxes; a run put in replaces some.
    struct Piece {
        std::string text;
        Rect box;
        bool hasBox = true;
    };
    std::vector<Piece> pieces;
    std::size_t at = 0;
    for (const RecognizedCharacterBox& c : japanese.characters) {
        if (c.begin > at)
            pieces.push_back({japanese.text.substr(at, c.begin - at), {}, false});
        pieces.push_back({japanese.text.substr(c.begin, c.end - c.begin), c.box});
        at = c.end;
    }
    if (at < japanese.text.size())
        pieces.push_back({japanese.text.substr(at), {}, false});

    bool changed = false;
    for (const Run& run : sureAsciiRuns(model)) {
        std::size_t first = pieces.size(), last = 0;
        bool ascii = true;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            const Piece& piece = pieces[k];
            if (!piece.hasBox || piece.box.midX() < run.left || piece.box.midX() >= run.right)
                continue;
            first = std::min(first, k), last = k;
            ascii = ascii && isAsciiGraphic(piece.text);
        }
        if (first > last || !ascii)
            continue;
        std::vector<Piece> latin;
        for (std::size_t i = run.first; i <= run.last; ++i) {
            const PlacedCharacter& c = model.characters[i];
            if (c.text == " ")
                latin.push_back({" ", {}, false});
            else
                latin.push_back({c.text, Rect{c.left, ink.y, c.right - c.left, ink.height}});
        }
        std::string before, after;
        for (std::size_t k = first; k <= last; ++k)
            before += pieces[k].text;
        for (const Piece& piece : latin)
            after += piece.text;
        if (before == after)
            continue;
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(first),
                     pieces.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(first), latin.begin(), latin.end());
        changed = true;
    }
    if (!changed)
        return japanese;
    LineReading reading;
    reading.confidence = japanese.confidence;
    for (const Piece& piece : pieces) {
        const std::size_t begin = reading.text.size();
        reading.text += piece.text;
        if (piece.hasBox)
            reading.characters.push_back({begin, reading.text.size(), piece.box});
    }
    return reading;
}

} // namespace norvale
