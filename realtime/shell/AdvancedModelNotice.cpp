// The advanced-model notice: the processor check, the shown flag and the message box.
#include "realtime/shell/AdvancedModelNotice.h"

#include "realtime/shell/ViewText.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include <algorithm>
#include <fstream>
#include <vector>

namespace norvale {

namespace {

// Decides from the processor's brand and a stored flag whether the notice is due, and shows it.
// The brand is read from the kernel, split into lower-case words and tested for certain processor
// classes; only if that does not settle it are the defaults read. Neither the check nor the box
// writes the flag, so the caller has to store it. This helper accepts lower-case letters only,
// which is why brandWords folds case before calling it.
bool isAsciiAlphanumeric(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
}

// The brand lower-cased and split at every character that is not a letter or digit. Bytes of
// non-ASCII characters stay inside their word, so no multi-byte letter splits a word.
std::vector<std::string> brandWords(std::string_view brand) {
    std::vector<std::string> words;
    std::string word;
    for (char c : brand) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 'A' && byte <= 'Z')
            byte = static_cast<unsigned char>(byte - 'A' + 'a');
        // Any other byte ends the word: "Apple M3 Pro" gives "apple", "m3", "pro", and "Core(TM)"
        // gives "core", "tm".
        if (isAsciiAlphanumeric(byte) || byte >= 0x80) {
            word.push_back(static_cast<char>(byte));
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            // A moved-from string has no specified content, so it is cleared before the next word
            // is collected.
            word.clear();
        }
    }
    // The last word usually has no separator after it and would be lost without this step.
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

} // namespace

std::string cpuBrandString() {
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line)) {
        if (line.rfind("model name", 0) != 0)
            continue;
        std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            return {};
        // Skips the blanks after the colon, so "model name", a tab and ": Apple M2" give "Apple
        // M2"; a line with only blanks there gives an empty string.
        std::size_t start = line.find_first_not_of(" \t", colon + 1);
        return start == std::string::npos ? std::string() : line.substr(start);
    }
    return {};
}

bool shouldShowAdvancedModelNotice(std::string_view brand, const UserDefaults& defaults) {
    std::vector<std::string> words = brandWords(brand);
    auto has = [&](std::string_view word) { return std::find(words.begin(), words.end(), word) != words.end(); };
    // Both parts must match: "Apple M2 Max" ends here, while a brand with "pro" but no "apple"
    // goes on to the stored flag, as does an empty brand.
    if (has("apple") && (has("pro") || has("max") || has("ultra")))
        return false;
    std::optional<Json> shown = defaults.value(advancedModelNoticeShownKey);
    // Only a stored boolean true counts as shown; a missing key, false, or a value of another type
    // such as 1 leaves the notice due.
    return !(shown && shown->is_boolean() && shown->get<bool>());
}

QWidget* showAdvancedModelNotice() {
    // The pointer turns null by itself when the box is destroyed, so the next call after closing
    // builds a new one.
    static QPointer<QMessageBox> open;
    if (!open.isNull()) {
        open->raise();
        return open.data();
    }
    auto* notice =
        new QMessageBox(QMessageBox::Information, viewText("使用本地高级模型"), viewText("使用本地高级模型"));
    notice->setInformativeText(viewText(
        "高级模型的翻译更精准，但在这台 Mac 上，速度可能比基础模型稍慢。如果等待时间较长，建议切回基础模型。"));
    notice->addButton(viewText("知道了"), QMessageBox::AcceptRole);
    // Flags and modality are set before show, because changing window flags on a visible widget
    // hides it and a modality change has no effect until it is shown again.
    notice->setWindowFlag(Qt::WindowStaysOnTopHint);
    notice->setWindowModality(Qt::NonModal);
    // The box has no parent to delete it, so closing it must.
    notice->setAttribute(Qt::WA_DeleteOnClose);
    open = notice;
    notice->show();
    notice->raise();
    notice->activateWindow();
    return notice;
}

} // namespace norvale
