// The image window's canvas drawing.
#include "backend/image/window/ImageCanvasPainter.h"

#include "backend/image/window/ImageWindowGeometry.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace norvale {
namespace {

namespace Geometry = ImageWindowGeometry;

// Paints the whole image window in one pass from a state, a picture and a theme, and keeps nothing
// between calls. paintImageCanvas lays down the background and toolbar, then the empty state or
// the picture with its badges, and last the open drawer, so later parts cover earlier ones.
// Rectangles come from the geometry namespace, while fonts and text widths are worked out for the
// painter's own device, so that measuring and drawing agree. A translated block is placed through
// QtBlockTextMeasurer, which then also supplies the font it is drawn with.
QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The height is ascent + descent + leading, the same sum QtBlockTextMeasurer uses, so it depends
// on the font alone and not on which letters the text has.
QSizeF measured(const QString& text, const QFont& font, const QPaintDevice& device) {
    QFontMetricsF metrics(font, &device);
    return {metrics.horizontalAdvance(text), metrics.ascent() + metrics.descent() + metrics.leading()};
}

// Draws the text with its top-left corner at the rectangle's, cut with an ellipsis when wider.
void drawTextIn(QPainter& painter, const QString& text, const QFont& font, const RGBAColor& color, const QRectF& rect) {
    // The metrics must be those of the painter's device; with another resolution the ellipsis
    // would be placed by widths that differ from the drawn ones.
    QFontMetricsF metrics(font, painter.device());
    painter.setFont(font);
    painter.setPen(qColor(color));
    // Text no wider than the rectangle passes through elidedText unchanged. Callers that centre a
    // measured text add 1 to its width so that rounding does not cut it. The painter keeps this
    // font and pen afterwards.
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     metrics.elidedText(text, Qt::ElideRight, rect.width()));
}

// fillPath takes its own brush, so the painter's current pen and brush neither matter here nor
// change.
void fillRoundedRect(QPainter& painter, const QRectF& rect, double radius, const RGBAColor& fill) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, qColor(fill));
}

// Fill and border share one path. The pen is 1 wide and centred on the edge, so half of the border
// lies outside the rectangle.
void strokeRoundedRect(QPainter& painter, const QRectF& rect, double radius, const RGBAColor& fill,
                       const RGBAColor& stroke) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, qColor(fill));
    painter.strokePath(path, QPen(qColor(stroke), 1));
}

void drawToolbarButton(QPainter& painter, std::string_view label, std::string_view symbol, const QRectF& rect,
                       const ImageTranslationWindowTheme& theme) {
    strokeRoundedRect(painter, rect, 8, theme.buttonFill, theme.buttonStroke);
    QFont font = canvasFont(12, QFont::Medium, *painter.device());
    QString text = qText(label);
    QSizeF size = measured(text, font, *painter.device());
    // Symbol (14), gap (5) and label are centred as one group, hence the 19. In a button centred
    // at x = 100 with a label 41 wide, the symbol starts at 100 - 60 / 2 = 70 and the label at 89,
    // ending at 130.
    QRectF symbolRect(rect.center().x() - (19 + size.width()) / 2, rect.center().y() - 7, 14, 14);
    drawSymbolImage(painter, symbol, theme.buttonIcon, symbolRect);
    drawTextIn(painter, text, font, theme.buttonText,
               QRectF(symbolRect.right() + 5, rect.center().y() - size.height() / 2, size.width() + 1, size.height()));
}

void drawSelectorPill(QPainter& painter, const std::string& label, std::string_view symbol, const Rect& pill,
                      const ImageTranslationWindowTheme& theme) {
    drawToolbarButton(painter, label, symbol, qRect(pill), theme);
    RGBAColor chevron = theme.buttonIcon;
    // This fading multiplies with the 0.9 that drawSymbolImage applies, so an opaque icon colour
    // ends at an alpha of 0.648.
    chevron.alpha *= 0.72;
    drawSymbolImage(painter, "chevron.down", chevron, qRect(Geometry::chevronRect(pill)));
}

