// The overlay window controller: first frame, view tree, drags, placement, peek and model selector.
#include "realtime/shell/OverlayWindowController.h"

#include "imagecore/WindowPlacement.h"
#include "realtime/services/InterfaceLocalization.h"
#include "realtime/shell/OriginalPeekTipView.h"
#include "realtime/shell/OverlayContentView.h"
#include "realtime/shell/OverlayGeometry.h"
#include "realtime/shell/OverlayModelSelector.h"
#include "realtime/shell/OverlayPatchView.h"
#include "realtime/shell/OverlayPendingRegionView.h"
#include "realtime/shell/OverlayTranslationProgressView.h"
#include "realtime/shell/OverlayViewGeometry.h"
#include "realtime/shell/ScreenCoordinates.h"

#include <QCursor>
#include <QScreen>
#include <QStandardItemModel>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace norvale {
namespace {

// Wires the panel, its views, the model and the caller's callbacks together; most of the wiring is
// lambdas set in the constructor. A drag runs from the container through resizePanel to the panel,
// whose frame change comes back through handlePanelFrameChange, where the model's frame is brought
// up to date and the views are placed again. Model changes take a separate path that reshapes the
// window through a zero-delay timer. The selector stays hidden until configureModelSelector fills
// it, and showAtCursor starts the peek.
constexpr int selectorLeading = 90;
constexpr int selectorTop = 16;
constexpr double peekTipWidth = 224;
constexpr double peekTipInset = 18;

Rect qtRect(const QRect& rect) {
    return {double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height())};
}

// The frame of `size` centred on the mouse in the visible part of the screen under it (screen
// coordinates), or nullopt when there is no screen.
std::optional<Rect> frameAtMouse(std::optional<Size> size) {
    QPoint mouse = QCursor::pos();
    QScreen* screen = WindowPlacement::screen(mouse);
    if (screen == nullptr)
        return std::nullopt;
    // Placement is worked out in Qt's y-down coordinates; only the finished frame is converted to
    // the y-up screen coordinates used elsewhere.
    Rect visible = qtRect(screen->availableGeometry());
    Size wanted = size.value_or(firstPanelSize(visible));
    return screenRectFromQt(WindowPlacement::frame(wanted, {double(mouse.x()), double(mouse.y())}, visible));
}

QString interfaceText(std::string_view key) {
    return QString::fromStdString(localizedString(key));
}

} // namespace

OverlayWindowController::OverlayWindowController(OverlayModel& model, std::function<void()> onClose,
                                                 std::function<void()> onInteractionBegan,
                                                 std::function<void()> onInteractionEnded, UserDefaults& defaults)
    : model_(model), defaults_(defaults), onClose_(std::move(onClose)),
      onInteractionBegan_(std::move(onInteractionBegan)), onInteractionEnded_(std::move(onInteractionEnded)) {
    Rect firstFrame = frameAtMouse(std::nullopt).value_or(model_.frame.get());
    // Stored before the content view is built on the model, so that view starts with the panel's
    // real frame.
    model_.frame = firstFrame;

    panel_ = std::make_unique<OverlayPanel>(firstFrame);
    contentView_ = new OverlayContentView(model_);
    auto* container = new OverlayContainerView;
    rootView_ = container;
    container->resize(panel_->size());

    container->onCloseRequest = [this] {
        if (onClose_)
            onClose_();
    };
    container->onBeginInteraction = [this](ResizeHandle handle, Point, Point mouse) {
        if (onInteractionBegan_)
            onInteractionBegan_();
        // Keeps the mouse and frame of the drag's start. Each later move is measured from these,
        // not from the previous step, so rounding cannot add up.
        panel_->activeInteraction = OverlayPanel::Interaction{handle, mouse, panel_->frame()};
    };
    container->onUpdateInteraction = [this](Point mouse) { resizePanel(mouse); };
    container->onEndInteraction = [this] {
        // Cleared first, so the frame handler and the caller's end callback both run with no drag
        // in progress.
        panel_->activeInteraction.reset();
        if (panel_->onFrameDidChange)
            panel_->onFrameDidChange();
        if (onInteractionEnded_)
            onInteractionEnded_();
    };

    // Patches below the pending marks, both below the frame, badge and close button.
    for (QWidget* view : {static_cast<QWidget*>(contentView_->patchView()),
                          static_cast<QWidget*>(contentView_->pendingView()), static_cast<QWidget*>(contentView_)}) {
        // setParent puts a view above its earlier siblings and hides it, so the order of the list
        // is the stacking order and show() is needed afterwards.
        view->setParent(container);
        container->pinToEdges(view);
        view->show();
    }

    modelSelector_ = new OverlayModelSelector(container);
    // `activated` fires for a user's choice but not for setCurrentIndex, so filling the selector
    // does not report a tier.
    QObject::connect(modelSelector_, &QComboBox::activated, [this](int) { selectModel(); });
    container->modelSelector = modelSelector_;
    modelSelector_->hide();
    // The selector's right edge is its left edge plus its width: 90 + 120 = 210. The progress view
    // is placed before the controls because the tip's top depends on the row last reported.
    modelSelector_->onPresentationChanged = [this](int width) {
        contentView_->setModelControlTrailingEdge(selectorLeading + width);
        contentView_->layoutProgressView();
        layoutControls();
    };

    peekController_.onChange = [this](bool peeking) { handlePeekChange(peeking); };

    std::optional<Json> dismissed = defaults_.value(peekTipDismissedKey);
    // Only a stored boolean true suppresses the tip; a missing value or one of another type still
    // builds it.
    if (!(dismissed && dismissed->is_boolean() && dismissed->get<bool>())) {
        peekTip_ = new OriginalPeekTipView(container);
        peekTip_->onDismiss = [this] { dismissPeekTip(); };
        container->interactiveSubview = peekTip_.data();
        contentView_->onProgressRowChanged = [this](bool secondRow) {
            peekTipTop_ = secondRow ? 80 : 48;
            layoutControls();
        };
    }
    container->onLayout = [this] { layoutControls(); };

    panel_->setContentView(container);
    panel_->onFrameDidChange = [this] { handlePanelFrameChange(); };

    // Until a captured frame lies under the panel on a desktop without a compositing manager, the
    // window is shaped to what it draws, so it follows every model change, once per event-loop turn.
    panel_->extraShapeRegion = [this] { return drawnControlRegion(); };
    // The timer below has no context object and can fire after the controller is gone. The weak
    // pointer lets it find that out before it touches a member.
    std::weak_ptr<bool> alive = alive_;
    shapeSubscription_ = model_.objectWillChange.subscribe([this, alive] {
        // One pending timer serves all changes of the same turn, and no reshape is scheduled while
        // the panel is translucent or paints its backdrop.
        if (shapeUpdateScheduled_ || panel_->isTranslucent() || panel_->isPaintingBackdrop())
            return;
        shapeUpdateScheduled_ = true;
        QTimer::singleShot(0, [this, alive] {
            if (alive.expired())
                return;
            // Reset before the reshape, so a model change made during it can schedule another one.
            shapeUpdateScheduled_ = false;
            panel_->updateShape();
        });
    });
    layoutControls();
}

