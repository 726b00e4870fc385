// The first image the clipboard offers, for the clipboard variants of the image commands and the window.
#pragma once

#include <QImage>

class QMimeData;

#include <optional>

namespace norvale {

// The first image the data offers: its image, else the first image file among its file URLs, else its
// PNG or TIFF data; nothing when none loads. Used for the clipboard and for dropped data.
std::optional<QImage> readMimeDataImage(const QMimeData& data);

// The clipboard's image, else the first image file among the file URLs it holds, else its PNG or TIFF
// data; nothing when none loads or when there is no display to ask. Makes the process's Qt application
// on the X display when there is none yet (see ensureGuiApplication). Call from the main thread.
std::optional<QImage> readPasteboardImage();

} // namespace norvale