// Draws nothing for an empty status, or when the geometry returns no rectangle for the given
// window and label widths.
void drawStatusPill(QPainter& painter, double width, const ImageCanvasState& state,
                    const ImageTranslationWindowTheme& theme) {
    if (state.statusText.empty())
        return;
    ImageStatusPresentation presentation = interpretImageStatus(state.statusText);
    QFont font = canvasFont(12, QFont::Medium, *painter.device());
    QString label = qText(presentation.label);
    // The label is measured first because the pill's size depends on it.
    std::optional<Rect> pill = Geometry::statusPillRect(width, measured(label, font, *painter.device()).width());
    if (!pill)
        return;
    strokeRoundedRect(painter, qRect(*pill), 14, theme.statusFill, theme.statusStroke);
    drawStatusIndicator(painter, presentation.tone, QPointF(pill->x + 9, pill->y + 8), state.spinnerAngle);
    // The label starts 32 in, to the right of the indicator, and ends 8 before the pill's right
    // edge, which makes width - 40. A longer label is cut with an ellipsis.
    drawTextIn(painter, label, font, theme.statusText, QRectF(pill->x + 32, pill->y + 6, pill->width - 40, 16));
    // Only working and done have a progress bar; the other tones end with the label.
    if (presentation.tone != ImageStatusTone::working && presentation.tone != ImageStatusTone::done)
        return;
    // Track and bar use the tone's colour and differ only in alpha, which is set outright, so any
    // alpha the tone colour carries is ignored.
    RGBAColor track = imageStatusToneColor(presentation.tone);
    RGBAColor bar = track;
    track.alpha = 0.16;
    bar.alpha = 0.72;
    double trackWidth = pill->width - 20;
    // The bar is 1.5 high, so starting 4.5 above the pill's bottom edge leaves 3 free below it.
    double top = pill->maxY() - 4.5;
    fillRoundedRect(painter, QRectF(pill->x + 10, top, trackWidth, 1.5), 0.75, track);
    // The filled part is at least 4 wide, so that it shows even at progress 0. In a pill 180 wide
    // the track is 160: progress 0.5 fills 80, progress 0 fills 4.
    fillRoundedRect(painter, QRectF(pill->x + 10, top, std::max(presentation.progress * trackWidth, 4.0), 1.5), 0.75,
                    bar);
}

// The band is filled first because the pills and buttons lie on it. A selected id that is not
// among the options shows the fallback label.
void drawToolbar(QPainter& painter, double width, const ImageCanvasState& state,
                 const ImageTranslationWindowTheme& theme) {
    painter.fillRect(qRect(Geometry::toolbarBand(width)), qColor(theme.toolbarBackground));
    drawSelectorPill(painter,
                     selectedOptionLabel(state.targetLanguageOptions, state.selectedTargetLanguage, "目标语言"),
                     "globe", Geometry::targetLanguagePillRect(), theme);
    drawSelectorPill(painter, selectedOptionLabel(state.engineOptions, state.selectedEngineID, "翻译引擎"),
                     "bolt.horizontal", Geometry::enginePillRect(), theme);
    drawStatusPill(painter, width, state, theme);
    // The loop index serves both as the action and as the button's position, so the ToolbarAction
    // values must run from 0 in display order, without gaps.
    for (int index = 0; index < Geometry::actionButtonCount; ++index) {
        const Geometry::ToolbarActionInfo& action =
            Geometry::toolbarActionInfo(static_cast<Geometry::ToolbarAction>(index));
        drawToolbarButton(painter, action.label, action.symbol, qRect(Geometry::toolbarButtonRect(index, width)),
                          theme);
    }
}

