// The PP-OCR line recogniser: reads the text of one line box, with the place of every character.
#pragma once

#include "common/Geometry.h"
#include "common/PixelImage.h"
#include "platform/textlines/CtcDecoding.h"
#include "platform/textlines/TextModelFiles.h"
#include "platform/textlines/WordSpacing.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cv {
class Mat;
}

namespace norvale {

class ModelNetwork;

struct RecognizedTextLine {
    std::string text;     // word spaces restored; none between CJK characters
    float confidence = 0; // mean of the characters' confidences, 0...1; 0 for no text
    // The share of the line's inked columns that lie between its first and last character, 0...1: low
    // when the model dropped the characters at one end or both (scripts it does not know).
    float inkCoverage = 0;
    // The length of the line's ink (first to last inked column) in ink heights: how much text the
    // line holds, whatever was read of it.
    float inkLengthInHeights = 0;
    // The stretches of ink between the characters where none was read, left and right in image
    // pixels, and the longest of them in ink heights: characters that the model dropped inside the line.
    std::vector<std::pair<double, double>> unreadInk;
    float unreadInkInHeights = 0;
    // The longest stretch of ink as high as the text before the first character read or after the
    // last, in ink heights: a sign at an end of the line that the model does not know ("€").
    float unreadEndInHeights = 0;
    // Every character of `text` in order (spaces included), left and right in image pixels.
    std::vector<PlacedCharacter> characters;
    // Where a window's buttons begin, after the text of a title bar, in image pixels: the line was read
    // with the columns from there on blanked out (see withColumnsBlanked). Negative when there are none;
    // with no text read, the line is the buttons alone.
    double buttonsFrom = -1;
};

// `image` with the columns from `from` (image pixels) to `to` painted white.
PixelImage withColumnsBlanked(const PixelImage& image, double from, double to);

// The characters of a line read in pieces: each piece's own between the seams around it (line columns;
// one seam more than pieces), a character that two pieces read astride a seam taken once (a mark
// read full-width by one and in ASCII by the other too).
std::vector<PlacedCharacter> joinedPieces(std::vector<std::vector<PlacedCharacter>> pieces,
                                          const std::vector<double>& seams);

class TextLineRecognizer;

// Reads the pieces of one line side by side: calls read(k, recogniser) once for each k below
// inputWidths.size(), each on a recogniser that nobody else uses meanwhile (ideally one already set
// up for inputWidths[k]), and returns when all have returned.
using LinePieceReaders = std::function<void(const std::vector<int>& inputWidths,
                                            const std::function<void(std::size_t, TextLineRecognizer&)>& read)>;

// Not thread-safe (the network keeps per-run buffers): one recogniser per thread. Several may share
// one character set.
class TextLineRecognizer {
public:
    // Loads the model. Throws TextModelError, also when the character set
    // does not match the model's classes (found on the first line read).
    TextLineRecognizer(const std::filesystem::path& modelFile, std::shared_ptr<const CtcCharacterSet> characters);
    ~TextLineRecognizer();
    TextLineRecognizer(const TextLineRecognizer&) = delete;
    TextLineRecognizer& operator=(const TextLineRecognizer&) = delete;

    // Reads the line inside `box` (image pixels, origin top-left; clamped to the image). An empty
    // box gives an empty line. Throws TextModelError when the model fails.
    RecognizedTextLine recognize(const PixelImage& image, const Rect& box);
    // The same, the line cut into about `pieces` pieces (none shorter than shortestSharedPiece
    // columns) that `readers` read at once. The reading differs a little from the whole line's at
    // the cuts' characters.
    RecognizedTextLine recognize(const PixelImage& image, const Rect& box, std::size_t pieces,
                                 const LinePieceReaders& readers);

    // The width of the network input that a line box of this size is read at (for a line read in
    // pieces, the widest its first piece can be).
    static int inputWidthFor(const Rect& box);
    // The input width of the last line read (0 before the first): the network is set up for that
    // shape, and another width costs setting it up again (about a fifth of a line's reading with all
    // workers busy, most of it fresh memory for the new buffers).
    int preparedWidth() const { return preparedWidth_; }

    // The network's input height; every line is scaled to it keeping its aspect.
    static constexpr int inputHeight = 48;
    // Narrower inputs are padded to this width: half the width the model was trained on, which reads
    // short labels as well at half the cost.
    static constexpr int minimumInputWidth = 160;
    // Lines wider than this are read in pieces cut at gaps (see recognize). A recogniser's buffers
    // grow with its input: about 14 MiB at this width, twice as much at twice the width, in each of
    // the recognisers the process keeps.
    static constexpr int longestPieceWidth = 512;
    // Lines read side by side are cut no shorter: shorter pieces cost more in their overlaps and
    // padding than they save.
    static constexpr int shortestSharedPiece = 256;
    // How far a piece reaches into each neighbour: about a CJK character.
    static constexpr int pieceOverlap = 48;
    // Wider lines are squeezed to this width.
    static constexpr int maximumInputWidth = 4096;
    // See withRestoredWordSpaces.
    double wordGapFactor = 0.3;

private:
    // Reads one piece of a line scaled to the input height (8-bit BGR): its characters, placed in
    // the piece's columns.
    std::vector<PlacedCharacter> readPiece(const cv::Mat& scaled);
    // Reads the line in pieces cut between `shortestPiece` and `longestPiece` columns.
    RecognizedTextLine read(const PixelImage& image, const Rect& box, int shortestPiece, int longestPiece,
                            const LinePieceReaders* readers);

    std::unique_ptr<ModelNetwork> network_;
    std::shared_ptr<const CtcCharacterSet> characters_;
    int preparedWidth_ = 0;
};

} // namespace norvale
