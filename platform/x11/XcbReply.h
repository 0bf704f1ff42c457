#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <xcb/xcb.h>

// What every xcb client of ours does alike: the window system, our viewer, the fake viewer and the
// tests' X probe. Free of Qt, so that plain xcb programs use it too.

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

// A request's reply, or none when the request failed; the error is consumed so that an event
// loop reading the same connection never sees it.
template <typename Fetch, typename Cookie>
auto Await(xcb_connection_t* connection, Fetch fetch, Cookie cookie) {
    xcb_generic_error_t* error = nullptr;
    using Reply = std::remove_pointer_t<decltype(fetch(connection, cookie, &error))>;
    std::unique_ptr<Reply, FreeReply> reply(fetch(connection, cookie, &error));
    std::free(error);
    return reply;
}

// A window handle of a wider type (Qt's WId, the manager's NativeWindow) as X names it.
template <std::integral Handle> constexpr xcb_window_t ToX(Handle window) {
    return static_cast<xcb_window_t>(window);
}

// Screen number of the connection's display; the last one when there are fewer.
xcb_screen_t* ScreenOf(xcb_connection_t* connection, int number);

// Waits for the server's verdict on checked requests and drops any error: they are made on windows
// of other clients, which may have gone at any moment, and an error left unread would reach the
// event loop (Qt prints it). True when every request succeeded.
bool Check(xcb_connection_t* connection, std::initializer_list<xcb_void_cookie_t> cookies);

// XCB_ATOM_NONE when the server did not answer.
xcb_atom_t Intern(xcb_connection_t* connection, const char* name);

// Sets WM_CLASS to name in both its parts, instance and class.
void SetClass(xcb_connection_t* connection, xcb_window_t window, std::string_view name);

using ClientMessageFields = std::array<std::uint32_t, 5>;

// A format-32 client message sent with no event mask, so that it goes to the client that created
// window, and not propagated.
void SendClientMessage(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t type,
                       const ClientMessageFields& fields);
// A format-32 client message about window that goes to the window manager: sent to the root
// window with the masks that a window manager selects there (EWMH requests).
void SendToWindowManager(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window,
                         xcb_atom_t type, const ClientMessageFields& fields);

// The top-level window that holds window, window itself when it is one: the first of window and
// its ancestors that a window manager has taken in (it keeps WM_STATE on the windows it manages,
// not on its frames), else, with no window manager, the one whose parent is the root. None when
// window has gone.
xcb_window_t TopLevelOf(xcb_connection_t* connection, xcb_window_t window);

struct ReceivedClientMessage {
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    // As 32-bit values whatever the format.
    ClientMessageFields fields{};
};

// The event's type, also when another client sent it (which sets bit 0x80).
constexpr std::uint8_t EventTypeOf(const xcb_generic_event_t& event) {
    return event.response_type & 0x7f;
}

// The client message that event is, also when another client sent it; empty for any other event.
std::optional<ReceivedClientMessage> ClientMessageOf(const xcb_generic_event_t& event);