void drawEmptyState(QPainter& painter, const Rect& area, const ImageTranslationWindowTheme& theme) {
    QRectF box = qRect(Geometry::emptyStateBox(area));
    QPainterPath path;
    path.addRoundedRect(box, 12, 12);
    painter.fillPath(path, qColor(theme.panelFill));
    QPen dashes(qColor(theme.panelStroke), 1.4);
    // Dividing by the pen width gives dashes 8 long with gaps of 6; a changed pen width has to be
    // changed in these divisors too.
    dashes.setDashPattern({8 / 1.4, 6 / 1.4}); // Qt counts dashes in pen widths
    painter.strokePath(path, dashes);

    QFont titleFont = canvasFont(17, QFont::DemiBold, *painter.device());
    QString title = QStringLiteral("粘贴、拖拽或截图");
    QSizeF titleSize = measured(title, titleFont, *painter.device());
    drawTextIn(painter, title, titleFont, theme.titleText,
               QRectF(box.center().x() - titleSize.width() / 2, box.center().y() - 22, titleSize.width() + 1,
                      titleSize.height()));
    QFont subtitleFont = canvasFont(12, QFont::Normal, *painter.device());
    QString subtitle = QStringLiteral("图片会在这里直接贴回译文。");
    QSizeF subtitleSize = measured(subtitle, subtitleFont, *painter.device());
    // The width is capped at the box less 40, and a subtitle longer than that is cut with an
    // ellipsis.
    drawTextIn(painter, subtitle, subtitleFont, theme.secondaryText,
               QRectF(box.center().x() - subtitleSize.width() / 2, box.center().y() + 4,
                      std::min(box.width() - 40, subtitleSize.width() + 1), subtitleSize.height()));
}

// Draws the panel's background, its left border and the heading; the extracted rows are not drawn
// here.
void drawTextDrawer(QPainter& painter, const QSizeF& size, const ImageTranslationWindowTheme& theme) {
    QRectF panel = qRect(Geometry::drawerPanelRect(size.width(), size.height()));
    painter.fillRect(panel, qColor(theme.panelFill));
    painter.setPen(QPen(qColor(theme.panelStroke), 1));
    // QRectF's bottom is exactly top + height, so the line spans the full panel without the
    // off-by-one of QRect.
    painter.drawLine(QPointF(panel.left(), panel.top()), QPointF(panel.left(), panel.bottom()));
    drawTextIn(painter, QStringLiteral("提取文字"), canvasFont(13, QFont::DemiBold, *painter.device()), theme.titleText,
               QRectF(panel.left() + 16, panel.top() + 16, panel.width() - 32, 18));
}

// Symbols are drawn on a 14 × 14 grid, then scaled into their rectangle.
void drawSymbolPaths(QPainter& painter, std::string_view name) {
    // The branches only collect outlines; the single stroke at the end uses the pen that
    // drawSymbolImage has set. Each moveTo starts a separate stroke, so unconnected parts can
    // share one path.
    QPainterPath path;
    if (name == "chevron.down") {
        path.moveTo(3, 5.5);
        path.lineTo(7, 9.5);
        path.lineTo(11, 5.5);
    } else if (name == "doc.on.clipboard") {
        path.addRoundedRect(QRectF(2.5, 2.5, 9, 10.5), 1.5, 1.5);
        path.addRoundedRect(QRectF(5, 1, 4, 3), 1, 1);
        path.moveTo(5, 7.5);
        path.lineTo(9, 7.5);
        path.moveTo(5, 10);
        path.lineTo(9, 10);
    } else if (name == "photo") {
        path.addRoundedRect(QRectF(1.5, 2.5, 11, 9), 1.5, 1.5);
        path.moveTo(2, 10.5);
        path.lineTo(5.5, 7);
        path.lineTo(8, 9.5);
        path.lineTo(9.5, 8);
        path.lineTo(12, 10.5);
        path.addEllipse(QPointF(9.5, 5.2), 1.1, 1.1);
    } else if (name == "camera.viewfinder" || name == "text.viewfinder") {
        // Each entry is a corner of the frame and the directions pointing inwards from it. For
        // (12.5, 1.5, -1, 1) the stroke runs from (12.5, 4.5) through the corner to (9.5, 1.5).
        for (auto [x, y, dx, dy] : {std::array{1.5, 1.5, 1.0, 1.0}, std::array{12.5, 1.5, -1.0, 1.0},
                                    std::array{1.5, 12.5, 1.0, -1.0}, std::array{12.5, 12.5, -1.0, -1.0}}) {
            path.moveTo(x, y + 3 * dy);
            path.lineTo(x, y);
            path.lineTo(x + 3 * dx, y);
        }
        // Both viewfinder symbols share the corners and differ only in what stands inside them.
        if (name == "camera.viewfinder") {
            path.addRoundedRect(QRectF(4, 5, 6, 4.5), 1, 1);
            path.addEllipse(QPointF(7, 7.25), 1.2, 1.2);
        } else {
            path.moveTo(4.5, 5);
            path.lineTo(9.5, 5);
            path.moveTo(7, 5);
            path.lineTo(7, 9.5);
        }
    } else if (name == "globe") {
        path.addEllipse(QPointF(7, 7), 5.5, 5.5);
        path.addEllipse(QPointF(7, 7), 2.4, 5.5);
        path.moveTo(1.5, 7);
        path.lineTo(12.5, 7);
    } else if (name == "bolt.horizontal") {
        path.moveTo(1.5, 8.5);
        path.lineTo(6.5, 3.5);
        path.lineTo(7, 6.2);
        path.lineTo(12.5, 5.5);
        path.lineTo(7.5, 10.5);
        path.lineTo(7, 7.8);
        path.closeSubpath();
    } else {
        // Leaves before the stroke, which is how an unknown name draws nothing.
        return;
    }
    QPen pen(painter.pen());
    painter.strokePath(path, pen);
}

} // namespace

