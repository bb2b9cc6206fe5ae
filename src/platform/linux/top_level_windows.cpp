/*
 * Finds the windows of the default X display that carry a process id and hands a visitor that id,
 * whether the window is shown and whether it is owned. The property's atom is looked up once, then
 * each screen's tree is walked depth first from its root, since window managers often place client
 * windows inside frames of their own. A false from the visitor unwinds the whole recursion and
 * skips the remaining screens.
 */
#include "platform/top_level_windows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace installer::platform {

namespace {

// One connection per enumeration: XCB reports errors per request (a window that vanishes while
// it is walked is skipped), so no process-wide X error handler is touched.
struct Connection {
    xcb_connection_t* connection = nullptr;
    ~Connection() {
        if (connection != nullptr) {
            xcb_disconnect(connection);
        }
    }
};

// The 1 asks for an existing atom only. If no client has interned the name yet, the server answers
// NONE, describe returns empty for each window and the visitor is never called.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    auto cookie =
        xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

struct Walk {
    xcb_connection_t* connection;
    xcb_atom_t pidAtom;
    const std::function<bool(const TopLevelWindow&)>& visit;

    // False once visit asked to stop.
    bool visitTree(xcb_window_t window) {
        // A parent is visited before its children, and a window without facts is still descended
        // into.
        if (auto facts = describe(window)) {
            if (!visit(*facts)) {
                return false;
            }
        }
        auto cookie = xcb_query_tree(connection, window);
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection, cookie, nullptr), &std::free);
        if (!tree) {
            return true;  // gone meanwhile
        }
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        std::vector<xcb_window_t> list(children, children + count);
        for (xcb_window_t child : list) {
            if (!visitTree(child)) {
                return false;
            }
        }
        return true;
    }

    // The window's facts when it carries a process id; empty otherwise or when it is gone.
    std::optional<TopLevelWindow> describe(xcb_window_t window) {
        if (pidAtom == XCB_ATOM_NONE) {
            return std::nullopt;
        }
        // All three requests go out before the first reply is awaited, so a window costs about one
        // round trip instead of three.
        auto pidCookie = xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
        auto attributesCookie = xcb_get_window_attributes(connection, window);
        auto transientCookie = xcb_get_property(connection, 0, window, XCB_ATOM_WM_TRANSIENT_FOR,
                                                XCB_ATOM_WINDOW, 0, 1);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> pid(
            xcb_get_property_reply(connection, pidCookie, nullptr), &std::free);
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(connection, attributesCookie, nullptr), &std::free);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> transient(
            xcb_get_property_reply(connection, transientCookie, nullptr), &std::free);
        // An absent property still yields a reply, with format 0 and no value, so a null test
        // alone would not catch it.
        if (!pid || !attributes || pid->format != 32 ||
            xcb_get_property_value_length(pid.get()) < 4) {
            return std::nullopt;
        }
        TopLevelWindow facts;
        std::memcpy(&facts.processId, xcb_get_property_value(pid.get()), 4);
        // Viewable means that all ancestors are mapped too. Override-redirect windows, typically
        // menus and tooltips, count as not visible.
        facts.visible =
            attributes->map_state == XCB_MAP_STATE_VIEWABLE && attributes->override_redirect == 0;
        // Only the presence of a window id counts, not its value; a failed reply gives false and
        // keeps the window.
        facts.owned = transient && transient->format == 32 &&
                      xcb_get_property_value_length(transient.get()) >= 4;
        return facts;
    }
};

}  // namespace

void enumerateTopLevelWindows(const std::function<bool(const TopLevelWindow&)>& visit) {
    Connection display;
    display.connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even on failure, so the error must be asked for; the
    // destructor still disconnects it.
    if (xcb_connection_has_error(display.connection) != 0) {
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(display.connection);
    Walk walk{display.connection, internAtom(display.connection, "_NET_WM_PID"), visit};
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem > 0;
         xcb_screen_next(&screens)) {
        if (!walk.visitTree(screens.data->root)) {
            return;
        }
    }
}

}  // namespace installer::platform
