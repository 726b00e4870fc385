// Builds the overlay panel and its view tree, places it, turns drags into moves and resizes, keeps
// the model's frame equal to the panel's, fills the model selector and forwards the chosen tier.
// GUI thread only; the controller owns the panel and everything in it.
#pragma once

#include "common/Geometry.h"
#include "realtime/services/OverlayModel.h"
#include "realtime/shell/OverlayContainerView.h"
#include "realtime/shell/OverlayPanel.h"

#include <QComboBox>

#include <functional>
#include <memory>
#include <optional>

namespace norvale {

class OverlayWindowController {
public:
    // Builds everything; the panel is not shown yet. The first frame is centred on the mouse in the
    // visible part of the screen under it (62% × 34% of it, at most 900 × 480), or the model's frame
    // when there is no screen.
    OverlayWindowController(OverlayModel& model, std::function<void()> onClose,
                            std::function<void()> onInteractionBegan, std::function<void()> onInteractionEnded);
    ~OverlayWindowController();
    OverlayWindowController(const OverlayWindowController&) = delete;
    OverlayWindowController& operator=(const OverlayWindowController&) = delete;

    OverlayModel& model() { return model_; }
    OverlayPanel& panel() { return *panel_; }
    OverlayContainerView& rootView() { return *rootView_; }
    QComboBox& modelSelector() { return *modelSelector_; }

    // Centres the panel on the mouse inside the visible part of the screen under it, keeps the model's
    // frame equal to it and shows it without activating anything.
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

    // Keeps the model's frame equal to the panel's after a change.
    void handlePanelFrameChange();

private:
    void layoutControls();

    OverlayModel& model_;
    std::unique_ptr<OverlayPanel> panel_;
    OverlayContainerView* rootView_ = nullptr; // owned by the panel
    QComboBox* modelSelector_ = nullptr;       // owned by the container
    std::function<void()> onClose_;
    std::function<void()> onInteractionBegan_;
    std::function<void()> onInteractionEnded_;
    std::function<void(TranslationModelTier)> onModelChange_;
    bool advancedModelAvailable_ = false;
};

} // namespace norvale
