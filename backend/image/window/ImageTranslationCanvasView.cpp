// The image window's canvas widget.
#include "backend/image/window/ImageTranslationCanvasView.h"

#include "backend/image/ImageStatusPresentation.h"
#include "backend/image/PasteboardImage.h"
#include "backend/image/window/ImageCanvasPainter.h"
#include "backend/image/window/ImageWindowGeometry.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

namespace norvale {
namespace {

namespace Geometry = ImageWindowGeometry;

// Clicks, keys and drops become owner callbacks, except for the drawer button, which is handled
// here. Painting reads `state` and `image_` afresh each time, but two parts hold derived copies:
// the drawer's QTextEdit holds text built from `state.extractedRows`, and the spinner timer exists
// according to `state.statusText`. Assigning `state` alone therefore changes neither;
// rebuildTextDrawer and updateStatusAnimation bring them into step.
constexpr int spinnerIntervalMs = 80;

} // namespace

ImageTranslationCanvasView::ImageTranslationCanvasView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    // The drawer widget has to exist from construction on, because setImage, resizeEvent and
    // toggleTextDrawer use it without a null check.
    configureTextDrawer();
}

// The drawer and the timer are child objects of this widget, so Qt deletes them with it.
ImageTranslationCanvasView::~ImageTranslationCanvasView() = default;

ImageTranslationWindowTheme ImageTranslationCanvasView::theme() const {
    // QColor lightness runs from 0 to 255, so 128 splits the range in half: 127 is dark, 128 is
    // light.
    return ImageTranslationWindowTheme::resolve(palette().color(QPalette::Window).lightness() < 128);
}

void ImageTranslationCanvasView::setImage(const QImage& image) {
    image_ = image;
    // The blocks and rows belong to the previous picture. The rows must be emptied before
    // rebuildTextDrawer, which reads them; status, selections and the drawer's open state are
    // kept.
    state.blocks.clear();
    state.extractedRows.clear();
    rebuildTextDrawer();
    update();
}

void ImageTranslationCanvasView::configureTextDrawer() {
    drawerTextView_ = new QTextEdit(this);
    drawerTextView_->setReadOnly(true);
    // This must follow setReadOnly, which replaces the interaction flags with its own; set
    // earlier, keyboard selection would be lost.
    drawerTextView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    drawerTextView_->setFrameShape(QFrame::NoFrame);
    drawerTextView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    drawerTextView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    drawerTextView_->setUndoRedoEnabled(false);
    drawerTextView_->document()->setDocumentMargin(0);
    // A transparent background lets what paintEvent draws show behind the text.
    drawerTextView_->setStyleSheet("QTextEdit { background: transparent; }");
    drawerTextView_->viewport()->setAutoFillBackground(false);
    drawerTextView_->setFont(canvasFont(11.5, QFont::Normal, *this));
    QPalette colours = drawerTextView_->palette();
    colours.setColor(QPalette::Text, qColor(theme().titleText));
    drawerTextView_->setPalette(colours);
    drawerTextView_->hide();
    rebuildTextDrawer();
}

// Replaces the whole document: one insertion per run from textDrawerRuns, each with its own
// character format. The cursor moves past what it inserts, so runs land in order; with no rows the
// drawer ends up as empty as the run list.
void ImageTranslationCanvasView::rebuildTextDrawer() {
    const ImageTranslationWindowTheme colours = theme();
    auto format = [&](double size, QFont::Weight weight, const RGBAColor& color) {
        QTextCharFormat characters;
        characters.setFont(canvasFont(size, weight, *this));
        characters.setForeground(qColor(color));
        return characters;
    };
    const QTextCharFormat header = format(10.5, QFont::DemiBold, colours.secondaryText);
    const QTextCharFormat body = format(11.5, QFont::Normal, colours.titleText);
    const QTextCharFormat translation = format(11.5, QFont::Medium, colours.titleText);
    QTextBlockFormat spacing;
    // LineDistanceHeight adds 2 pixels between lines instead of setting a fixed line height.
    spacing.setLineHeight(2, QTextBlockFormat::LineDistanceHeight);

    drawerTextView_->clear();
    QTextCursor cursor(drawerTextView_->document());
    // Set before any text goes in: line breaks within inserted text start blocks that inherit the
    // current block format, so this one call covers the whole document.
    cursor.setBlockFormat(spacing);
    for (const DrawerTextRun& run : textDrawerRuns(state.extractedRows)) {
        const QTextCharFormat& runFormat = run.style == DrawerTextStyle::header ? header
                                           : run.style == DrawerTextStyle::body ? body
                                                                                : translation;
        cursor.insertText(QString::fromStdString(run.text), runFormat);
    }
    showFirstDrawerRow();
}

// The view's own cursor rides along with every insertion and would keep the drawer at its end.
void ImageTranslationCanvasView::showFirstDrawerRow() {
    drawerTextView_->moveCursor(QTextCursor::Start);
    drawerTextView_->verticalScrollBar()->setValue(drawerTextView_->verticalScrollBar()->minimum());
}

// The timer pointer doubles as the running flag that isSpinning reads, so the timer is created and
// deleted instead of paused. Calling this again with an unchanged status has no effect.
void ImageTranslationCanvasView::updateStatusAnimation() {
    if (interpretImageStatus(state.statusText).tone != ImageStatusTone::working) {
        delete statusAnimationTimer_;
        // Clearing the pointer lets the next working status create a new timer, and keeps a
        // repeated stop harmless, since deleting null does nothing.
        statusAnimationTimer_ = nullptr;
        return;
    }
    // A change from one working status to another keeps the running timer, so the spinner does not
    // stutter.
    if (statusAnimationTimer_ != nullptr)
        return;
    statusAnimationTimer_ = new QTimer(this);
    statusAnimationTimer_->setInterval(spinnerIntervalMs);
    QObject::connect(statusAnimationTimer_, &QTimer::timeout, this, [this] {
        state.spinnerAngle = nextSpinnerAngle(state.spinnerAngle);
        update();
    });
    statusAnimationTimer_->start();
}

