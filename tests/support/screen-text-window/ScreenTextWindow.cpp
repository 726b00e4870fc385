// A Qt Widgets window that shows the lines of a UTF-8 file, one widget per line, so that screens of a
// real Qt program hold known text.
//
//   NorvaleScreenTextWindow --lines FILE [--title T] [--font-px N] [--font FAMILY] [--dark]
//
// A line starting with "[button] " becomes a push button, "[check] " a check box, anything else a
// label; the marker itself is not shown.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

QPalette darkPalette() {
    QPalette palette;
    const QColor window(37, 37, 38), base(30, 30, 30), text(220, 220, 220), button(55, 55, 58);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(38, 79, 120));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

QWidget* widgetFor(const QString& line) {
    static const QString buttonMarker = "[button] ", checkMarker = "[check] ";
    if (line.startsWith(buttonMarker))
        return new QPushButton(line.mid(buttonMarker.size()));
    if (line.startsWith(checkMarker))
        return new QCheckBox(line.mid(checkMarker.size()));
    return new QLabel(line);
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QString linesPath, title = "Qt window", family;
    int fontPixels = 14;
    bool dark = false;
    QStringList arguments = application.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& name = arguments[i];
        QString value = i + 1 < arguments.size() ? arguments[i + 1] : QString();
        if (name == "--lines")
            linesPath = value, ++i;
        else if (name == "--title")
            title = value, ++i;
        else if (name == "--font-px")
            fontPixels = value.toInt(), ++i;
        else if (name == "--font")
            family = value, ++i;
        else if (name == "--dark")
            dark = true;
    }
    QFile file(linesPath);
    if (linesPath.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "NorvaleScreenTextWindow: cannot read the lines file\n");
        return 2;
    }
    if (fontPixels < 6 || fontPixels > 200) {
        std::fprintf(stderr, "NorvaleScreenTextWindow: --font-px must be 6 to 200\n");
        return 2;
    }

    application.setStyle(QStyleFactory::create("Fusion"));
    if (dark)
        application.setPalette(darkPalette());
    QFont font = application.font();
    if (!family.isEmpty())
        font.setFamily(family);
    font.setPixelSize(fontPixels);
    application.setFont(font);

    QWidget window;
    window.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(fontPixels / 2 + 4);
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
        layout->addWidget(widgetFor(line), 0, Qt::AlignLeft);
    layout->addStretch();
    window.show();
    return application.exec();
}
