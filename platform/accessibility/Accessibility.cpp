// The accessibility tree over AT-SPI2: the bus check, application lookup and element queries.
#include "platform/accessibility/Accessibility.h"
#include "platform/accessibility/AtspiSession.h"

#include "common/text/TextUtilities.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

namespace norvale {
namespace {

using Clock = std::chrono::steady_clock;

// One budget for the whole bus check: the deadline is set once and each D-Bus call in it gets only
// what the earlier ones left over.
constexpr std::chrono::milliseconds trustCheckBudget{1000};
// Per-request time-out towards applications; libatspi's default grants a further 15 s to
// applications it has just discovered, which for a one-shot process is every application.
constexpr int methodCallTimeoutMilliseconds = 800;

// Cuts down to whole milliseconds, so 0.9 ms left already counts as expired. The floor of 0
// matters because libdbus reads a time-out of -1 as its own long default, not as "too late".
int remainingMilliseconds(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// An unset variable and an empty one give the same result, so callers test only for empty().
std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// --- Finding and probing the accessibility bus, with bounded waits only. ---

struct PrivateConnection {
    DBusConnection* connection = nullptr;
    // libdbus requires a private connection to be closed before its last reference goes; a shared
    // one would only be unreferenced.
    ~PrivateConnection() {
        if (connection) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
        }
    }
};

// Sends a method call and waits at most until the deadline. Gives the reply or nullptr.
DBusMessage* callWithDeadline(DBusConnection* connection, DBusMessage* message, Clock::time_point deadline) {
    // Takes over `message` on every path, including the one where the deadline has passed, so
    // callers can build it inside the call and never release it. A null message, which libdbus
    // gives when out of memory, counts as no reply.
    int timeout = remainingMilliseconds(deadline);
    if (message == nullptr || timeout == 0) {
        if (message)
            dbus_message_unref(message);
        return nullptr;
    }
    // The error's text is dropped: an error reply, a time-out and a lost connection all come back
    // as nullptr.
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, message, timeout, &error);
    dbus_message_unref(message);
    dbus_error_free(&error);
    return reply;
}

// Opens a bus and says Hello, as every client of a message bus must first.
bool openBus(const std::string& address, Clock::time_point deadline, PrivateConnection& out) {
    // `out` receives the connection as soon as it opens, even if Hello then fails, so the caller's
    // PrivateConnection closes it either way.
    DBusError error;
    dbus_error_init(&error);
    out.connection = dbus_connection_open_private(address.c_str(), &error);
    dbus_error_free(&error);
    if (out.connection == nullptr)
        return false;
    // Losing the bus must not make libdbus end the process.
    dbus_connection_set_exit_on_disconnect(out.connection, FALSE);
    DBusMessage* reply = callWithDeadline(
        out.connection,
        dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello"),
        deadline);
    // Any method return will do. The unique name that Hello hands out is not needed, since only
    // the fact of an answer counts here.
    bool answered = reply != nullptr && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
    if (reply)
        dbus_message_unref(reply);
    return answered;
}

// The address the display advertises in its root window's AT_SPI_BUS property.
std::string displayBusAddress() {
    // The property is consulted only in a plain X11 session. With WAYLAND_DISPLAY set the result
    // is empty, and the caller goes on to ask the session bus.
    std::string display = environmentValue("DISPLAY");
    if (display.empty() || !environmentValue("WAYLAND_DISPLAY").empty())
        return {};
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display.c_str(), &screenNumber);
    std::string address;
    // xcb_connect gives a connection object even when it fails, so failure is tested here and the
    // object is still released by xcb_disconnect below.
    if (!xcb_connection_has_error(connection)) {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        // The 1 means "only if it exists" and 10 is the length of the name. If no client has ever
        // created the atom, the reply holds XCB_ATOM_NONE instead of a new atom.
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, 10, "AT_SPI_BUS"), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE && screens.rem > 0) {
            // The length limit counts 32-bit units, so 1024 allows up to 4096 bytes of address.
            xcb_get_property_reply_t* reply = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, screens.data->root, atom->atom, XCB_ATOM_STRING, 0, 1024),
                nullptr);
            // Format 8 means a string of bytes; a property that is not set comes back with format
            // 0 and leaves the address empty.
            if (reply && reply->format == 8) {
                int length = xcb_get_property_value_length(reply);
                if (length > 0)
                    address.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                                   static_cast<std::size_t>(length));
            }
            std::free(reply);
        }
        std::free(atom);
    }
    xcb_disconnect(connection);
    // The property's length may include a closing NUL or more after it. Cutting at the first one
    // makes the string equal to what its c_str() shows to libdbus and setenv.
    if (std::size_t end = address.find('\0'); end != std::string::npos)
        address.resize(end);
    return address;
}

