// The realtime window's one observable model: the hub that the pipeline, the screen cache and the
// capture service write and the overlay views read.
//
// Main thread only: producers on other queues hand their values to the main thread and assign there;
// the model has no lock of its own. Every assignment to a property sends `objectWillChange` first,
// also when the value does not change, so an observer that reads at once still sees the old value and
// reads the new one on a later main-loop turn.
#pragma once

#include "common/Geometry.h"
#include "realtime/services/Published.h"
#include "realtime/services/RealtimeRecords.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {

// A rendered translation patch of the image core; the model only stores the list it is given.
class ImagePatch;

class OverlayModel {
public:
    // The status shown before anything happens: the shell passes this key's text in the interface
    // language, and a table without the key leaves the Chinese text itself.
    static constexpr std::string_view initialStatusKey = "准备实时翻译";
    static constexpr std::string_view initialStatusComment = "Realtime window overlay initial status";
    static constexpr Rect initialFrame{220, 260, 760, 420};

    explicit OverlayModel(std::string initialStatusText = std::string(initialStatusKey))
        : statusText(objectWillChange, std::move(initialStatusText)) {}
    OverlayModel(const OverlayModel&) = delete;
    OverlayModel& operator=(const OverlayModel&) = delete;

    WillChangeSignal objectWillChange;

    // The translated blocks and rendered patches shown, and the capture rectangle (screen points) in
    // which the patches were rendered.
    Published<std::vector<TranslationBlock>> blocks{objectWillChange, {}};
    Published<std::vector<std::shared_ptr<const ImagePatch>>> renderedPatches{objectWillChange, {}};
    Published<std::optional<Rect>> renderedCaptureRect{objectWillChange, std::nullopt};
    Published<std::string> statusText; // one line shown by the overlay
    Published<RealtimeTranslationProgress> translationProgress{objectWillChange, {}};
    Published<RealtimePendingRegions> pendingTranslationRegions{objectWillChange, {}};
    Published<bool> isCapturing{objectWillChange, false};
    Published<bool> isFrozen{objectWillChange, false};
    Published<bool> isCollapsed{objectWillChange, false};
    Published<OverlayDockEdge> dockEdge{objectWillChange, OverlayDockEdge::right};
    Published<ProductMode> productMode{objectWillChange, ProductMode::clipboard}; // the shell sets realtimeWindow
    Published<Rect> frame{objectWillChange, initialFrame};                        // the panel's frame in screen points
};

} // namespace norvale
