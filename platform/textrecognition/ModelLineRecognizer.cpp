// Reading a line with PP-OCR and handing it to Tesseract when its script calls for it.
#include "platform/textrecognition/ModelLineRecognizer.h"

#include "platform/textlines/LineScriptRoute.h"
#include "platform/textlines/ThreadTextLineModels.h"

#include <algorithm>

namespace norvale {
namespace {

// The rows of a dark-on-light line image that hold ink: the character boxes' vertical extent.
std::pair<int, int> inkRows(const PixelImage& line) {
    int top = line.height, bottom = -1;
    for (int y = 0; y < line.height; ++y) {
        const std::uint8_t* row = line.row(y);
        for (int x = 0; x < line.width; ++x) {
            const std::uint8_t value = line.format == PixelImage::Format::grey8 ? row[x] : row[4 * x + 1];
            if (value < 128) {
                top = std::min(top, y);
                bottom = y;
                break;
            }
        }
    }
    return bottom < top ? std::pair{0, line.height} : std::pair{top, bottom + 1};
}

LineReading readingOf(const RecognizedTextLine& read, const PixelImage& line) {
    LineReading reading;
    reading.text = read.text;
    reading.confidence = read.confidence;
    const auto [top, bottom] = inkRows(line);
    std::size_t offset = 0;
    for (const PlacedCharacter& character : read.characters) {
        const std::size_t begin = offset;
        offset += character.text.size();
        if (character.text == " " || !(character.right > character.left))
            continue;
        reading.characters.push_back(
            {begin, offset, Rect{character.left, double(top), character.right - character.left, double(bottom - top)}});
    }
    return reading;
}

} // namespace

LineReading ModelLineRecognizer::readLine(const PixelImage& line, const std::string& preferredModels) {
    TextLineRecognizer* model = threadTextLineRecognizer();
    if (model == nullptr || !line.isValid())
        return tesseract_.readLine(line, preferredModels);
    RecognizedTextLine read;
    try {
        read = model->recognize(line, {0, 0, double(line.width), double(line.height)});
    } catch (const TextModelError&) {
        return tesseract_.readLine(line, preferredModels);
    }
    LineScriptRoute route = routeForReading(read);
    if (route.keepsReading)
        return readingOf(read, line);
    if (route.tesseractModels.empty())
        return tesseract_.readLine(line, preferredModels);
    return TesseractLineRecognizer::readWith(line, route.tesseractModels, route.tesseractModels == preferredModels);
}

} // namespace norvale