// Asks the session bus's org.a11y.Bus for the address (which may start the bus launcher).
std::string sessionBusAddressOfAccessibilityBus(Clock::time_point deadline) {
    std::string session = environmentValue("DBUS_SESSION_BUS_ADDRESS");
    if (session.empty())
        return {}; // never autolaunch a session bus
    // Serves this one question and is closed on return, whichever way the function ends.
    PrivateConnection bus;
    if (!openBus(session, deadline, bus))
        return {};
    DBusMessage* reply = callWithDeadline(
        bus.connection, dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"),
        deadline);
    std::string address;
    const char* text = nullptr;
    // `text` points into the reply's own memory, so it is copied before the reply is released.
    if (reply && dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID) && text)
        address = text;
    if (reply)
        dbus_message_unref(reply);
    return address;
}

// The accessibility bus's address found the way libatspi finds it, when it answers in time.
std::string reachableAccessibilityBus() {
    // The deadline runs across all steps: if the session bus takes 300 ms to give the address, 700
    // ms remain for the accessibility bus to answer Hello.
    Clock::time_point deadline = Clock::now() + trustCheckBudget;
    std::string address = environmentValue("AT_SPI_BUS_ADDRESS");
    // The first source that names an address decides. If that address then does not answer, the
    // later sources are not tried and the result is empty.
    if (address.empty())
        address = displayBusAddress();
    if (address.empty())
        address = sessionBusAddressOfAccessibilityBus(deadline);
    if (address.empty())
        return {};
    // A probe only: the connection closes on return, and the caller passes on the address, not the
    // connection.
    PrivateConnection accessibilityBus;
    return openBus(address, deadline, accessibilityBus) ? address : std::string();
}

// Results of the two one-time steps. Each bool is written inside the call_once of the flag above
// it and read only after that call, which makes the read well ordered between threads. Two flags
// let a caller ask about the bus without starting libatspi.
struct BusState {
    std::once_flag checked;
    bool trusted = false;
    std::once_flag initialised;
    bool ready = false;
};

// Built on first use, so it does not depend on the order in which static objects are initialised.
BusState& busState() {
    static BusState state;
    return state;
}

// --- Elements. ---

template <class T> struct GObjectRef {
    // Adopts a reference the caller already owns and does not add one. Copying is disabled because
    // two holders would both release the same reference.
    T* object = nullptr;
    explicit GObjectRef(T* o = nullptr) : object(o) {}
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    ~GObjectRef() {
        if (object)
            g_object_unref(object);
    }
    T* get() const { return object; }
    explicit operator bool() const { return object != nullptr; }
};

// Takes a GError away and reports whether there was one.
bool failed(GError*& error) {
    // Clearing the pointer lets callers use one GError variable for several requests: GLib expects
    // it to be null at the start of each call.
    if (error == nullptr)
        return false;
    g_error_free(error);
    error = nullptr;
    return true;
}

// Takes over both the text and the error. `error` is a reference, so it is read after the request
// in the same argument list has filled it. An empty text is still a result; only an error or a
// null gives nothing.
std::optional<std::string> takeText(gchar* text, GError*& error) {
    std::optional<std::string> result;
    if (!failed(error) && text != nullptr)
        result = std::string(text);
    g_free(text);
    return result;
}

