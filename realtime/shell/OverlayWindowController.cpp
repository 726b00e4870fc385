// The overlay window controller: first frame, view tree, drags, placement and the model selector.
#include "realtime/shell/OverlayWindowController.h"

#include "imagecore/WindowPlacement.h"
#include "realtime/services/InterfaceLocalization.h"
#include "realtime/shell/OverlayGeometry.h"
#include "realtime/shell/ScreenCoordinates.h"

#include <QCursor>
#include <QScreen>
#include <QStandardItemModel>

namespace norvale {
namespace {

constexpr double selectorLeading = 90;
constexpr double selectorTop = 16;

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
    Rect visible = qtRect(screen->availableGeometry());
    Size wanted = size.value_or(firstPanelSize(visible));
    return screenRectFromQt(WindowPlacement::frame(wanted, {double(mouse.x()), double(mouse.y())}, visible));
}

std::string tierRawValue(TranslationModelTier tier) {
    return std::string(rawValue(tier));
}

} // namespace

OverlayWindowController::OverlayWindowController(OverlayModel& model, std::function<void()> onClose,
                                                 std::function<void()> onInteractionBegan,
                                                 std::function<void()> onInteractionEnded)
    : model_(model), onClose_(std::move(onClose)), onInteractionBegan_(std::move(onInteractionBegan)),
      onInteractionEnded_(std::move(onInteractionEnded)) {
    Rect firstFrame = frameAtMouse(std::nullopt).value_or(model_.frame.get());
    model_.frame = firstFrame;

    panel_ = std::make_unique<OverlayPanel>(firstFrame);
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
        panel_->activeInteraction = OverlayPanel::Interaction{handle, mouse, panel_->frame()};
    };
    container->onUpdateInteraction = [this](Point mouse) { resizePanel(mouse); };
    container->onEndInteraction = [this] {
        panel_->activeInteraction.reset();
        if (panel_->onFrameDidChange)
            panel_->onFrameDidChange();
        if (onInteractionEnded_)
            onInteractionEnded_();
    };

    modelSelector_ = new QComboBox(container);
    modelSelector_->setFocusPolicy(Qt::NoFocus);
    QObject::connect(modelSelector_, &QComboBox::activated, [this](int) { selectModel(); });
    container->modelSelector = modelSelector_;
    modelSelector_->hide();
    container->onLayout = [this] { layoutControls(); };

    panel_->setContentView(container);
    panel_->onFrameDidChange = [this] { handlePanelFrameChange(); };
}

OverlayWindowController::~OverlayWindowController() = default;

void OverlayWindowController::layoutControls() {
    QSize selectorSize = modelSelector_->sizeHint();
    modelSelector_->setGeometry(int(selectorLeading), int(selectorTop), selectorSize.width(), selectorSize.height());
}

void OverlayWindowController::resizePanel(const Point& mouse) {
    if (!panel_->activeInteraction)
        return;
    const OverlayPanel::Interaction& drag = *panel_->activeInteraction;
    panel_->setFrame(draggedPanelFrame(drag.handle, drag.startFrame, mouse.x - drag.startScreenPoint.x,
                                       mouse.y - drag.startScreenPoint.y),
                     true);
}

void OverlayWindowController::handlePanelFrameChange() {
    Rect frame = panel_->frame();
    if (model_.frame.get() == frame)
        return;
    model_.frame = frame;
    panel_->updateShape();
}

void OverlayWindowController::showAtCursor() {
    Rect current = panel_->frame();
    if (std::optional<Rect> placed = frameAtMouse(Size{current.width, current.height}))
        panel_->setFrame(*placed, true);
    model_.frame = panel_->frame();
    panel_->orderFrontRegardless();
}

void OverlayWindowController::configureModelSelector(TranslationModelTier selectedTier, bool advancedModelAvailable,
                                                     std::function<void(TranslationModelTier)> onModelChange) {
    advancedModelAvailable_ = advancedModelAvailable;
    onModelChange_ = std::move(onModelChange);
    modelSelector_->clear();
    for (TranslationModelTier tier : {TranslationModelTier::basic, TranslationModelTier::advanced}) {
        std::string title =
            tier == TranslationModelTier::basic ? localizedString("本地基础模型") : localizedString("本地高级模型");
        modelSelector_->addItem(QString::fromStdString(title), QString::fromStdString(tierRawValue(tier)));
        if (auto* items = qobject_cast<QStandardItemModel*>(modelSelector_->model())) {
            items->item(modelSelector_->count() - 1)
                ->setEnabled(tier == TranslationModelTier::basic || advancedModelAvailable_);
        }
    }
    modelSelector_->setCurrentIndex(selectedTier == TranslationModelTier::advanced ? 1 : 0);
    modelSelector_->show();
    refreshModelSelectorTexts();
}

void OverlayWindowController::refreshModelSelectorTexts() {
    if (modelSelector_->count() > 0)
        modelSelector_->setItemText(0, QString::fromStdString(localizedString("本地基础模型")));
    if (modelSelector_->count() > 1) {
        modelSelector_->setItemText(1, QString::fromStdString(localizedString("本地高级模型")));
        modelSelector_->setItemData(
            1,
            advancedModelAvailable_
                ? QVariant()
                : QVariant(QString::fromStdString(localizedString("请在翻译服务设置中启用本地高级模型。"))),
            Qt::ToolTipRole);
    }
    modelSelector_->setAccessibleName(QString::fromStdString(localizedString("翻译模型")));
    layoutControls();
    panel_->updateShape();
}

void OverlayWindowController::selectModel() {
    int index = modelSelector_->currentIndex();
    if (index < 0)
        return;
    QVariant represented = modelSelector_->itemData(index);
    if (!represented.canConvert<QString>())
        return;
    std::string raw = represented.toString().toStdString();
    std::optional<TranslationModelTier> tier;
    if (raw == "basic")
        tier = TranslationModelTier::basic;
    else if (raw == "advanced" && advancedModelAvailable_)
        tier = TranslationModelTier::advanced;
    if (!tier)
        return;
    if (onModelChange_)
        onModelChange_(*tier);
}

} // namespace norvale
