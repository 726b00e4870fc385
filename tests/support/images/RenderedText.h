// Text drawn into images at test time: lines in chosen fonts, sizes and colours on coloured areas.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <string>
#include <vector>

namespace norvale::testing {

struct DrawnText {
    std::string text;
    int x = 0;             // left edge in pixels
    int y = 0;             // top of the line in pixels
    double pixelSize = 24; // font size in pixels
    QColor color = Qt::black;
    QString family = "Noto Sans CJK SC";
    bool bold = false;
    double rotationDegrees = 0; // clockwise around the line's top-left corner
};

struct DrawnArea {
    QRect rect;
    QColor color;
};

struct DrawnScene {
    int width = 640;
    int height = 200;
    QColor background = Qt::white;
    std::vector<DrawnArea> areas;
    std::vector<DrawnText> texts;
};

// Draws the scene with antialiased text. Makes the offscreen Qt application when there is none.
QImage renderScene(const DrawnScene& scene);

// The image as PNG in standard Base64.
std::string pngBase64(const QImage& image);

// The smallest box around the drawn text's ink, in pixels (top-left origin).
QRect inkBounds(const DrawnText& text);

} // namespace norvale::testing
