// The direction the reader is moving in, so that translation can run ahead of scrolling.
#pragma once

#include "common/Geometry.h"

#include <limits>
#include <optional>

namespace norvale {

struct TranslationLookAhead {
    // Movements shorter or longer than these (points) are noise or jumps, not a reading direction.
    static constexpr double shortestMovement = 2;
    static constexpr double longestMovement = 500;
    // How long a movement keeps steering the choice (seconds), and how far ahead it looks (points).
    static constexpr double memory = 0.8;
    static constexpr double reach = 260;

    Rect capture;    // capture rectangle at the last viewport update
    Rect viewport;   // viewport at the last viewport update
    Point direction; // unit vector of the last accepted movement; (0, 0) while none
    double lastMotion = -std::numeric_limits<double>::infinity(); // uptime of that movement

    // A new viewport for a capture rectangle at uptime `now`. A changed capture rectangle (or no viewport
    // yet) forgets the direction; otherwise a move of the viewport's midpoint by 2 to 500 points becomes
    // the direction. The viewport and capture rectangle are stored in every case.
    void update(const Rect& newViewport, const Rect& newCapture, double now);

    // Content under `captureRect` moved by `motion` (points, y up) at uptime `now`: the reader moves the
    // opposite way. Ignored for another capture rectangle or a move outside 2 to 500 points.
    void contentMoved(const Point& motion, const Rect& captureRect, double now);

    // The viewport grown by `reach` points in the direction of the movement, within the capture
    // rectangle, while a movement younger than `memory` seconds is known; nothing otherwise.
    std::optional<Rect> band(double now) const;

private:
    void accept(const Point& movement, double now);
};

} // namespace norvale