void ImageTranslationCanvasView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A null pointer tells the painter there is no picture. The theme is resolved on each paint,
    // so painted colours follow the current palette.
    paintImageCanvas(painter, QSizeF(width(), height()), state, image_.isNull() ? nullptr : &image_, theme());
}

void ImageTranslationCanvasView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutTextDrawer();
}

void ImageTranslationCanvasView::layoutTextDrawer() {
    Rect frame = Geometry::drawerScrollRect(width(), height());
    drawerTextView_->setGeometry(qRect(frame).toAlignedRect());
}

// Closing only hides the text widget, keeping its contents; opening returns it to the first row,
// wherever it was scrolled before.
void ImageTranslationCanvasView::toggleTextDrawer() {
    state.isTextDrawerOpen = !state.isTextDrawerOpen;
    drawerTextView_->setVisible(state.isTextDrawerOpen);
    layoutTextDrawer();
    if (state.isTextDrawerOpen)
        showFirstDrawerRow();
    update();
}

// Toolbar actions fire on press, not release. Presses with another button, or outside the
// toolbar's controls, go to QWidget, whose default handling passes them on to the parent. A hit on
// a control ends here even when its callback is unset.
void ImageTranslationCanvasView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    QPointF point = event->position();
    switch (Geometry::hitTest({point.x(), point.y()}, width())) {
    case Geometry::CanvasHit::targetLanguagePill:
        showTargetLanguageMenu();
        return;
    case Geometry::CanvasHit::enginePill:
        showEngineMenu();
        return;
    case Geometry::CanvasHit::pasteButton:
        if (onPasteImage)
            onPasteImage();
        return;
    case Geometry::CanvasHit::chooseImageButton:
        if (onChooseImage)
            onChooseImage();
        return;
    case Geometry::CanvasHit::screenshotButton:
        if (onScreenshot)
            onScreenshot();
        return;
    case Geometry::CanvasHit::drawerButton:
        toggleTextDrawer();
        return;
    case Geometry::CanvasHit::none:
        break;
    }
    QWidget::mousePressEvent(event);
}

void ImageTranslationCanvasView::showTargetLanguageMenu() {
    Rect pill = Geometry::targetLanguagePillRect();
    // The lambda looks up `onTargetLanguageChange` when an option is picked, not when the menu
    // opens, so the callback set at that moment is the one that runs.
    showOptionMenu(state.targetLanguageOptions, state.selectedTargetLanguage, pill.x, pill.maxY(),
                   [this](const std::string& id) {
                       if (onTargetLanguageChange)
                           onTargetLanguageChange(id);
                   });
}

void ImageTranslationCanvasView::showEngineMenu() {
    Rect pill = Geometry::enginePillRect();
    showOptionMenu(state.engineOptions, state.selectedEngineID, pill.x, pill.maxY(), [this](const std::string& id) {
        if (onEngineChange)
            onEngineChange(id);
    });
}

void ImageTranslationCanvasView::showOptionMenu(const std::vector<ImageToolbarOption>& options,
                                                const std::string& selected, double pillLeft, double pillBottom,
                                                const std::function<void(const std::string&)>& chosen) {
    // popup returns before anything is chosen, so the menu lives on the heap and deletes itself on
    // closing; as a child it also goes if the canvas is destroyed first.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const ImageToolbarOption& option : options) {
        QAction* action = menu->addAction(QString::fromStdString(option.label));
        action->setCheckable(true);
        action->setChecked(option.id == selected);
        // `chosen` and the id are captured by copy because the caller's arguments may be gone by
        // the time an option is picked. Picking one does not touch `state`, so the next menu moves
        // its tick only if the owner has updated the selection. Picking the ticked option calls
        // back too.
        QObject::connect(action, &QAction::triggered, this, [chosen, id = option.id] { chosen(id); });
    }
    // The menu opens 2 pixels below the pill: the language pill spans y 13 to 41, so its menu
    // starts at (18, 43) in canvas coordinates, which mapToGlobal turns into screen coordinates.
    menu->popup(mapToGlobal(QPointF(pillLeft, pillBottom + 2).toPoint()));
}

void ImageTranslationCanvasView::keyPressEvent(QKeyEvent* event) {
    // Ctrl is this platform's command key: Ctrl-V and Ctrl-Shift-V paste.
    if (event->modifiers().testFlag(Qt::ControlModifier) && event->key() == Qt::Key_V) {
        if (onPasteImage)
            onPasteImage();
        // The shortcut counts as handled even without a callback, so it does not travel on to the
        // parent.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ImageTranslationCanvasView::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    // Qt delivers a drop only after the drag was accepted. Using the same readMimeDataImage test
    // as dropEvent keeps the two in agreement about which data is welcome.
    if (data != nullptr && readMimeDataImage(*data)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void ImageTranslationCanvasView::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    std::optional<QImage> image = data != nullptr ? readMimeDataImage(*data) : std::nullopt;
    // The data is read again here, as nothing is kept from the drag's entry; if no image comes
    // out, the drop is refused and the current picture stays.
    if (!image) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (onDroppedImage)
        onDroppedImage(*image);
}

void ImageTranslationCanvasView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        update();
}

} // namespace norvale