std::size_t codePointCount(std::string_view text) {
    return unicodeScalars(text).size();
}

// Holds one reference to a libatspi object and turns each query into fresh requests, keeping no
// answers. A failed request becomes an empty result or false, so callers need not know about
// GError.
class AtspiElement final : public AccessibleElement {
public:
    // Adopts the reference and must not get null, since the destructor releases it without a test;
    // wrap() is the way in for pointers that may be null.
    explicit AtspiElement(AtspiAccessible* accessible) : accessible_(accessible) {}
    ~AtspiElement() override { g_object_unref(accessible_); }

    static std::shared_ptr<AccessibleElement> wrap(AtspiAccessible* accessible) {
        if (accessible == nullptr)
            return nullptr;
        return std::make_shared<AtspiElement>(accessible);
    }

    std::optional<std::string> role() override {
        GError* error = nullptr;
        return takeText(atspi_accessible_get_role_name(accessible_, &error), error);
    }

    // An engaged result from the collection query is final, even when it holds a null pointer,
    // which means "asked, and nothing has focus". Only nullopt leads to the slow search.
    std::shared_ptr<AccessibleElement> focusedElement() override {
        if (auto found = focusedByCollection())
            return *found;
        return focusedBySearch();
    }

    std::optional<std::string> selectedText() override {
        std::optional<NativeRange> range = nativeSelection();
        if (!range)
            return std::nullopt;
        return textBetween(range->start, range->end);
    }

    // Gives location and length in UTF-16 units by reading the text before the selection and
    // measuring it. With an emoji and one letter in front, the location is 3, whether the toolkit
    // counts them as 2 or 3.
    std::optional<TextRange> selectedTextRange() override {
        std::optional<NativeRange> range = nativeSelection();
        if (!range) {
            GObjectRef<AtspiText> text(atspi_accessible_get_text_iface(accessible_));
            if (!text)
                return std::nullopt;
            GError* error = nullptr;
            int caret = atspi_text_get_caret_offset(text.get(), &error);
            if (failed(error) || caret < 0)
                return std::nullopt;
            // A caret becomes an empty range; textBetween() then gives an empty string for it, so
            // the length comes out as 0.
            range = NativeRange{caret, caret};
        }
        std::optional<std::string> before = textBetween(0, range->start);
        std::optional<std::string> selected = textBetween(range->start, range->end);
        if (!before || !selected)
            return std::nullopt;
        return TextRange{static_cast<std::int64_t>(utf16Length(*before)),
                         static_cast<std::int64_t>(utf16Length(*selected))};
    }

    // Only a real selection has bounds: a bare caret gives nothing here, unlike in
    // selectedTextRange().
    std::optional<ScreenRect> selectedTextBounds() override {
        std::optional<NativeRange> range = nativeSelection();
        GObjectRef<AtspiText> text(atspi_accessible_get_text_iface(accessible_));
        if (!range || !text)
            return std::nullopt;
        GError* error = nullptr;
        AtspiRect* rect =
            atspi_text_get_range_extents(text.get(), range->start, range->end, ATSPI_COORD_TYPE_SCREEN, &error);
        return takeRect(rect, error);
    }