QColor qColor(const RGBAColor& color) {
    // The finite check comes first because std::clamp lets NaN through. Infinity becomes 0 as
    // well, not 1.
    auto channel = [](double value) { return std::clamp(std::isfinite(value) ? value : 0.0, 0.0, 1.0); };
    return QColor::fromRgbF(static_cast<float>(channel(color.red)), static_cast<float>(channel(color.green)),
                            static_cast<float>(channel(color.blue)), static_cast<float>(channel(color.alpha)));
}

QRectF qRect(const Rect& rect) {
    return {rect.x, rect.y, rect.width, rect.height};
}

QFont canvasFont(double size, QFont::Weight weight, const QPaintDevice& device) {
    QFont font = QGuiApplication::font();
    int dpi = device.logicalDpiY() > 0 ? device.logicalDpiY() : 96;
    // Qt turns point sizes into pixels by dpi / 72, and this undoes it: size 12 at 96 dpi is set
    // as 9 points and comes out 12 pixels high. The floor of 0.5 keeps the size positive, as
    // setPointSizeF requires.
    font.setPointSizeF(std::max(size, 0.5) * 72.0 / dpi);
    font.setWeight(weight);
    return font;
}

// Measuring and drawing both take their font from here; a font built elsewhere could make lines
// that were wrapped to fit come out too wide.
QFont QtBlockTextMeasurer::font(const BlockTextFont& font) const {
    return canvasFont(font.size, font.medium ? QFont::Medium : QFont::Normal, device_);
}

double QtBlockTextMeasurer::width(std::string_view text, const BlockTextFont& blockFont) const {
    return QFontMetricsF(font(blockFont), &device_).horizontalAdvance(qText(text));
}

double QtBlockTextMeasurer::fontLineHeight(const BlockTextFont& blockFont) const {
    QFontMetricsF metrics(font(blockFont), &device_);
    return metrics.ascent() + metrics.descent() + metrics.leading();
}

// The transform, pen and brush set here are undone by the restore, so callers can draw symbols
// between other steps.
void drawSymbolImage(QPainter& painter, std::string_view name, const RGBAColor& color, const QRectF& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    // The two axes scale separately, so a rectangle that is not square stretches the symbol.
    painter.scale(rect.width() / 14, rect.height() / 14);
    RGBAColor ink = color;
    ink.alpha *= 0.9;
    // The width is in grid units and scales with the symbol: 1.3 in a 14-point rectangle, 2.6 in a
    // 28-point one.
    QPen pen(qColor(ink), 1.3);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    drawSymbolPaths(painter, name);
    painter.restore();
}

