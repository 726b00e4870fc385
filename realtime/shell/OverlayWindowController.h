// Builds the overlay panel and its view tree, places it, turns drags into moves and resizes, keeps
// the model's frame equal to the panel's, fills the model selector and forwards the chosen tier, and
// connects the source-text peek to the views. GUI thread only; the controller owns the panel and
// everything in it.
#pragma once

#include "common/Geometry.h"
#include "realtime/services/OverlayModel.h"
#include "realtime/services/UserDefaults.h"
#include "realtime/shell/OriginalPeekController.h"
#include "realtime/shell/OriginalPeekTipView.h"
#include "realtime/shell/OverlayContainerView.h"
#include "realtime/shell/OverlayPanel.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace norvale {

class OverlayContentView;
class OverlayModelSelector;

class OverlayWindowController {
public:
    static constexpr std::string_view peekTipDismissedKey = "Norvale.realtimeOriginalPeekTipDismissed";

    // Builds everything; the panel is not shown yet. The first frame is centred on the mouse in the
    // visible part of the screen under it (62% × 34% of it, at most 900 × 480), or the model's frame
    // when there is no screen. The peek tip is built unless `defaults` say it was dismissed.
    OverlayWindowController(OverlayModel& model, std::function<void()> onClose,
                            std::function<void()> onInteractionBegan, std::function<void()> onInteractionEnded,
                            UserDefaults& defaults = UserDefaults::standard());
    ~OverlayWindowController();
    OverlayWindowController(const OverlayWindowController&) = delete;
    OverlayWindowController& operator=(const OverlayWindowController&) = delete;

    OverlayModel& model() { return model_; }
    OverlayPanel& panel() { return *panel_; }
    OverlayContainerView& rootView() { return *rootView_; }
    OverlayContentView& contentView() { return *contentView_; }
    OverlayModelSelector& modelSelector() { return *modelSelector_; }
    OriginalPeekController& peekController() { return peekController_; }
    // The peek tip while it is shown; null once dismissed.
    OriginalPeekTipView* peekTip() { return peekTip_.data(); }

    // Centres the panel on the mouse inside the visible part of the screen under it, keeps the model's
    // frame equal to it, shows it without activating anything and restarts the peek.
    void showAtCursor();

    // Fills the selector with the basic and advanced items (advanced enabled only when available),
    // selects `selectedTier` and shows the selector; a choice is reported through onModelChange.
    void configureModelSelector(TranslationModelTier selectedTier, bool advancedModelAvailable,
                                std::function<void(TranslationModelTier)> onModelChange);

    // The selector's texts in the current interface language.
    void refreshModelSelectorTexts();

    // The selector's action: reports the chosen item's tier when it may be chosen.
    void selectModel();

    // Applies the drag in progress for the mouse at `mouse` (screen coordinates).
    void resizePanel(const Point& mouse);

    // Keeps the model's frame equal to the panel's after a change, and the views placed for it.
    void handlePanelFrameChange();

    // Hides the patches and pending marks while the source text is peeked at.
    void handlePeekChange(bool peeking);

    // Remembers the dismissal for good and removes the tip.
    void dismissPeekTip();

private:
    void layoutControls();
    // The badge and the shown progress view, panel coordinates.
    QRegion drawnControlRegion() const;

    OverlayModel& model_;
    UserDefaults& defaults_;
    std::unique_ptr<OverlayPanel> panel_;
    OverlayContainerView* rootView_ = nullptr; // owned by the panel, as are the views below
    OverlayContentView* contentView_ = nullptr;
    OverlayModelSelector* modelSelector_ = nullptr;
    QPointer<OriginalPeekTipView> peekTip_;
    double peekTipTop_ = 48;
    OriginalPeekController peekController_;
    std::function<void()> onClose_;
    std::function<void()> onInteractionBegan_;
    std::function<void()> onInteractionEnded_;
    std::function<void(TranslationModelTier)> onModelChange_;
    bool advancedModelAvailable_ = false;
    std::optional<WillChangeSignal::Token> shapeSubscription_;
    bool shapeUpdateScheduled_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace norvale
