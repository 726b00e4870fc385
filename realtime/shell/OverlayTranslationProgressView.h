// The small dark pill left of the overlay's close button that shows how many translations of the
// current run are done: a ring filling clockwise from twelve o'clock and the text completed/total.
#pragma once

#include "realtime/services/RealtimeRecords.h"

#include <QFont>
#include <QSize>
#include <QString>
#include <QWidget>

namespace norvale {

// Owned and placed by the overlay content view, which feeds it on every presentation. Hidden until a
// run is in progress (0 < total and completed < total). Its tool tip is the overlay's status text.
// Never takes clicks. Main thread only.
class OverlayTranslationProgressView : public QWidget {
public:
    explicit OverlayTranslationProgressView(QWidget* parent = nullptr);

    using QWidget::update;

    // Shows `progress` and sets the tool tip to `statusText` and the accessible name to the localised
    // working label (both on every call). The ring, text and visibility change only when the counts
    // differ from the last ones shown.
    void update(const RealtimeTranslationProgress& progress, const QString& statusText);

    // The size the pill wants: 24 high, and wide enough for the widest text of the total's number of
    // digits (at least 66), so it keeps its width while the count goes up.
    QSize preferredSize() const;

    const RealtimeTranslationProgress& progress() const { return progress_; }

    // "completed/total", as drawn and given to assistive technologies.
    static QString progressText(const RealtimeTranslationProgress& progress);
    // The font of the count.
    static QFont countFont();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RealtimeTranslationProgress progress_;
};

} // namespace norvale