OverlayWindowController::~OverlayWindowController() {
    // Expires the weak pointers held by pending timers. The model is only referenced and may live
    // on, so its subscription has to be removed here as well.
    alive_.reset();
    if (shapeSubscription_)
        model_.objectWillChange.unsubscribe(*shapeSubscription_);
    peekController_.stop();
}

void OverlayWindowController::layoutControls() {
    modelSelector_->move(selectorLeading, selectorTop);
    if (!peekTip_.isNull()) {
        const double width = rootView_->width();
        // 224 wide where there is room, never closer than 18 to either side.
        const double tipWidth = std::max(0.0, std::min(peekTipWidth, width - 2 * peekTipInset));
        const int tipHeight = std::max(30, peekTip_->hasHeightForWidth() ? peekTip_->heightForWidth(int(tipWidth))
                                                                         : peekTip_->sizeHint().height());
        peekTip_->setGeometry(int(std::lround(width - peekTipInset - tipWidth)), int(peekTipTop_), int(tipWidth),
                              tipHeight);
    }
}

// The badge is always part of the region, widened to whole pixels; the progress view joins only
// while it is not hidden.
QRegion OverlayWindowController::drawnControlRegion() const {
    QRegion region;
    region +=
        QRectF(previewBadgeRect.x, previewBadgeRect.y, previewBadgeRect.width, previewBadgeRect.height).toAlignedRect();
    if (OverlayTranslationProgressView* progress = contentView_->progressView(); progress && !progress->isHidden())
        region += progress->geometry();
    return region;
}

void OverlayWindowController::resizePanel(const Point& mouse) {
    if (!panel_->activeInteraction)
        return;
    const OverlayPanel::Interaction& drag = *panel_->activeInteraction;
    // With y up, a mouse going from (500, 300) to (520, 290) passes 20 and -10, which is right and
    // down.
    panel_->setFrame(draggedPanelFrame(drag.handle, drag.startFrame, mouse.x - drag.startScreenPoint.x,
                                       mouse.y - drag.startScreenPoint.y),
                     true);
}

void OverlayWindowController::handlePanelFrameChange() {
    // Runs even when the frame turns out to be unchanged, as at the end of a drag whose last step
    // is already in the model.
    rootView_->layoutSubviews();
    Rect frame = panel_->frame();
    Rect previous = model_.frame.get();
    if (previous == frame)
        return;
    // A pure move still needs the relayout, because results shift against the panel, but the
    // content view is asked to repaint only for a new size.
    const bool sameSize = previous.width == frame.width && previous.height == frame.height;
    model_.frame = frame;
    contentView_->relayout();
    if (!sameSize)
        contentView_->update();
    panel_->updateShape();
}

