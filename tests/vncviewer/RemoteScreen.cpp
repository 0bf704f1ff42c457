#include "RemoteScreen.h"

#include "XcbReply.h"

#include <QByteArray>
#include <cstdlib>

RemoteScreen::RemoteScreen(int display, quint32 colour) {
    const QByteArray name = ":" + QByteArray::number(display);
    connection_ = xcb_connect(name.constData(), nullptr);
    if (xcb_connection_has_error(connection_) != 0) {
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_window_t window = xcb_generate_id(connection_);
    const std::array<uint32_t, 2> values{colour, XCB_EVENT_MASK_KEY_PRESS};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0,
                      screen->width_in_pixels, screen->height_in_pixels, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values.data());
    xcb_map_window(connection_, window);
    // No window manager runs there: the window is viewable as soon as it is mapped.
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    Await(connection_, xcb_get_input_focus_reply, xcb_get_input_focus(connection_));
    window_ = window;
}

RemoteScreen::~RemoteScreen() {
    xcb_disconnect(connection_);
}

QList<quint32> RemoteScreen::PressedKeysyms() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        if (EventTypeOf(*event) == XCB_KEY_PRESS) {
            keycodes_ << reinterpret_cast<xcb_key_press_event_t*>(event)->detail;
        }
        std::free(event);
    }
    // Xvnc maps keysyms it has no key for on the fly, so the map is read afresh each time.
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const auto first = setup->min_keycode;
    const auto count = static_cast<uint8_t>(setup->max_keycode - first + 1);
    const auto mapping = Await(connection_, xcb_get_keyboard_mapping_reply,
                               xcb_get_keyboard_mapping(connection_, first, count));
    QList<quint32> keysyms;
    if (!mapping) {
        return keysyms;
    }
    const xcb_keysym_t* table = xcb_get_keyboard_mapping_keysyms(mapping.get());
    for (const quint8 keycode : std::as_const(keycodes_)) {
        keysyms << table[(keycode - first) * mapping->keysyms_per_keycode];
    }
    return keysyms;
}

bool RemoteScreen::SetRootCursor(int display, QSize size, QPoint hotSpot) {
    const QByteArray name = ":" + QByteArray::number(display);
    xcb_connection_t* connection = xcb_connect(name.constData(), nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const auto width = static_cast<uint16_t>(size.width());
    const auto height = static_cast<uint16_t>(size.height());
    const xcb_pixmap_t bitmap = xcb_generate_id(connection);
    xcb_create_pixmap(connection, 1, bitmap, screen->root, width, height);
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    const uint32_t foreground = 1;
    xcb_create_gc(connection, gc, bitmap, XCB_GC_FOREGROUND, &foreground);
    const xcb_rectangle_t all{0, 0, width, height};
    xcb_poly_fill_rectangle(connection, bitmap, gc, 1, &all);
    const xcb_cursor_t cursor = xcb_generate_id(connection);
    xcb_create_cursor(connection, cursor, bitmap, bitmap, 0, 0, 0, 0xffff, 0xffff, 0xffff,
                      static_cast<uint16_t>(hotSpot.x()), static_cast<uint16_t>(hotSpot.y()));
    const bool set = Check(connection, {xcb_change_window_attributes_checked(
                                           connection, screen->root, XCB_CW_CURSOR, &cursor)});
    xcb_free_cursor(connection, cursor);
    xcb_free_gc(connection, gc);
    xcb_free_pixmap(connection, bitmap);
    xcb_disconnect(connection);
    return set;
}