    std::optional<ScreenRect> frame() override {
        GObjectRef<AtspiComponent> component(atspi_accessible_get_component_iface(accessible_));
        if (!component)
            return std::nullopt;
        GError* error = nullptr;
        return takeRect(atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &error), error);
    }

    std::shared_ptr<AccessibleElement> parent() override {
        GError* error = nullptr;
        AtspiAccessible* parent = atspi_accessible_get_parent(accessible_, &error);
        // On an error, any object that came along is released, because it will not reach wrap().
        if (failed(error)) {
            if (parent)
                g_object_unref(parent);
            return nullptr;
        }
        return wrap(parent);
    }

    std::vector<std::shared_ptr<AccessibleElement>> children() override { return childrenWhere(false); }
    std::vector<std::shared_ptr<AccessibleElement>> visibleChildren() override { return childrenWhere(true); }

    std::vector<std::shared_ptr<AccessibleElement>> selectedChildren() override {
        std::vector<std::shared_ptr<AccessibleElement>> result;
        GObjectRef<AtspiSelection> selection(atspi_accessible_get_selection_iface(accessible_));
        if (!selection)
            return result;
        GError* error = nullptr;
        int count = atspi_selection_get_n_selected_children(selection.get(), &error);
        if (failed(error))
            return result;
        // A child that cannot be read is skipped and the rest are still fetched, so positions in
        // the result may differ from the toolkit's selection indexes.
        for (int i = 0; i < count && i < maximumChildren; ++i) {
            AtspiAccessible* child = atspi_selection_get_selected_child(selection.get(), i, &error);
            if (failed(error)) {
                if (child)
                    g_object_unref(child);
                continue;
            }
            if (auto element = wrap(child))
                result.push_back(std::move(element));
        }
        return result;
    }

    // The whole content of the text interface; an element without that interface has no value
    // here.
    std::optional<std::string> value() override { return textBetween(0, -1); }

    std::optional<std::string> title() override {
        GError* error = nullptr;
        return nonEmpty(takeText(atspi_accessible_get_name(accessible_, &error), error));
    }

    std::optional<std::string> description() override {
        GError* error = nullptr;
        return nonEmpty(takeText(atspi_accessible_get_description(accessible_, &error), error));
    }

    // Having the editable-text interface is not enough: the state must also say EDITABLE and not
    // READ_ONLY. If the states cannot be read, the answer is false.
    bool isValueSettable() override {
        GObjectRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(accessible_));
        if (!editable)
            return false;
        GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(accessible_));
        return states && atspi_state_set_contains(states.get(), ATSPI_STATE_EDITABLE) &&
               !atspi_state_set_contains(states.get(), ATSPI_STATE_READ_ONLY);
    }

    // Replaces the entire content. Success needs both no error and the toolkit's own acceptance.
    bool setValue(const std::string& text) override {
        GObjectRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(accessible_));
        if (!editable)
            return false;
        GError* error = nullptr;
        gboolean accepted = atspi_editable_text_set_text_contents(editable.get(), text.c_str(), &error);
        return !failed(error) && accepted;
    }

    // Both ends are converted against a single reading of the text, so location 3 with length 2
    // converts offsets 3 and 5. If either has no counterpart, nothing is changed.
    bool setSelectedTextRange(TextRange range) override {
        GObjectRef<AtspiText> text(atspi_accessible_get_text_iface(accessible_));
        std::optional<std::string> whole = textBetween(0, -1);
        if (!text || !whole)
            return false;
        std::optional<int> start = nativeOffset(text.get(), *whole, range.location);
        std::optional<int> end = nativeOffset(text.get(), *whole, range.location + range.length);
        if (!start || !end)
            return false;
        GError* error = nullptr;
        int selections = atspi_text_get_n_selections(text.get(), &error);
        if (failed(error))
            return false;
        // An existing first selection is moved, and a new one is added only when there is none, so
        // the range becomes selection 0, the one nativeSelection() reads.
        gboolean accepted = selections > 0 ? atspi_text_set_selection(text.get(), 0, *start, *end, &error)
                                           : atspi_text_add_selection(text.get(), *start, *end, &error);
        return !failed(error) && accepted;
    }

    // Borrowed: the element keeps its reference, so the caller must not release the pointer.
    AtspiAccessible* native() const { return accessible_; }

