#pragma once

#include "WindowSystem.h"

#include <cstdlib>
#include <memory>
#include <type_traits>
#include <xcb/xcb.h>

// What the xcb clients of ours that know Qt do alike: the window system and the tests' X probe.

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

inline xcb_window_t ToX(NativeWindow window) {
    return static_cast<xcb_window_t>(window);
}

// Screen number of the connection's display; the last one when there are fewer.
inline xcb_screen_t* ScreenOf(xcb_connection_t* connection, int number) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (; number > 0 && screens.rem > 1; --number) {
        xcb_screen_next(&screens);
    }
    return screens.data;
}
