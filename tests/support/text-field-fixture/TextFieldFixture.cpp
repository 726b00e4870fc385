// A window with one text field holding a given text and selection, exposed to the accessibility
// tree. It prints the field's text on a line of its own at start and after every change.
//
//   NorvaleTextFieldFixture --text T [--selection-start N --selection-length N] [--read-only]
//                           [--title T]
// Offsets count UTF-16 code units.
#include <QApplication>
#include <QLineEdit>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void printLine(const QString& text) {
    QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    // Qt joins the accessibility bus only when asked to or when a screen reader runs.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication application(argc, argv);

    QString text, title = "Text field fixture";
    int selectionStart = 0, selectionLength = 0;
    bool readOnly = false;
    QStringList arguments = application.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& name = arguments[i];
        QString value = i + 1 < arguments.size() ? arguments[i + 1] : QString();
        if (name == "--text")
            text = value, ++i;
        else if (name == "--selection-start")
            selectionStart = value.toInt(), ++i;
        else if (name == "--selection-length")
            selectionLength = value.toInt(), ++i;
        else if (name == "--title")
            title = value, ++i;
        else if (name == "--read-only")
            readOnly = true;
    }

    QWidget window;
    window.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(text, &window);
    field->setReadOnly(readOnly);
    layout->addWidget(field);
    window.resize(480, 80);
    QObject::connect(field, &QLineEdit::textChanged, [](const QString& changed) { printLine(changed); });

    field->setSelection(selectionStart, selectionLength);
    field->setFocus();
    window.show();
    window.activateWindow();
    printLine(field->text());
    return application.exec();
}