private:
    // The count comes from another process and each child costs a request, so one list is cut off
    // here.
    static constexpr int maximumChildren = 4096;
    // The fallback focus search looks at this many elements at most, this deep at most.
    static constexpr int focusSearchVisitLimit = 3000;
    // Top-level windows are depth 0. An element at depth 64 is still tested for focus, but its
    // children are not read.
    static constexpr int focusSearchDepthLimit = 64;

    // Start included, end excluded, in whichever unit the toolkit counts; convert before mixing
    // with UTF-16 offsets.
    struct NativeRange {
        int start = 0;
        int end = 0;
    };

    static std::optional<std::string> nonEmpty(std::optional<std::string> text) {
        if (text && text->empty())
            return std::nullopt;
        return text;
    }

    // Takes over the rectangle and the error, as takeText() does for strings.
    static std::optional<ScreenRect> takeRect(AtspiRect* rect, GError*& error) {
        std::optional<ScreenRect> result;
        if (!failed(error) && rect != nullptr)
            result = ScreenRect{double(rect->x), double(rect->y), double(rect->width), double(rect->height)};
        g_free(rect);
        return result;
    }

    // The primary selection in the toolkit's own offsets; nothing for a caret or no text.
    std::optional<NativeRange> nativeSelection() {
        GObjectRef<AtspiText> text(atspi_accessible_get_text_iface(accessible_));
        if (!text)
            return std::nullopt;
        GError* error = nullptr;
        int count = atspi_text_get_n_selections(text.get(), &error);
        if (failed(error) || count <= 0)
            return std::nullopt;
        AtspiRange* range = atspi_text_get_selection(text.get(), 0, &error);
        std::optional<NativeRange> result;
        // Only selection 0 is considered. Equal offsets are a caret and reversed or negative ones
        // are not used; all of these give nothing.
        if (!failed(error) && range != nullptr && range->start_offset >= 0 && range->end_offset > range->start_offset)
            result = NativeRange{range->start_offset, range->end_offset};
        g_free(range);
        return result;
    }

    // Text between two of the toolkit's offsets (-1: the end). Reading the prefix and the
    // selection through the same call keeps UTF-16 arithmetic right whatever the toolkit counts.
    std::optional<std::string> textBetween(int start, int end) {
        GObjectRef<AtspiText> text(atspi_accessible_get_text_iface(accessible_));
        if (!text)
            return std::nullopt;
        // Needs no request for an empty range. The interface test comes first, so an element
        // without text still gives nothing and not an empty string.
        if (start == end)
            return std::string();
        GError* error = nullptr;
        return takeText(atspi_text_get_text(text.get(), start, end, &error), error);
    }

    // Converts a UTF-16 offset into the toolkit's offset. AT-SPI counts characters, but some
    // toolkits count UTF-16 units; the character count of the whole text tells which.
    std::optional<int> nativeOffset(AtspiText* text, const std::string& whole, std::int64_t utf16Offset) {
        // Goes through bytes: the UTF-16 offset becomes a byte offset in the UTF-8 text, and the
        // code points before that byte are counted.
        if (utf16Offset < 0)
            return std::nullopt;
        std::optional<std::size_t> byte = byteOffsetOfUTF16Offset(whole, static_cast<std::size_t>(utf16Offset));
        if (!byte)
            return std::nullopt;
        GError* error = nullptr;
        int count = atspi_text_get_character_count(text, &error);
        if (failed(error))
            return std::nullopt;
        // For an emoji followed by "a", a count of 3 means UTF-16 units and offset 2 stays 2; a
        // count of 2 means code points and offset 2 becomes 1. When both counts are equal no
        // character takes two units, so either way gives the same offset.
        bool countsUTF16 = static_cast<std::size_t>(count) == utf16Length(whole) &&
                           static_cast<std::size_t>(count) != codePointCount(whole);
        if (countsUTF16)
            return static_cast<int>(utf16Offset);
        return static_cast<int>(codePointCount(std::string_view(whole).substr(0, *byte)));
    }

    bool hasState(AtspiAccessible* accessible, AtspiStateType state) {
        GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
        return states && atspi_state_set_contains(states.get(), state);
    }

    // The caller owns one reference per returned pointer and must release each or hand it to
    // wrap(). Unreadable children are left out.
    std::vector<AtspiAccessible*> nativeChildren(AtspiAccessible* accessible) {
        std::vector<AtspiAccessible*> result;
        GError* error = nullptr;
        int count = atspi_accessible_get_child_count(accessible, &error);
        if (failed(error))
            return result;
        for (int i = 0; i < count && i < maximumChildren; ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, &error);
            if (failed(error)) {
                if (child)
                    g_object_unref(child);
                continue;
            }
            if (child)
                result.push_back(child);
        }
        return result;
    }

    std::vector<std::shared_ptr<AccessibleElement>> childrenWhere(bool showingOnly) {
        std::vector<std::shared_ptr<AccessibleElement>> result;
        for (AtspiAccessible* child : nativeChildren(accessible_)) {
            // Each child's reference either ends here or passes to the new element. The state
            // costs an extra request per child, made only when filtering.
            if (showingOnly && !hasState(child, ATSPI_STATE_SHOWING)) {
                g_object_unref(child);
                continue;
            }
            result.push_back(wrap(child));
        }
        return result;
    }

    // One request to toolkits that implement the collection interface. Nothing when the
    // interface is missing or the request fails, so the caller searches by hand.
    std::optional<std::shared_ptr<AccessibleElement>> focusedByCollection() {
        GObjectRef<AtspiCollection> collection(atspi_accessible_get_collection_iface(accessible_));
        if (!collection)
            return std::nullopt;
        // The array is needed only while the state set is built. g_array_append_val takes the
        // address of its argument, hence the local variable.
        GArray* wanted = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
        AtspiStateType focused = ATSPI_STATE_FOCUSED;
        g_array_append_val(wanted, focused);
        GObjectRef<AtspiStateSet> states(atspi_state_set_new(wanted));
        g_array_free(wanted, TRUE);
        // Only the state set narrows the match; no attributes, roles or interfaces are given.
        GObjectRef<AtspiMatchRule> rule(
            atspi_match_rule_new(states.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE,
                                 nullptr, ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE));
        GError* error = nullptr;
        // Asks for at most one match and lets the toolkit descend the whole tree itself, which
        // replaces the many requests of a search by hand.
        GArray* matches = atspi_collection_get_matches(collection.get(), rule.get(),
                                                       ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &error);
        if (failed(error) || matches == nullptr) {
            if (matches)
                g_array_free(matches, TRUE);
            return std::nullopt;
        }
        std::shared_ptr<AccessibleElement> found;
        // The first match keeps its reference through wrap(); any further ones are released here.
        for (guint i = 0; i < matches->len; ++i) {
            AtspiAccessible* match = g_array_index(matches, AtspiAccessible*, i);
            if (!found && match)
                found = wrap(match);
            else if (match)
                g_object_unref(match);
        }
        g_array_free(matches, TRUE);
        // With no matches this is an engaged optional holding a null pointer, which stops
        // focusedElement() from searching by hand.
        return found;
    }

    // Depth-first through showing elements, active windows first, for the focused one.
    std::shared_ptr<AccessibleElement> focusedBySearch() {
        std::vector<AtspiAccessible*> windows = nativeChildren(accessible_);
        // Focus is most likely in an active window, so those go first before the visit limit runs
        // out; the toolkit's order is kept within both groups.
        std::stable_partition(windows.begin(), windows.end(),
                              [&](AtspiAccessible* window) { return hasState(window, ATSPI_STATE_ACTIVE); });
        // Shared by all windows, so the limit bounds the whole search and not each window.
        int visits = 0;
        AtspiAccessible* found = nullptr;
        for (AtspiAccessible* window : windows) {
            // After a hit the loop goes on only to release the other windows. If the window itself
            // is the hit, its reference is kept for wrap().
            if (!found)
                found = searchFocused(window, 0, visits);
            if (found != window)
                g_object_unref(window);
        }
        return wrap(found);
    }

    // Gives `accessible` itself or a new reference to a focused descendant, or nullptr.
    AtspiAccessible* searchFocused(AtspiAccessible* accessible, int depth, int& visits) {
        if (++visits > focusSearchVisitLimit)
            return nullptr;
        GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
        if (!states)
            return nullptr;
        // Tested before the limits below, so a focused element is found even if it is not showing
        // or manages its own descendants.
        if (atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED))
            return accessible;
        // Hidden branches are skipped, as are containers that manage their descendants, since
        // those may have huge numbers of short-lived children.
        if (depth >= focusSearchDepthLimit || !atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING) ||
            atspi_state_set_contains(states.get(), ATSPI_STATE_MANAGES_DESCENDANTS))
            return nullptr;
        AtspiAccessible* found = nullptr;
        for (AtspiAccessible* child : nativeChildren(accessible)) {
            if (!found)
                found = searchFocused(child, depth + 1, visits);
            // The child's own reference is dropped unless that child is the hit; a hit deeper down
            // already carries its own reference up through the recursion.
            if (found != child)
                g_object_unref(child);
        }
        return found;
    }

    AtspiAccessible* accessible_;
};

} // namespace

