// The compact chip in the top-left area of the overlay panel that switches between the basic and the
// advanced local model tier.
#pragma once

#include <QComboBox>
#include <QFont>
#include <QString>

#include <functional>

namespace norvale {

// A pop-up button: at rest a faint 26 × 22 chip showing a processor symbol; while the pointer is over
// it or its menu is open it widens to show the selected tier's short title and a chevron.
//
// The window controller fills the items: the text of an item is its full title (also the tool tip
// and accessible description while selected), its data (Qt::UserRole) is the tier's raw value,
// "basic" or "advanced"; it sets enabled states and tool tips per item, listens to activation, places
// the selector (90 from the leading edge, 16 from the top) and calls updatePresentation after every
// (re)configuration, re-localisation and selection. The selector calls updatePresentation itself on
// hover and when its menu opens or closes. Main thread only.
class OverlayModelSelector : public QComboBox {
public:
    static constexpr int collapsedWidth = 26;
    static constexpr int chipHeight = 22;

    explicit OverlayModelSelector(QWidget* parent = nullptr);

    // Recomputes expansion, width (ceil(title width) + 42 expanded, 26 collapsed), opacity (1.0 or
    // 0.48), tool tip and accessible description, then tells onPresentationChanged the width.
    void updatePresentation();

    // The short title of the selected tier ("基础模型" or "高级模型", localised); empty when no item is
    // selected or its data is not a tier's raw value.
    QString selectedTitle() const;

    // Told the new width after every presentation update.
    std::function<void(int)> onPresentationChanged;

    bool isExpanded() const { return isExpanded_; }
    bool isMenuOpen() const { return menuOpen_; }
    double opacity() const { return opacity_; }
    const QFont& labelFont() const { return labelFont_; }

    void showPopup() override;
    void hidePopup() override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool pointerInside_ = false;
    bool menuOpen_ = false;
    bool isExpanded_ = false;
    double opacity_ = 0.48;
    QFont labelFont_;
};

} // namespace norvale
