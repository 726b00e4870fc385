// The progress pill: a dark rounded background, a track ring with a clockwise arc, and the count.
#include "realtime/shell/OverlayTranslationProgressView.h"

#include "realtime/shell/ViewText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace norvale {

namespace {

// Draws the count of finished translations as a pill whose ring and text both come from the one
// stored `progress_`. update() stores new counts, decides visibility and schedules the paint;
// paintEvent derives the arc and the text afresh. preferredSize() depends on the stored total, so
// the owner has to ask for it again after an update that changes the total.
constexpr double cornerRadius = 9;
constexpr int pillHeight = 24;

} // namespace

OverlayTranslationProgressView::OverlayTranslationProgressView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // Counts equal to the initial ones make update() return before it sets visibility, so the view
    // has to start hidden.
    hide();
}

QFont OverlayTranslationProgressView::countFont() {
    QFont font;
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    return font;
}

QString OverlayTranslationProgressView::progressText(const RealtimeTranslationProgress& progress) {
    return QString::number(progress.completed) + u'/' + QString::number(progress.total);
}

void OverlayTranslationProgressView::update(const RealtimeTranslationProgress& progress, const QString& statusText) {
    setToolTip(statusText);
    setAccessibleName(viewText("翻译中", "Realtime overlay working label"));
    // Checked after the texts, which can change while the counts stay the same.
    if (progress == progress_)
        return;
    progress_ = progress;
    setVisible(progress.total >= 1 && progress.completed < progress.total);
    setAccessibleDescription(progressText(progress));
    update();
}

QSize OverlayTranslationProgressView::preferredSize() const {
    // A total of 12 measures "88/88", whatever the completed count is. The 36 added below covers
    // the 27 before the text and leaves 9 after it.
    qsizetype digits = QString::number(progress_.total).size();
    QString sample = QString(digits, u'8') + u'/' + QString(digits, u'8');
    double measured = QFontMetricsF(countFont()).horizontalAdvance(sample);
    return {std::max(static_cast<int>(std::ceil(measured)) + 36, 66), pillHeight};
}

void OverlayTranslationProgressView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // The dark heads-up background with its faint white border.
    QRectF bounds = rect();
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.22f), 0.5));
    painter.setBrush(QColor::fromRgbF(0.12f, 0.12f, 0.13f, 0.86f));
    painter.drawRoundedRect(bounds.adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius, cornerRadius);

    double middle = bounds.height() / 2;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.22f), 1.5));
    painter.drawEllipse(QRectF(8.5, middle - 5.5, 11, 11));
    if (progress_.completed > 0) {
        // 3 of 4 gives 0.75 and a sweep of -270 degrees; a count above the total stops at a full
        // turn.
        double fraction = progress_.total > 0 ? static_cast<double>(progress_.completed) / progress_.total : 0;
        QPen arcPen(Qt::white, 1.5);
        arcPen.setCapStyle(Qt::RoundCap);
        painter.setPen(arcPen);
        QPainterPath arc;
        QRectF circle(14 - 5.5, middle - 5.5, 11, 11);
        arc.arcMoveTo(circle, 90);
        // Qt's angles turn counter-clockwise on screen: a negative sweep fills clockwise from twelve.
        arc.arcTo(circle, 90, -360 * std::min(fraction, 1.0));
        painter.drawPath(arc);
    }

    QFont font = countFont();
    QString text = progressText(progress_);
    QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(Qt::white);
    double textHeight = metrics.height();
    // drawText takes the baseline, so the ascent is added to the centred top: with height 13 and
    // ascent 10 in a 24 high pill, 5.5 + 10 = 15.5.
    painter.drawText(QPointF(27, (bounds.height() - textHeight) / 2 + metrics.ascent()), text);
}

} // namespace norvale