// libatspi aborts the process when it cannot reach the bus, so it is initialised only after the
// bus answered, and pointed at the very address that answered.
bool ensureAtspi() {
    // The bus check must come first: it also sets the address that atspi_init() will use. The
    // outcome is kept for the life of the process, so a failed start is not tried again.
    BusState& state = busState();
    if (!isAccessibilityTrusted())
        return false;
    std::call_once(state.initialised, [&] {
        ::setenv("ATSPI_NO_CACHE", "1", 1); // states change while we poll; read them fresh
        // The 0 removes the extra start-up allowance, so newly discovered applications also get
        // only 800 ms per request.
        atspi_set_timeout(methodCallTimeoutMilliseconds, 0);
        int status = atspi_init();
        // atspi_init() gives 0 on success and 1 when it was already initialised; both leave the
        // library usable.
        state.ready = status == 0 || status == 1;
    });
    return state.ready;
}

// The first call may wait for the bus check, and threads calling meanwhile wait with it. Later
// calls return the stored answer, so a bus that comes up afterwards is not noticed.
bool isAccessibilityTrusted() {
    BusState& state = busState();
    std::call_once(state.checked, [&] {
        std::string address = reachableAccessibilityBus();
        state.trusted = !address.empty();
        if (state.trusted)
            ::setenv("AT_SPI_BUS_ADDRESS", address.c_str(), 1); // libatspi takes the bus that answered
    });
    return state.trusted;
}

