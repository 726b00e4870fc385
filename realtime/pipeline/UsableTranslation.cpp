// The usable-translation test.
#include "realtime/pipeline/UsableTranslation.h"

#include "common/text/HanCharacters.h"
#include "common/text/TextUtilities.h"

namespace norvale {

// Rejects text without Chinese characters and text that merely echoes its source, even in another
// Unicode normalization form.
bool hasUsableTranslation(const TranslationBlock& block) {
    return containsHanCharacter(block.translatedText) && !canonicallyEquivalent(block.translatedText, block.sourceText);
}

} // namespace norvale
