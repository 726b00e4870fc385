// Matching blocks to paragraphs by text, kind and nearness.
#include "realtime/pipeline/StableBlocks.h"

#include "common/text/TextUtilities.h"

#include <cmath>
#include <map>
#include <string>
#include <utility>

namespace norvale {

// Assigns blocks to paragraphs greedily: paragraph indices are first grouped by kind and composed
// text, then each block in turn takes the nearest index left in its group. Block order therefore
// matters, since an earlier block can take the paragraph a later one is closer to.
std::vector<TranslationBlock> matchStableBlocks(const std::vector<TranslationBlock>& blocks,
                                                const std::vector<OCRParagraph>& paragraphs) {
    std::vector<TranslationBlock> matched;
    if (blocks.empty() || paragraphs.empty())
        return matched;
    // Free paragraph indices by (kind, composed text), in paragraph order; a taken index is erased.
    using Key = std::pair<TranslationBlockKind, std::string>;
    std::map<Key, std::vector<std::size_t>> available;
    for (std::size_t index = 0; index < paragraphs.size(); ++index)
        available[{paragraphs[index].kind, canonicallyComposed(paragraphs[index].text)}].push_back(index);

    for (const TranslationBlock& block : blocks) {
        auto found = available.find({block.kind, canonicallyComposed(block.sourceText)});
        if (found == available.end() || found->second.empty())
            continue;
        // A reference, so the erase below shrinks the list in the map and later blocks see the
        // index as taken.
        std::vector<std::size_t>& candidates = found->second;
        std::size_t best = 0;
        double bestDistance = 0;
        for (std::size_t position = 0; position < candidates.size(); ++position) {
            const Rect& box = paragraphs[candidates[position]].boundingBox;
            double distance =
                std::hypot(box.midX() - block.normalizedRect.midX(), box.midY() - block.normalizedRect.midY());
            // The first candidate sets the starting distance, and the strict comparison lets the
            // earlier paragraph win a tie. With midpoint offsets (0, 0.6) and (0.03, 0.04) the
            // distances are 0.6 and 0.05, so the second is taken.
            if (position == 0 || distance < bestDistance) {
                best = position;
                bestDistance = distance;
            }
        }
        const OCRParagraph& paragraph = paragraphs[candidates[best]];
        candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(best));

        matched.push_back(placedOnParagraph(block, paragraph));
    }
    return matched;
}

} // namespace norvale
