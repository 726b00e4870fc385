// The generation gate of captured frames: a frame counts only while the stream it came from is the
// current one.
#pragma once

#include "common/Geometry.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace norvale {

class CaptureFrameGate {
public:
    // One opened generation and what its frames show.
    struct Context {
        Rect rect; // screen coordinates of the whole display the stream captures
        std::uint64_t generation = 0;

        bool operator==(const Context&) const = default;
    };

    // Opens a new generation for a stream whose frames show `rect`; frames of every earlier generation
    // stop counting. Any thread.
    Context begin(const Rect& rect);

    // Closes the gate: no frame counts until the next begin. Any thread.
    void invalidate();

    // The open generation, or nothing while the gate is closed. Any thread.
    std::optional<Context> context() const;

    // Whether a frame that arrived under `frameContext` still counts.
    bool accepts(const Context& frameContext) const;

private:
    mutable std::mutex mutex_;
    std::uint64_t generation_ = 0; // counts every begin and every invalidation
    std::optional<Context> context_;
};

} // namespace norvale
