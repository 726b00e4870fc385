// The drawn surface of the overlay panel: frame, move grip, preview badge with its hover tip and the
// close button; it feeds the patch, pending-region and progress views from the overlay model.
#pragma once

#include "realtime/services/OverlayModel.h"
#include "realtime/services/Published.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace norvale {

class OverlayPatchView;
class OverlayPendingRegionView;
class OverlayTranslationProgressView;

// Created by the window controller with the overlay model, which must outlive the view. The controller puts
// `patchView()`, then `pendingView()`, then this view into the panel's container, each covering the container exactly
// (they are created without a parent; whoever parents them owns them, otherwise this view deletes
// them). Later children (model selector, peek tip) lie above. This view never takes clicks: the
// container handles move, resize and close; it only watches the pointer hovering over the badge
// (through hover events of its parent, which it turns on).
//
// Every change of the model leads to at most one presentation per event-loop turn: the first change
// of a turn queues `present`, which reads the newest values when it runs. Main thread only.
class OverlayContentView : public QWidget {
public:
    // Subscribes to the model's changes for as long as this view lives.
    explicit OverlayContentView(OverlayModel& model, QWidget* parent = nullptr);
    ~OverlayContentView() override;

    OverlayPatchView* patchView() const { return patchView_; }
    OverlayPendingRegionView* pendingView() const { return pendingView_; }
    OverlayTranslationProgressView* progressView() const { return progressView_; }

    // Pushes the model's current patches, pending regions, progress and status into the child views.
    void present();

    // Re-positions patches and pending regions for the model's current panel frame; the controller
    // calls it after every change of the panel frame.
    void relayout();

    // Sizes, fills and places the progress view left of the close button, or a row lower when it
    // would come within 8 points of the model selector.
    void layoutProgressView();

    // The x of the model selector's trailing edge in this view (0: not known yet). The controller
    // sets it whenever the selector changes width, then calls layoutProgressView.
    void setModelControlTrailingEdge(double x) { modelControlTrailingEdge_ = x; }
    double modelControlTrailingEdge() const { return modelControlTrailingEdge_; }

    // Set by the controller while the source-text peek is active (it hides the patch and pending
    // views itself).
    void setShowingOriginal(bool showing) { isShowingOriginal_ = showing; }
    bool isShowingOriginal() const { return isShowingOriginal_; }

    // Told whenever the progress view moves to (true) or back from (false) its second row.
    std::function<void(bool)> onProgressRowChanged;
    bool progressUsesSecondRow() const { return progressUsesSecondRow_; }

    bool previewTipVisible() const { return previewTipVisible_; }
    // Draws performed and presentations run so far.
    std::int64_t drawSerial() const { return drawSerial_; }
    std::int64_t presentationCount() const { return presentationCount_; }

    // The hover tip's rectangle in this view for the current size and interface language.
    QRectF previewTipRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleRedraw();
    void setPreviewTipVisible(bool visible);
    void watchParentHover();

    bool isShowingOriginal_ = false;
    QPointer<OverlayPatchView> patchView_;
    QPointer<OverlayPendingRegionView> pendingView_;
    bool presentationScheduled_ = false;
    OverlayTranslationProgressView* progressView_ = nullptr;
    bool progressUsesSecondRow_ = false;
    double modelControlTrailingEdge_ = 0;
    OverlayModel& model_;
    WillChangeSignal::Token subscription_ = 0;
    QPointer<QWidget> hoverSource_;
    bool previewTipVisible_ = false;
    std::int64_t drawSerial_ = 0;
    std::int64_t presentationCount_ = 0;
};

} // namespace norvale
