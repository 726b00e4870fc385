// The per-thread recogniser and the observation helpers.
#include "platform/textrecognition/TextRecognitionEngine.h"

#include "platform/textrecognition/TesseractTextRecognitionEngine.h"

#include <memory>

namespace norvale {

// Both ends must match exactly: with boxes for bytes 0–1 and 1–4, asking for 1–2 gives nullopt.
std::optional<Rect> RecognizedObservation::boxOfCharacter(std::size_t begin, std::size_t end) const {
    for (const RecognizedCharacterBox& character : characterBoxes) {
        if (character.begin == begin && character.end == end)
            return character.box;
        // Relies on characterBoxes being in text order; out of order, this would stop before a
        // later match.
        if (character.begin > begin)
            break;
    }
    return std::nullopt;
}

TextRecognitionEngine& threadTextRecognitionEngine() {
    // The thread_local pointer owns the engine, so a reference kept past the thread's exit
    // dangles.
    thread_local std::unique_ptr<TextRecognitionEngine> engine = std::make_unique<TesseractTextRecognitionEngine>();
    return *engine;
}

} // namespace norvale
