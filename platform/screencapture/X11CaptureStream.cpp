// The X11 capture stream: at most one frame per interval, only after the screen changed, on a thread
// of its own.
#include "platform/screencapture/X11CaptureStream.h"

#include "platform/screencapture/X11ScreenChanges.h"
#include "platform/screencapture/X11Support.h"

#include <xcb/composite.h>
#include <xcb/shm.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <utility>

namespace norvale {

namespace {

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    PixelRect intersected(const PixelRect& other) const {
        int left = std::max(x, other.x);
        int top = std::max(y, other.y);
        int right = std::min(x + width, other.x + other.width);
        int bottom = std::min(y + height, other.y + other.height);
        if (right <= left || bottom <= top)
            return {};
        return {left, top, right - left, bottom - top};
    }
};

// Rounds a coordinate into the X protocol's 16-bit range.
int protocolCoordinate(double value) {
    return clampedInt(std::round(value), -32768, 32767);
}

} // namespace

// Everything the capture thread owns: the connection, the shared segment and the window caches.
class X11CaptureStream::Capturer {
public:
    Capturer(const ContentFilter& filter, const StreamConfiguration& configuration) : filter_(filter) {
        if (!connection_.usable())
            throw ScreenCaptureError("The X display cannot be reached");
        format_ = connection_.pixelFormat();
        PixelRect root{0, 0, connection_.screen()->width_in_pixels, connection_.screen()->height_in_pixels};
        const Rect& display = filter.display.frame;
        const Rect& source = configuration.sourceRect;
        area_ = PixelRect{protocolCoordinate(display.minX() + source.minX()),
                          protocolCoordinate(display.minY() + source.minY()), protocolCoordinate(source.width),
                          protocolCoordinate(source.height)}
                    .intersected(root);
        if (area_.isEmpty())
            throw ScreenCaptureError("The capture rectangle lies outside the X screen");
        background_ = backgroundPixel(configuration.backgroundColor);
        canvas_.resize(static_cast<std::size_t>(area_.width) * area_.height * 4);
        attachSharedSegment();
        leavesWindowsOut_ = (filter.excludedApplication || !filter.excludedWindows.empty()) && redirectWindows();
        changes_ = std::make_unique<x11::ScreenChanges>(connection_.get(), connection_.root());
        if (leavesWindowsOut_) {
            wallpaperAtom_ = connection_.atom("_XROOTPMAP_ID");
            changes_->watchRootProperty(wallpaperAtom_);
        }
    }

    ~Capturer() {
        if (segmentAttached_)
            xcb_shm_detach(connection_.get(), segment_);
        if (sharedBytes_ != nullptr)
            shmdt(sharedBytes_);
    }

    int rootDepth() const { return connection_.screen()->root_depth; }

    bool lost() const { return xcb_connection_has_error(connection_.get()) != 0; }

    // Whether the screen may look different from the last frame taken (always before the first, and
    // after a frame that could not be taken). The answer covers everything drawn before the call.
    bool changed() { return changes_->takeChanges() | std::exchange(retake_, false); }

    // Blocks until the server reports something or `wakeDescriptor` becomes readable.
    void waitForChange(int wakeDescriptor) const { changes_->waitForEvents(wakeDescriptor); }

