// The peek hint: a wrapping label and a flat dismiss button on a light rounded card.
#include "realtime/shell/OriginalPeekTipView.h"

#include "realtime/shell/ViewText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace norvale {

namespace {

QColor grey(double white) {
    return QColor::fromRgbF(static_cast<float>(white), static_cast<float>(white), static_cast<float>(white), 1);
}

} // namespace

OriginalPeekTipView::OriginalPeekTipView(QWidget* parent)
    : QWidget(parent), label_(new QLabel(this)), dismiss_(new QPushButton(this)) {
    // The tip keeps its light look whatever the desktop theme.
    QPalette light;
    light.setColor(QPalette::WindowText, grey(0.28));
    light.setColor(QPalette::ButtonText, grey(0.48));
    setPalette(light);
    setAttribute(Qt::WA_NoSystemBackground);
    setMinimumHeight(30);

    QFont labelFont;
    labelFont.setPixelSize(11);
    label_->setFont(labelFont);
    label_->setWordWrap(true);
    QSizePolicy labelPolicy = label_->sizePolicy();
    labelPolicy.setHorizontalPolicy(QSizePolicy::Preferred);
    label_->setSizePolicy(labelPolicy);

    QFont buttonFont;
    buttonFont.setPixelSize(10);
    buttonFont.setWeight(QFont::Medium);
    dismiss_->setFont(buttonFont);
    dismiss_->setFlat(true);
    dismiss_->setFocusPolicy(Qt::NoFocus);
    dismiss_->setCursor(Qt::ArrowCursor);
    dismiss_->setObjectName(dismissIdentifier);
    dismiss_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    dismiss_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; color: rgb(122, 122, 122); }"));
    QObject::connect(dismiss_, &QPushButton::clicked, [this] { dismissTip(); });

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 7, 9, 7);
    layout->setSpacing(10);
    layout->addWidget(label_, 1);
    layout->addWidget(dismiss_, 0, Qt::AlignVCenter);

    updateTexts();
}

void OriginalPeekTipView::updateTexts() {
    label_->setText(viewText("按住 Shift 可查看原文"));
    dismiss_->setText(viewText("知道了"));
    dismiss_->setToolTip(viewText("不再提示"));
    dismiss_->setAccessibleName(dismiss_->text());
    updateGeometry();
}

void OriginalPeekTipView::dismissTip() {
    if (onDismiss)
        onDismiss();
}

void OriginalPeekTipView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.07f), 0.5));
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.9f));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 7, 7);
}

} // namespace norvale
