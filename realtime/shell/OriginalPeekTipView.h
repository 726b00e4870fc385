// The small hint inside the overlay that tells the user to hold Shift to see the source text, with a
// button that dismisses it for good.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace norvale {

// Always light, white at 0.9 with a faint border, at least 30 high; the label wraps. The window
// controller gives it its width and place in the panel, keeps the dismissal and sets onDismiss.
// Main thread only.
class OriginalPeekTipView : public QWidget {
public:
    // The dismiss button's object name, for automation.
    static constexpr const char* dismissIdentifier = "realtime-original-peek-dismiss";

    explicit OriginalPeekTipView(QWidget* parent = nullptr);

    // Called when the user clicks the dismiss button.
    std::function<void()> onDismiss;

    // Sets the label, the button title and its tool tip in the current interface language. Called at
    // creation and on every language switch.
    void updateTexts();

    QLabel* label() const { return label_; }
    QPushButton* dismissButton() const { return dismiss_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void dismissTip();

    QLabel* label_;
    QPushButton* dismiss_;
};

} // namespace norvale