void drawStatusIndicator(QPainter& painter, ImageStatusTone tone, const QPointF& origin, double spinnerAngle) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = qColor(imageStatusToneColor(tone));
    if (tone == ImageStatusTone::working) {
        QPen pen(color, 1.7);
        pen.setCapStyle(Qt::RoundCap);
        // drawArc takes sixteenths of a degree, so a spinnerAngle of 90 becomes a start of -1440.
        // The span stays at 265 degrees, leaving a gap of 95 that travels round with the angle.
        painter.setPen(pen);
        // y grows downwards, so growing angles turn clockwise on screen; Qt counts the other way.
        painter.drawArc(QRectF(origin.x() + 3, origin.y() - 1, 12, 12),
                        static_cast<int>(std::lround(-spinnerAngle * 16)), -265 * 16);
    } else if (tone == ImageStatusTone::done) {
        QRectF disc(origin.x() + 3, origin.y() + 1, 8, 8);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(disc);
        QPen pen(Qt::white, 1.15);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        // drawPath fills with the current brush as well, so the disc's brush must be cleared or
        // the open check mark would be filled.
        painter.setBrush(Qt::NoBrush);
        QPainterPath check;
        // Relative to the 8 × 8 disc the check runs from (2.1, 4) through (3.7, 5.7) to (6, 2.2).
        check.moveTo(disc.left() + 2.1, disc.center().y());
        check.lineTo(disc.left() + 3.7, disc.bottom() - 2.3);
        check.lineTo(disc.right() - 2, disc.top() + 2.2);
        painter.drawPath(check);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(origin.x() + 5, origin.y() + 3, 6, 6));
    }
    painter.restore();
}

void drawTranslatedBlock(QPainter& painter, const ImageTranslationBlock& block, const Rect& imageRect) {
    // The measurer holds a reference to the painter's device, so it must not outlive it; here both
    // are used within this call only.
    QtBlockTextMeasurer measurer(*painter.device());
    TranslatedBlockPlacement placement = placeTranslatedBlock(block, imageRect, measurer);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    fillRoundedRect(painter, qRect(placement.badgeRect), placement.cornerRadius, block.backgroundColor);
    const BlockTextLayout& layout = placement.layout;
    QFont font = measurer.font(layout.font);
    // Lines are lineHeight apart: with firstLineTop 50 and lineHeight 18 the third line starts at
    // 86. The badge is already painted, so the text lies on top of it.
    for (std::size_t index = 0; index < layout.lines.size(); ++index)
        drawTextIn(painter, qText(layout.lines[index]), font, block.foregroundColor,
                   QRectF(placement.textLeft, placement.firstLineTop + static_cast<double>(index) * layout.lineHeight,
                          placement.textWidth, layout.lineHeight));
    painter.restore();
}

void paintImageCanvas(QPainter& painter, const QSizeF& size, const ImageCanvasState& state, const QImage* image,
                      const ImageTranslationWindowTheme& theme) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(QRectF(QPointF(0, 0), size), qColor(theme.windowBackground));
    drawToolbar(painter, size.width(), state, theme);
    // The area depends on whether the drawer is open, so the picture and its badges move with it.
    Rect area = Geometry::contentArea(size.width(), size.height(), state.isTextDrawerOpen);
    if (image == nullptr || image->isNull()) {
        drawEmptyState(painter, area, theme);
    } else {
        // The size in logical units: an 800 × 600 image with a device pixel ratio of 2 counts as
        // 400 × 300.
        QSizeF imageSize = image->deviceIndependentSize();
        Rect imageRect = Geometry::fittedImageRect(area, {imageSize.width(), imageSize.height()});
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(qRect(imageRect), *image);
        // Blocks are placed against the fitted rectangle, so they follow the picture at any window
        // size. Where badges overlap, the later block covers the earlier.
        for (const ImageTranslationBlock& block : state.blocks)
            drawTranslatedBlock(painter, block, imageRect);
    }
    if (state.isTextDrawerOpen)
        drawTextDrawer(painter, size, theme);
    painter.restore();
}

} // namespace norvale
