// Drawing the image window's canvas with QPainter: toolbar, status pill, symbols, picture, the
// translated-text badges and the drawer panel. Runs on the GUI thread, or on any thread when the
// painter draws into a QImage.
#pragma once

#include "backend/image/window/BlockTextLayout.h"
#include "backend/image/window/ImageCanvasState.h"
#include "backend/image/window/ImageTranslationWindowTheme.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <string_view>

class QImage;
class QPainter;
class QPaintDevice;

namespace norvale {

QColor qColor(const RGBAColor& color);
QRectF qRect(const Rect& rect);

// The window's system font at `size` points, where one point is one logical pixel of `device`.
QFont canvasFont(double size, QFont::Weight weight, const QPaintDevice& device);

// Measures block text with the system font on a paint device.
class QtBlockTextMeasurer final : public BlockTextMeasurer {
public:
    explicit QtBlockTextMeasurer(const QPaintDevice& device) : device_(device) {}
    double width(std::string_view text, const BlockTextFont& font) const override;
    double fontLineHeight(const BlockTextFont& font) const override;
    QFont font(const BlockTextFont& font) const;

private:
    const QPaintDevice& device_;
};

// Draws one of the window's symbols ("doc.on.clipboard", "photo", "camera.viewfinder",
// "text.viewfinder", "globe", "bolt.horizontal", "chevron.down") scaled into the rectangle; an
// unknown name draws nothing.
void drawSymbolImage(QPainter& painter, std::string_view name, const RGBAColor& color, const QRectF& rect);

// The tone's indicator with its reference point at `origin`: a spinning arc while working, a check
// disc when done, a dot otherwise.
void drawStatusIndicator(QPainter& painter, ImageStatusTone tone, const QPointF& origin, double spinnerAngle);

// One translation as a badge over the picture drawn in `imageRect`.
void drawTranslatedBlock(QPainter& painter, const ImageTranslationBlock& block, const Rect& imageRect);

// The whole canvas of `size` points. `image` may be null (the empty state is drawn).
void paintImageCanvas(QPainter& painter, const QSizeF& size, const ImageCanvasState& state, const QImage* image,
                      const ImageTranslationWindowTheme& theme);

} // namespace norvale