    // Takes one frame; false when the display went away or the image was refused.
    bool capture(CaptureSample& sample) {
        retake_ = !takeFrame(sample);
        return !retake_;
    }

private:
    bool takeFrame(CaptureSample& sample) {
        xcb_connection_t* c = connection_.get();
        if (xcb_connection_has_error(c))
            return false;
        sample.width = area_.width;
        sample.height = area_.height;
        sample.bytesPerRow = static_cast<std::size_t>(area_.width) * 4;
        sample.format = format_;

        std::vector<xcb_window_t> shown = leavesWindowsOut_ ? viewableTopLevels() : std::vector<xcb_window_t>{};
        std::set<xcb_window_t> left = leavesWindowsOut_ ? windowsLeftOut(shown) : std::set<xcb_window_t>{};
        bool composing = std::any_of(shown.begin(), shown.end(), [&](xcb_window_t w) { return left.count(w) > 0; });
        if (!composing) {
            if (sharedBytes_ != nullptr) {
                if (!readIntoSegment(connection_.root(), rootDepth(), area_.x, area_.y, area_.width, area_.height))
                    return false;
                x11::copyOpaqueRows(sharedBytes_, sample.bytesPerRow, sharedBytes_, sample.bytesPerRow, area_.width,
                                    area_.height);
                sample.pixels = sharedBytes_;
                return true;
            }
            if (!readInto(connection_.root(), rootDepth(), area_.x, area_.y, area_.width, area_.height, canvas_.data(),
                          sample.bytesPerRow))
                return false;
            sample.pixels = canvas_.data();
            return true;
        }

        // Bottom to top, every shown window but ours, over the desktop.
        fillWithDesktop(sample.bytesPerRow);
        std::vector<xcb_get_geometry_cookie_t> cookies;
        for (xcb_window_t window : shown)
            cookies.push_back(xcb_get_geometry(c, window));
        for (std::size_t i = 0; i < shown.size(); ++i) {
            x11::Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, cookies[i], nullptr));
            if (!geometry || left.count(shown[i]) > 0 || (geometry->depth != 24 && geometry->depth != 32))
                continue;
            int border = geometry->border_width;
            PixelRect outer{geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border};
            PixelRect visible = outer.intersected(area_);
            if (visible.isEmpty())
                continue;
            xcb_pixmap_t pixmap = xcb_generate_id(c);
            xcb_composite_name_window_pixmap(c, shown[i], pixmap);
            std::uint8_t* target =
                canvas_.data() +
                (static_cast<std::size_t>(visible.y - area_.y) * area_.width + (visible.x - area_.x)) * 4;
            readInto(pixmap, geometry->depth, visible.x - outer.x, visible.y - outer.y, visible.width, visible.height,
                     target, sample.bytesPerRow);
            xcb_free_pixmap(c, pixmap);
        }
        sample.pixels = canvas_.data();
        return !xcb_connection_has_error(c);
    }

    static std::array<std::uint8_t, 4> backgroundPixel(const std::array<double, 4>& rgba) {
        auto channel = [](double value) {
            return static_cast<std::uint8_t>(clampedInt(std::round(value * 255), 0, 255));
        };
        return {channel(rgba[2]), channel(rgba[1]), channel(rgba[0]), 0xff};
    }

    void attachSharedSegment() {
        xcb_connection_t* c = connection_.get();
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_shm_id);
        if (extension == nullptr || !extension->present)
            return;
        int id = shmget(IPC_PRIVATE, canvas_.size(), IPC_CREAT | 0600);
        if (id < 0)
            return;
        void* address = shmat(id, nullptr, 0);
        if (address != reinterpret_cast<void*>(-1)) {
            segment_ = xcb_generate_id(c);
            x11::Reply<xcb_generic_error_t> error(
                xcb_request_check(c, xcb_shm_attach_checked(c, segment_, static_cast<std::uint32_t>(id), 0)));
            if (!error) {
                segmentAttached_ = true;
                sharedBytes_ = static_cast<std::uint8_t*>(address);
            } else {
                shmdt(address);
            }
        }
        shmctl(id, IPC_RMID, nullptr); // goes away once both sides detach
    }

    // Puts every top-level window into an off-screen pixmap that the server keeps composing onto the
    // screen itself, so that each window's own pixels can be read even where ours covers it.
    bool redirectWindows() {
        xcb_connection_t* c = connection_.get();
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_composite_id);
        if (extension == nullptr || !extension->present)
            return false;
        x11::Reply<xcb_composite_query_version_reply_t> version(
            xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
        if (!version || (version->major_version == 0 && version->minor_version < 2))
            return false;
        x11::Reply<xcb_generic_error_t> error(xcb_request_check(
            c, xcb_composite_redirect_subwindows_checked(c, connection_.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
        return !error;
    }

    // The desktop beneath every window: the wallpaper pixmap that desktop setters publish on the root
    // window, else the configured colour (the root of a desktop without wallpaper is usually black).
    // The wallpaper's pixels are read again when another one is published or its pixmap is drawn
    // into in place (without damage reports: once a second).
    void fillWithDesktop(std::size_t bytesPerRow) {
        bool published = false;
        if (changes_->takeWatchedPropertyChange()) {
            std::optional<xcb_pixmap_t> wallpaper = rootWallpaper();
            published = wallpaper != wallpaperShown_;
            wallpaperShown_ = wallpaper;
            changes_->watchPixmap(wallpaper);
        }
        bool drawnInto = changes_->takePixmapChanges();
        if (published || (changes_->reportsDamage() ? drawnInto : everySecond(wallpaperReadAt_))) {
            wallpaperPixels_.resize(canvas_.size());
            if (!wallpaperShown_ || !readInto(*wallpaperShown_, rootDepth(), area_.x, area_.y, area_.width,
                                              area_.height, wallpaperPixels_.data(), bytesPerRow))
                wallpaperPixels_.clear();
        }
        if (wallpaperPixels_.size() == canvas_.size()) {
            std::copy(wallpaperPixels_.begin(), wallpaperPixels_.end(), canvas_.begin());
            return;
        }
        for (std::size_t offset = 0; offset < bytesPerRow; offset += 4)
            std::copy(background_.begin(), background_.end(), canvas_.begin() + static_cast<std::ptrdiff_t>(offset));
        for (std::size_t offset = bytesPerRow; offset < canvas_.size(); offset += bytesPerRow)
            std::copy_n(canvas_.begin(), bytesPerRow, canvas_.begin() + static_cast<std::ptrdiff_t>(offset));
    }

    // True on the first call and then when a second passed since the last true answer.
    static bool everySecond(std::optional<std::chrono::steady_clock::time_point>& last) {
        const auto now = std::chrono::steady_clock::now();
        if (last && now - *last < std::chrono::seconds(1))
            return false;
        last = now;
        return true;
    }

    std::optional<xcb_pixmap_t> rootWallpaper() {
        xcb_connection_t* c = connection_.get();
        if (wallpaperAtom_ == XCB_ATOM_NONE)
            return std::nullopt;
        x11::Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c, xcb_get_property(c, 0, connection_.root(), wallpaperAtom_, XCB_ATOM_PIXMAP, 0, 1), nullptr));
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
            return std::nullopt;
        xcb_pixmap_t pixmap = *static_cast<const xcb_pixmap_t*>(xcb_get_property_value(reply.get()));
        return pixmap != XCB_PIXMAP_NONE ? std::optional<xcb_pixmap_t>(pixmap) : std::nullopt;
    }

    std::vector<xcb_window_t> viewableTopLevels() {
        xcb_connection_t* c = connection_.get();
        std::vector<xcb_window_t> children = connection_.children(connection_.root());
        std::vector<xcb_get_window_attributes_cookie_t> cookies;
        for (xcb_window_t child : children)
            cookies.push_back(xcb_get_window_attributes(c, child));
        std::vector<xcb_window_t> shown;
        for (std::size_t i = 0; i < children.size(); ++i) {
            x11::Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c, cookies[i], nullptr));
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
                shown.push_back(children[i]);
        }
        return shown;
    }

    // The shown top-level windows that hold a window of the excluded application or an excluded window.
    // Owners are remembered per window; "no owner" is asked again after windows were made, mapped or
    // reparented, and every second, since a window manager frames a client window a moment after it
    // maps.
    std::set<xcb_window_t> windowsLeftOut(const std::vector<xcb_window_t>& shown) {
        bool structureChanged = changes_->takeStructureChanges();
        if (structureChanged || everySecond(ownersForgottenAt_)) {
            for (auto it = owners_.begin(); it != owners_.end();)
                it = it->second ? std::next(it) : owners_.erase(it);
        }
        std::set<xcb_window_t> left;
        if (filter_.excludedApplication) {
            for (xcb_window_t window : shown) {
                auto known = owners_.find(window);
                if (known == owners_.end())
                    known = owners_.emplace(window, connection_.owningProcess(window)).first;
                if (known->second == filter_.excludedApplication)
                    left.insert(window);
            }
        }
        for (std::uint32_t window : filter_.excludedWindows)
            if (std::optional<xcb_window_t> top = topLevelOf(window))
                left.insert(*top);
        return left;
    }

    // The child of the root that holds the window (the window itself when it is one).
    std::optional<xcb_window_t> topLevelOf(xcb_window_t window) {
        for (int level = 0; level < 16; ++level) {
            xcb_window_t parent = XCB_WINDOW_NONE;
            connection_.children(window, &parent);
            if (parent == XCB_WINDOW_NONE)
                return std::nullopt;
            if (parent == connection_.root())
                return window;
            window = parent;
        }
        return std::nullopt;
    }

    bool readIntoSegment(xcb_drawable_t drawable, int depth, int x, int y, int width, int height) {
        xcb_connection_t* c = connection_.get();
        x11::Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, drawable, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                              static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                              x11::planeMask(depth), XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
            nullptr));
        return reply != nullptr;
    }

    // Reads a rectangle of the drawable into `target` rows with an opaque alpha byte.
    bool readInto(xcb_drawable_t drawable, int depth, int x, int y, int width, int height, std::uint8_t* target,
                  std::size_t targetBytesPerRow) {
        std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
        if (sharedBytes_ != nullptr) {
            if (!readIntoSegment(drawable, depth, x, y, width, height))
                return false;
            x11::copyOpaqueRows(sharedBytes_, rowBytes, target, targetBytesPerRow, width, height);
            return true;
        }
        xcb_connection_t* c = connection_.get();
        x11::Reply<xcb_get_image_reply_t> reply(
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(x),
                                              static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                                              static_cast<std::uint16_t>(height), x11::planeMask(depth)),
                                nullptr));
        if (!reply || static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < rowBytes * height)
            return false;
        x11::copyOpaqueRows(xcb_get_image_data(reply.get()), rowBytes, target, targetBytesPerRow, width, height);
        return true;
    }

    ContentFilter filter_;
    x11::Connection connection_;
    CapturePixelFormat format_ = CapturePixelFormat::unknown;
    PixelRect area_; // root pixels captured
    std::array<std::uint8_t, 4> background_{};
    xcb_atom_t wallpaperAtom_ = XCB_ATOM_NONE;
    std::optional<xcb_pixmap_t> wallpaperShown_;
    std::vector<std::uint8_t> wallpaperPixels_;
    std::vector<std::uint8_t> canvas_;
    xcb_shm_seg_t segment_ = 0;
    bool segmentAttached_ = false;
    std::uint8_t* sharedBytes_ = nullptr;
    bool leavesWindowsOut_ = false;
    std::map<xcb_window_t, std::optional<std::int32_t>> owners_;
    std::optional<std::chrono::steady_clock::time_point> ownersForgottenAt_;
    std::optional<std::chrono::steady_clock::time_point> wallpaperReadAt_;
    std::unique_ptr<x11::ScreenChanges> changes_; // last: it ends before the connection
    bool retake_ = false;
};

