// The screen capture system of the X11 display: content queries, streams and still display images.
#include "platform/screencapture/ScreenCaptureSystem.h"

#include "platform/screencapture/X11CaptureStream.h"
#include "platform/screencapture/X11Support.h"

#include <algorithm>
#include <mutex>

namespace norvale {
namespace {

// Serves window listings and still images over two separate connections, each opened on first use
// and guarded by its own mutex, so a large image read does not hold up a listing. The public calls
// that need a connection lock first and then go through queryConnection() or imageConnection(),
// which return nullptr rather than an unusable one. makeStream() uses neither: it only checks the
// configuration and passes it on.
class X11ScreenCaptureSystem final : public ScreenCaptureSystem {
public:
    ShareableContent shareableContent() override {
        std::lock_guard lock(queryMutex_);
        x11::Connection* connection = queryConnection();
        if (connection == nullptr)
            return {};
        ShareableContent content;
        content.displays.push_back(connection->display());
        // A window without a known process is still listed; it just adds no application.
        for (xcb_window_t window : connection->children(connection->root())) {
            CaptureWindow entry{window, connection->owningProcess(window)};
            content.windows.push_back(entry);
            if (!entry.owningProcessID)
                continue;
            CaptureApplication application{*entry.owningProcessID};
            // Keeps one entry per process: windows of processes 10, 20 and 10 give the
            // applications 10 and 20.
            if (std::find(content.applications.begin(), content.applications.end(), application) ==
                content.applications.end())
                content.applications.push_back(application);
        }
        // children() and owningProcess() answer a lost connection with empty results, so without
        // this check a list cut short would pass for a complete one.
        if (xcb_connection_has_error(connection->get()))
            throw ScreenCaptureError("The X display connection broke");
        return content;
    }

    std::unique_ptr<CaptureStream> makeStream(const ContentFilter& filter, const StreamConfiguration& configuration,
                                              CaptureSampleHandler handler) override {
        if (configuration.pixelFormat != CapturePixelFormat::bgra8)
            throw ScreenCaptureError("Only 32-bit BGRA frames can be captured");
        if (configuration.capturesAudio)
            throw ScreenCaptureError("Audio cannot be captured");
        return std::make_unique<X11CaptureStream>(filter, configuration, std::move(handler));
    }

    std::vector<CaptureDisplay> screens() override {
        std::lock_guard lock(queryMutex_);
        x11::Connection* connection = queryConnection();
        if (connection == nullptr)
            return {};
        return {connection->display()};
    }

    bool hasDisplayImage() override {
        std::lock_guard lock(imageMutex_);
        // Called for its side effect: it fills imageAvailable_, which the next line dereferences.
        imageConnection();
        return *imageAvailable_;
    }

    std::optional<PixelBuffer> displayImage(std::uint32_t displayID) override {
        std::lock_guard lock(imageMutex_);
        // imageConnection() has to come first, since the other two conditions dereference image_.
        // The format check guarantees the four bytes per pixel assumed below.
        if (imageConnection() == nullptr || image_->display().displayID != displayID ||
            image_->pixelFormat() != CapturePixelFormat::bgra8)
            return std::nullopt;
        xcb_connection_t* c = image_->get();
        int width = image_->screen()->width_in_pixels;
        int height = image_->screen()->height_in_pixels;
        // The size dates from the connection setup. If the root has shrunk since, the server
        // refuses the request and the null reply ends in nullopt.
        x11::Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, image_->root(), 0, 0, static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), x11::planeMask(image_->screen()->root_depth)),
            nullptr));
        PixelBuffer buffer;
        buffer.width = width;
        buffer.height = height;
        buffer.bytesPerRow = static_cast<std::size_t>(width) * 4;
        std::size_t size = buffer.bytesPerRow * static_cast<std::size_t>(height);
        // Guards the copy below against a short reply: 1920 x 1080 needs 8,294,400 bytes.
        if (!reply || static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < size)
            return std::nullopt;
        const std::uint8_t* data = xcb_get_image_data(reply.get());
        buffer.bytes.assign(data, data + size);
        // Source and target are the same buffer, so this only sets the alpha bytes.
        x11::copyOpaqueRows(buffer.bytes.data(), buffer.bytesPerRow, buffer.bytes.data(), buffer.bytesPerRow, width,
                            height);
        return buffer;
    }

private:
    // The connection for still images. Whether images can be taken at all is decided by the first
    // attempt to connect; a connection that breaks later is opened again on the next call.
    x11::Connection* imageConnection() {
        // Empty means not tried yet. A first failure is final: false is never retried, while true
        // stays true even if the connection breaks and reopening fails.
        if (!imageAvailable_) {
            image_ = std::make_unique<x11::Connection>();
            imageAvailable_ = image_->usable();
        } else if (*imageAvailable_ && !image_->usable()) {
            image_ = std::make_unique<x11::Connection>();
        }
        return *imageAvailable_ && image_->usable() ? image_.get() : nullptr;
    }

    // The connection for queries, opened again when the last one broke; nullptr without a display.
    x11::Connection* queryConnection() {
        // Unlike the image connection, a failed attempt here is repeated on every call.
        if (!query_ || !query_->usable())
            query_ = std::make_unique<x11::Connection>();
        return query_->usable() ? query_.get() : nullptr;
    }

    std::mutex queryMutex_;
    std::unique_ptr<x11::Connection> query_;
    std::mutex imageMutex_;
    std::unique_ptr<x11::Connection> image_;
    std::optional<bool> imageAvailable_;
};

} // namespace

std::shared_ptr<ScreenCaptureSystem> x11ScreenCaptureSystem() {
    return std::make_shared<X11ScreenCaptureSystem>();
}

} // namespace norvale
