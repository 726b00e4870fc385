// Where a JSON value starting at a given position of a text ends, for any number of positions in
// time linear in the text: a cheap screen run before a full parse of a candidate stretch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

namespace norvale {

// Remembers the outcome for every position it has scanned, so that asking about every "{" and "["
// of a text (each candidate of the model-output parser) costs one pass, not one pass per position.
// The screen is generous inside strings and numbers: a span it accepts may still fail a strict
// parse, but a span a strict JSON parser accepts is always accepted, with the same end.
// Keeps a view of the text: the text must outlive it. Not thread-safe; cheap to make per text.
class JSONValueEnds {
public:
    explicit JSONValueEnds(std::string_view text);

    // One past the last byte of the JSON value that starts exactly at `begin` (no white space
    // skipped), or nullopt when no value can start there (always for a text of 2 GiB or more).
    // Never throws beyond std::bad_alloc; needs no stack in proportion to the nesting depth.
    std::optional<std::size_t> valueEnd(std::size_t begin);

private:
    std::optional<std::size_t> scanContainers(std::size_t begin);
    std::optional<std::size_t> scalarEnd(std::size_t begin) const;

    struct FreeMemory {
        void operator()(void* memory) const { std::free(memory); }
    };

    std::string_view text_;
    // Per position: 0 not known yet, 1 no value starts there, else the value's end + 2 (or, while a
    // scan runs, an open container's link). Four bytes a position keep a long answer's memory small.
    std::unique_ptr<std::uint32_t[], FreeMemory> known_;
};

} // namespace norvale
