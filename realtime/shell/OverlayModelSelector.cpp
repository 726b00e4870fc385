// The model selector chip: collapsed to a processor symbol, expanded with the tier title and a chevron.
#include "realtime/shell/OverlayModelSelector.h"

#include "common/EnumRawValues.h"
#include "realtime/services/RealtimeRecords.h"
#include "realtime/shell/ModelTierTitles.h"
#include "realtime/shell/OverlayPalette.h"

#include <QCursor>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace norvale {

namespace {

// Shows a combo box as a small chip that widens while hovered or open. The hover and popup
// handlers only change two flags and then call updatePresentation, which derives the expansion,
// width, opacity and texts from them, resizes the chip and reports the width. Painting uses that
// stored state but reads the title afresh, so a new selection needs another updatePresentation
// call before the width fits it.
constexpr int titleLeading = 25;
// The 25 before the title, a gap of 5, the 6 wide chevron and 6 after it.
constexpr int expandedExtra = 42;

// A processor chip in a 14 × 14 square: a rounded body, a die and three pins on every side.
void drawProcessorSymbol(QPainter& painter, const QRectF& square, const QColor& tint) {
    painter.save();
    painter.translate(square.topLeft());
    // Only the width sets the scale, so the rectangle passed in must be square.
    double scale = square.width() / 14;
    painter.scale(scale, scale);
    QPen pen(tint, 1.2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(3, 3, 8, 8), 1.6, 1.6);
    painter.fillRect(QRectF(5.5, 5.5, 3, 3), tint);
    // The pins are centred on 7, the middle of the body. Round caps add 0.6 to each end, so a pin
    // reaches from 0.2 to the body's edge at 3 and stays inside the square.
    for (double along : {4.8, 7.0, 9.2}) {
        painter.drawLine(QPointF(along, 0.8), QPointF(along, 2.4));
        painter.drawLine(QPointF(along, 11.6), QPointF(along, 13.2));
        painter.drawLine(QPointF(0.8, along), QPointF(2.4, along));
        painter.drawLine(QPointF(11.6, along), QPointF(13.2, along));
    }
    painter.restore();
}

// A downward chevron filling a small square.
void drawChevron(QPainter& painter, const QRectF& square, const QColor& tint) {
    QPen pen(tint, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(square.left(), square.top() + square.height() * 0.25);
    path.lineTo(square.center().x(), square.top() + square.height() * 0.75);
    path.lineTo(square.right(), square.top() + square.height() * 0.25);
    painter.drawPath(path);
}

} // namespace

OverlayModelSelector::OverlayModelSelector(QWidget* parent) : QComboBox(parent) {
    labelFont_.setPixelSize(11);
    labelFont_.setWeight(QFont::Medium);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(collapsedWidth, chipHeight);
}

QString OverlayModelSelector::selectedTitle() const {
    if (currentIndex() < 0)
        return {};
    QVariant represented = currentData(Qt::UserRole);
    // Data of another type is rejected, not converted: a number would otherwise turn into text and
    // be looked up as a raw value.
    if (represented.typeId() != QMetaType::QString)
        return {};
    std::optional<TranslationModelTier> tier = fromRawValue<TranslationModelTier>(represented.toString().toStdString());
    return tier ? modelTierTitle(*tier) : QString();
}

void OverlayModelSelector::updatePresentation() {
    // Either flag alone keeps the chip wide, so the pointer can move from the chip into the open
    // menu without collapsing it.
    isExpanded_ = pointerInside_ || menuOpen_;
    int width = collapsedWidth;
    if (isExpanded_)
        width =
            static_cast<int>(std::ceil(QFontMetricsF(labelFont_).horizontalAdvance(selectedTitle()))) + expandedExtra;
    // The size is set before the callback runs, so a listener that places the chip already finds
    // its new width.
    setFixedSize(width, chipHeight);
    opacity_ = isExpanded_ ? 1.0 : 0.48;
    // The tool tip takes the item's full text, while the width above is measured from the short
    // title that is painted.
    QString title = currentIndex() >= 0 ? currentText() : QString();
    setToolTip(title);
    setAccessibleDescription(title);
    if (onPresentationChanged)
        onPresentationChanged(width);
    update();
}

void OverlayModelSelector::enterEvent(QEnterEvent* event) {
    QComboBox::enterEvent(event);
    pointerInside_ = true;
    updatePresentation();
}

void OverlayModelSelector::leaveEvent(QEvent* event) {
    QComboBox::leaveEvent(event);
    pointerInside_ = false;
    updatePresentation();
}

void OverlayModelSelector::showPopup() {
    // Widened before the base class opens the popup, so the popup is placed against the expanded
    // chip.
    menuOpen_ = true;
    updatePresentation();
    QComboBox::showPopup();
}

void OverlayModelSelector::hidePopup() {
    QComboBox::hidePopup();
    menuOpen_ = false;
    // The chip stays wide when the menu closes under the pointer and collapses when it has left.
    pointerInside_ = isVisible() && rect().contains(mapFromGlobal(QCursor::pos()));
    updatePresentation();
}

void OverlayModelSelector::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // This multiplies with the fill's own alpha: the collapsed background ends up at 0.48 × 0.56,
    // about 0.27.
    painter.setOpacity(opacity_);
    QColor tint = isEnabled() ? overlayInkColor() : palette().color(QPalette::Disabled, QPalette::Text);

    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 7, 7);
    painter.fillPath(background, QColor::fromRgbF(1, 1, 1, isExpanded_ ? 0.82f : 0.56f));
    // Leaves 6 on both sides of the collapsed width of 26 and 4 above and below, so the symbol is
    // centred at rest and does not move on expansion.
    drawProcessorSymbol(painter, QRectF(6, 4, 14, 14), tint);
    if (!isExpanded_)
        return;

    QString title = selectedTitle();
    QFontMetricsF metrics(labelFont_);
    painter.setFont(labelFont_);
    painter.setPen(tint);
    // The point given to drawText is the baseline, hence the ascent added to the centred top.
    painter.drawText(QPointF(titleLeading, (height() - metrics.height()) / 2 + metrics.ascent()), title);
    // setOpacity replaces the earlier value, so the chip's opacity has to be multiplied in again.
    painter.setOpacity(opacity_ * 0.7);
    drawChevron(painter, QRectF(width() - 12, 8, 6, 6), tint);
}

} // namespace norvale
