// Drawing test scenes with QPainter on the offscreen platform.
#include "tests/support/images/RenderedText.h"

#include "imagecore/GuiApplication.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

namespace norvale::testing {
namespace {

// Used by both renderScene and inkBounds, so a text is measured in the same font it is drawn in.
// The pixel size is rounded to the nearest whole number: 21.5 becomes 22.
QFont fontOf(const DrawnText& text) {
    QFont font(text.family);
    font.setPixelSize(static_cast<int>(text.pixelSize + 0.5));
    font.setBold(text.bold);
    return font;
}

} // namespace

QImage renderScene(const DrawnScene& scene) {
    ensureGuiApplication(GuiPlatform::offscreen);
    QImage image(scene.width, scene.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(scene.background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::Antialiasing);
    // All areas are painted before any text, so a text is never covered by an area, whatever order
    // the scene was filled in.
    for (const DrawnArea& area : scene.areas)
        painter.fillRect(area.rect, area.color);
    for (const DrawnText& text : scene.texts) {
        QFont font = fontOf(text);
        // Saving and restoring keeps one text's shift and rotation from carrying over to the next.
        painter.save();
        painter.setFont(font);
        painter.setPen(text.color);
        painter.translate(text.x, text.y);
        painter.rotate(text.rotationDegrees);
        // drawText places the baseline, so moving down by the ascent makes text.y the top of the
        // line.
        painter.drawText(QPointF(0, QFontMetricsF(font).ascent()), QString::fromStdString(text.text));
        painter.restore();
    }
    painter.end();
    return image;
}

std::string pngBase64(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toBase64().toStdString();
}

QRect inkBounds(const DrawnText& text) {
    ensureGuiApplication(GuiPlatform::offscreen);
    QFontMetricsF metrics(fontOf(text));
    QRectF ink = metrics.tightBoundingRect(QString::fromStdString(text.text));
    // The measured box is relative to the baseline, hence the added ascent; rounding goes
    // outwards, so no ink is cut off.
    return QRectF(text.x + ink.x(), text.y + metrics.ascent() + ink.y(), ink.width(), ink.height()).toAlignedRect();
}

} // namespace norvale::testing
