// Reading an image from the X clipboard through Qt.
#include "backend/image/PasteboardImage.h"

#include "imagecore/GuiApplication.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace norvale {
namespace {

// Finds an image in clipboard or dropped data by trying the sources in turn, from a ready-made
// image through local files to encoded bytes. A candidate passes through one check that turns a
// null or zero-sized image into nothing, so a failed load in the first two sources lets the search
// go on.
std::optional<QImage> usable(QImage image) {
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return std::nullopt;
    return image;
}

} // namespace

std::optional<QImage> readMimeDataImage(const QMimeData& data) {
    if (data.hasImage())
        if (std::optional<QImage> image = usable(qvariant_cast<QImage>(data.imageData())))
            return image;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile())
            if (std::optional<QImage> image = usable(QImage(url.toLocalFile())))
                return image;
    for (const char* type : {"image/png", "image/tiff"})
        if (data.hasFormat(type))
            return usable(QImage::fromData(data.data(type)));
    return std::nullopt;
}

std::optional<QImage> readPasteboardImage() {
    // Must come first: Qt's clipboard belongs to the application object and cannot be asked before
    // one exists.
    if (!ensureGuiApplication(GuiPlatform::desktop))
        return std::nullopt;
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard != nullptr ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    if (data == nullptr)
        return std::nullopt;
    return readMimeDataImage(*data);
}

} // namespace norvale
