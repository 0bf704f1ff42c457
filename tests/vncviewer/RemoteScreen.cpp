#include "RemoteScreen.h"

#include "XcbReply.h"

#include <QByteArray>
#include <algorithm>
#include <cstdlib>
#include <vector>

RemoteScreen::RemoteScreen(int display, quint32 colour) {
    const QByteArray name = ":" + QByteArray::number(display);
    connection_ = xcb_connect(name.constData(), nullptr);
    if (xcb_connection_has_error(connection_) != 0) {
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_window_t window = xcb_generate_id(connection_);
    const std::array<uint32_t, 2> values{colour,
                                         XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE};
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

void RemoteScreen::Take() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const auto type = EventTypeOf(*event);
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            keys_.append(
                {reinterpret_cast<xcb_key_press_event_t*>(event)->detail, type == XCB_KEY_PRESS});
        }
        std::free(event);
    }
}

quint32 RemoteScreen::KeysymOf(quint8 keycode) {
    // Xvnc maps keysyms it has no key for on the fly, so the map is read afresh each time.
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const auto first = setup->min_keycode;
    const auto count = static_cast<uint8_t>(setup->max_keycode - first + 1);
    const auto mapping = Await(connection_, xcb_get_keyboard_mapping_reply,
                               xcb_get_keyboard_mapping(connection_, first, count));
    if (!mapping) {
        return 0;
    }
    const xcb_keysym_t* table = xcb_get_keyboard_mapping_keysyms(mapping.get());
    return table[(keycode - first) * mapping->keysyms_per_keycode];
}

QList<quint32> RemoteScreen::PressedKeysyms() {
    Take();
    QList<quint32> keysyms;
    for (const auto& [keycode, press] : std::as_const(keys_)) {
        if (press) {
            keysyms << KeysymOf(keycode);
        }
    }
    return keysyms;
}

QList<quint32> RemoteScreen::HeldKeysyms() {
    Take();
    QList<quint8> held;
    for (const auto& [keycode, press] : std::as_const(keys_)) {
        held.removeAll(keycode);
        if (press) {
            held << keycode;
        }
    }
    QList<quint32> keysyms;
    for (const quint8 keycode : std::as_const(held)) {
        keysyms << KeysymOf(keycode);
    }
    return keysyms;
}

QRgb RemoteScreen::Pattern(int x, int y) {
    return qRgb(x & 0xff, y & 0xff, ((x >> 8) & 0x0f) | (((y >> 8) & 0x0f) << 4));
}

void RemoteScreen::DrawPattern() {
    const QSize size = ScreenSize();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_gcontext_t gc = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc, window_, 0, nullptr);
    // In strips, each well within the largest request.
    constexpr int Rows = 32;
    for (int top = 0; top < size.height(); top += Rows) {
        const int rows = std::min(Rows, size.height() - top);
        std::vector<uint32_t> pixels(static_cast<std::size_t>(size.width() * rows));
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < size.width(); ++x) {
                pixels[static_cast<std::size_t>(y * size.width() + x)] =
                    Pattern(x, top + y) & 0xffffff;
            }
        }
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc,
                      static_cast<uint16_t>(size.width()), static_cast<uint16_t>(rows), 0,
                      static_cast<int16_t>(top), 0, screen->root_depth,
                      static_cast<uint32_t>(pixels.size() * sizeof(uint32_t)),
                      reinterpret_cast<const uint8_t*>(pixels.data()));
    }
    xcb_free_gc(connection_, gc);
    Await(connection_, xcb_get_input_focus_reply, xcb_get_input_focus(connection_));
}

void RemoteScreen::Fill(const QRect& area, quint32 colour) {
    const xcb_gcontext_t gc = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc, window_, XCB_GC_FOREGROUND, &colour);
    const xcb_rectangle_t rectangle{static_cast<int16_t>(area.x()), static_cast<int16_t>(area.y()),
                                    static_cast<uint16_t>(area.width()),
                                    static_cast<uint16_t>(area.height())};
    xcb_poly_fill_rectangle(connection_, window_, gc, 1, &rectangle);
    xcb_free_gc(connection_, gc);
    Await(connection_, xcb_get_input_focus_reply, xcb_get_input_focus(connection_));
}

QSize RemoteScreen::ScreenSize() {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    // The setup keeps the size the display started with; the root's geometry follows RandR.
    const auto geometry =
        Await(connection_, xcb_get_geometry_reply, xcb_get_geometry(connection_, screen->root));
    return geometry ? QSize(geometry->width, geometry->height) : QSize();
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