X11CaptureStream::X11CaptureStream(ContentFilter filter, StreamConfiguration configuration,
                                   CaptureSampleHandler handler)
    : filter_(std::move(filter)), configuration_(std::move(configuration)), handler_(std::move(handler)) {}

X11CaptureStream::~X11CaptureStream() {
    stopCapture();
    if (wakeDescriptor_ >= 0)
        close(wakeDescriptor_);
}

void X11CaptureStream::startCapture() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable() || stopping_)
        return;
    if (wakeDescriptor_ < 0)
        wakeDescriptor_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeDescriptor_ < 0)
        throw ScreenCaptureError("The capture thread cannot be set up");
    capturer_ = std::make_unique<Capturer>(filter_, configuration_);
    thread_ = std::thread([this] { run(); });
}

void X11CaptureStream::stopCapture() {
    std::thread ending;
    int wake = -1;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ending = std::move(thread_);
        wake = wakeDescriptor_;
    }
    wake_.notify_all();
    if (wake >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(wake, &one, sizeof one);
    }
    if (ending.joinable())
        ending.join();
    capturer_.reset(); // ends the redirection with the connection
}

// A frame is taken only when the server reported a change since the last one, at most once per
// interval: a still screen costs no image transfer and no frame, and the thread sleeps until the
// next report.
void X11CaptureStream::run() {
    auto next = std::chrono::steady_clock::now();
    while (true) {
        {
            std::unique_lock lock(mutex_);
            if (wake_.wait_until(lock, next, [this] { return stopping_; }))
                return;
        }
        if (!capturer_->changed()) {
            capturer_->waitForChange(wakeDescriptor_);
            continue;
        }
        next = std::chrono::steady_clock::now() + configuration_.minimumFrameInterval;
        CaptureSample sample;
        if (capturer_->capture(sample)) {
            if (handler_)
                handler_(sample);
        } else if (capturer_->lost()) {
            return; // the display went away: no more frames
        }
    }
}

} // namespace norvale