void OverlayWindowController::showAtCursor() {
    // Keeps the panel's present size. With no screen under the mouse the frame stays as it is, and
    // the panel is shown there.
    Rect current = panel_->frame();
    if (std::optional<Rect> placed = frameAtMouse(Size{current.width, current.height}))
        panel_->setFrame(*placed, true);
    // Read back from the panel rather than taken from `placed`, so it also holds when no placement
    // was found.
    model_.frame = panel_->frame();
    panel_->orderFrontRegardless();
    peekController_.start();
}

void OverlayWindowController::configureModelSelector(TranslationModelTier selectedTier, bool advancedModelAvailable,
                                                     std::function<void(TranslationModelTier)> onModelChange) {
    advancedModelAvailable_ = advancedModelAvailable;
    onModelChange_ = std::move(onModelChange);
    modelSelector_->clear();
    for (TranslationModelTier tier : {TranslationModelTier::basic, TranslationModelTier::advanced}) {
        QString title =
            tier == TranslationModelTier::basic ? interfaceText("本地基础模型") : interfaceText("本地高级模型");
        // The raw tier value travels as item data, so selectModel can identify the choice without
        // looking at the translated title.
        modelSelector_->addItem(title, QString::fromUtf8(rawValue(tier).data(), qsizetype(rawValue(tier).size())));
        if (auto* items = qobject_cast<QStandardItemModel*>(modelSelector_->model())) {
            items->item(modelSelector_->count() - 1)
                ->setEnabled(tier == TranslationModelTier::basic || advancedModelAvailable_);
        }
    }
    // Index 1 relies on the loop above adding basic first and advanced second;
    // refreshModelSelectorTexts relies on the same order.
    modelSelector_->setCurrentIndex(selectedTier == TranslationModelTier::advanced ? 1 : 0);
    modelSelector_->show();
    refreshModelSelectorTexts();
}

void OverlayWindowController::refreshModelSelectorTexts() {
    if (modelSelector_->count() > 0)
        modelSelector_->setItemText(0, interfaceText("本地基础模型"));
    if (modelSelector_->count() > 1) {
        modelSelector_->setItemText(1, interfaceText("本地高级模型"));
        // The tool tip explains why the item is disabled; an empty QVariant removes it once the
        // advanced model is available.
        modelSelector_->setItemData(
            1, advancedModelAvailable_ ? QVariant() : QVariant(interfaceText("请在翻译服务设置中启用本地高级模型。")),
            Qt::ToolTipRole);
    }
    modelSelector_->setAccessibleName(interfaceText("翻译模型"));
    modelSelector_->updatePresentation();
    panel_->updateShape();
}

void OverlayWindowController::selectModel() {
    int index = modelSelector_->currentIndex();
    if (index < 0)
        return;
    QVariant represented = modelSelector_->itemData(index);
    if (represented.typeId() != QMetaType::QString)
        return;
    QString raw = represented.toString();
    // Stays empty for an unknown value and for advanced while that is unavailable, so availability
    // is checked here again besides the disabled item. Nothing is reported in those cases.
    std::optional<TranslationModelTier> tier;
    if (raw == QLatin1String("basic"))
        tier = TranslationModelTier::basic;
    else if (raw == QLatin1String("advanced") && advancedModelAvailable_)
        tier = TranslationModelTier::advanced;
    if (!tier)
        return;
    modelSelector_->updatePresentation();
    if (onModelChange_)
        onModelChange_(*tier);
}

void OverlayWindowController::handlePeekChange(bool peeking) {
    if (contentView_->isShowingOriginal() == peeking)
        return;
    contentView_->setShowingOriginal(peeking);
    contentView_->patchView()->setVisible(!peeking);
    contentView_->pendingView()->setVisible(!peeking);
    // Has to follow setVisible: the update reads the hidden state, stopping the pulse when the
    // peek begins and letting it start again when the peek ends.
    contentView_->pendingView()->update(overlayCaptureRect(model_.frame.get()));
    panel_->updateShape();
}

void OverlayWindowController::dismissPeekTip() {
    defaults_.setValue(peekTipDismissedKey, Json(true));
    if (OriginalPeekTipView* tip = peekTip_.data()) {
        tip->hide();
        // The click that asked for this is still being delivered to the tip.
        tip->deleteLater();
    }
    // The tip object lives on until the event loop deletes it, so both pointers are cleared now:
    // layoutControls stops placing it and the container no longer refers to it.
    peekTip_.clear();
    rootView_->interactiveSubview.clear();
    panel_->updateShape();
}

} // namespace norvale
