// Reading-direction memory of the translation order.
#include "realtime/pipeline/TranslationLookAhead.h"

#include <cmath>

namespace norvale {

// Keeps one unit direction and the time it was last seen, fed by viewport moves and content
// shifts; band uses them to extend the viewport that way while the memory is fresh.
void TranslationLookAhead::accept(const Point& movement, double now) {
    double length = std::hypot(movement.x, movement.y);
    if (!std::isfinite(length) || length < shortestMovement || length > longestMovement)
        return;
    direction = {movement.x / length, movement.y / length};
    lastMotion = now;
}

void TranslationLookAhead::update(const Rect& newViewport, const Rect& newCapture, double now) {
    // Midpoints are not comparable across captures or from an empty viewport, so the direction is
    // forgotten; minus infinity makes band return nothing.
    if (!(newCapture == capture) || viewport.isEmpty()) {
        direction = {};
        lastMotion = -std::numeric_limits<double>::infinity();
    } else {
        accept({newViewport.midX() - viewport.midX(), newViewport.midY() - viewport.midY()}, now);
    }
    viewport = newViewport;
    capture = newCapture;
}

void TranslationLookAhead::contentMoved(const Point& motion, const Rect& captureRect, double now) {
    if (!(captureRect == capture))
        return;
    // Content moving up means reading down: a shift of (0, -40), if its length is accepted, gives
    // direction (0, 1).
    accept({-motion.x, -motion.y}, now);
}

std::optional<Rect> TranslationLookAhead::band(double now) const {
    if (!(now - lastMotion < memory))
        return std::nullopt;
    Rect ahead = viewport.standardized();
    ahead.x += reach * direction.x;
    ahead.y += reach * direction.y;
    return viewport.united(ahead).intersected(capture);
}

} // namespace norvale