// The caller owns the returned reference. Identifiers of zero or below are turned away before any
// bus work.
AtspiAccessible* atspiApplicationOfProcess(std::int32_t processIdentifier) {
    if (processIdentifier <= 0 || !ensureAtspi())
        return nullptr;
    // The desktop is the root of the tree, and its children are the running applications.
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (desktop == nullptr)
        return nullptr;
    AtspiAccessible* found = nullptr;
    GError* error = nullptr;
    int count = atspi_accessible_get_child_count(desktop, &error);
    if (failed(error))
        count = 0;
    for (int i = 0; i < count && !found; ++i) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, &error);
        // An application that fails to answer is passed over, so one hung program does not hide
        // the others. failed() has also reset `error` for the next request.
        if (failed(error) || application == nullptr) {
            if (application)
                g_object_unref(application);
            continue;
        }
        guint process = atspi_accessible_get_process_id(application, &error);
        if (!failed(error) && process == static_cast<guint>(processIdentifier))
            found = application;
        else
            g_object_unref(application);
    }
    g_object_unref(desktop);
    return found;
}

// The reference passes straight to the element; when no application matches, wrap() turns the null
// into an empty pointer.
std::shared_ptr<AccessibleElement> applicationElement(std::int32_t processIdentifier) {
    return AtspiElement::wrap(atspiApplicationOfProcess(processIdentifier));
}

} // namespace norvale
