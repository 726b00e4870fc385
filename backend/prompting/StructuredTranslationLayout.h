// The line layout of structured multi-line text (lists, headings, quotes): each content line is
// translated on its own and its markers, blank lines and marker-only lines are put back unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {

struct StructuredTranslationLayout {
    // One content line.
    struct Segment {
        std::string before; // line feeds, blank and marker-only lines since the previous content line
        std::string prefix; // indentation and bullet, number, heading or quote marker; may be empty
        std::string text;   // the rest of the line, the part that is translated; never blank

        bool operator==(const Segment&) const = default;
    };

    std::vector<Segment> segments; // in order; at least two
    std::string tail;              // what follows the last content line

    // Cuts a text (line breaks normalised to line feeds, trimmed) into content lines; nullopt when
    // fewer than two lines have content. Joining before + prefix + text of every segment and then
    // the tail gives back the normalised text. Pure; never throws.
    static std::optional<StructuredTranslationLayout> parse(std::string_view text);

    // One segment's output: before + prefix + the translation with its lines joined by single spaces,
    // so a translation that comes back on several lines stays on its own line.
    static std::string assemble(std::string_view translation, std::string_view before, std::string_view prefix);
};

} // namespace norvale
