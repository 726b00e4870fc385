// The headless widget application the view tests draw in.
#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QWidget>

namespace norvale::testing {

// Makes the process's QApplication on the offscreen platform once; needs no display.
inline void ensureViewTestApplication() {
    if (QApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "RealtimeViewsTests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// The widget drawn alone on a transparent image of its size.
inline QImage renderedWidget(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

inline int alphaAt(const QImage& image, int x, int y) {
    return qAlpha(image.pixel(x, y));
}

} // namespace norvale::testing
