#include "LocalWindows.h"

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

xcb_connection_t* Connection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

QByteArray Property(quint32 window, xcb_atom_t property) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        Connection(),
        xcb_get_property(Connection(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr);
    QByteArray value;
    if (reply != nullptr) {
        value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
        std::free(reply);
    }
    return value;
}

} // namespace

quint32 LocalWindows::Atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        Connection(),
        xcb_intern_atom(Connection(), 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const quint32 atom = reply != nullptr ? reply->atom : 0;
    std::free(reply);
    return atom;
}

quint32 LocalWindows::Find(const std::function<bool(quint32)>& wanted) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(Connection(), xcb_query_tree(Connection(), root), nullptr);
    quint32 found = 0;
    if (tree != nullptr) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int index = 0; index < xcb_query_tree_children_length(tree) && found == 0; ++index) {
            if (wanted(children[index])) {
                found = children[index];
            }
        }
        std::free(tree);
    }
    return found;
}

quint32 LocalWindows::FindByClass(const QString& className) {
    const QByteArray wanted = className.toUtf8() + '\0' + className.toUtf8() + '\0';
    return Find([&](quint32 window) { return Property(window, XCB_ATOM_WM_CLASS) == wanted; });
}

quint32 LocalWindows::FindByTitle(const QString& title) {
    return Find([&](quint32 window) { return Title(window) == title; });
}

QString LocalWindows::Title(quint32 window) {
    return QString::fromUtf8(Property(window, Atom("_NET_WM_NAME")));
}

std::optional<QRgb> LocalWindows::PixelAt(quint32 window, int x, int y) {
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        Connection(),
        xcb_get_image(Connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), 1, 1, ~0u),
        nullptr);
    if (image == nullptr) {
        return std::nullopt;
    }
    // A 24-bit TrueColor pixel in 32 bits, blue in the lowest byte.
    quint32 pixel = 0;
    std::memcpy(&pixel, xcb_get_image_data(image), sizeof pixel);
    std::free(image);
    return qRgb(static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
                static_cast<int>(pixel & 0xff));
}

QSize LocalWindows::Size(quint32 window) {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(Connection(), xcb_get_geometry(Connection(), window), nullptr);
    if (geometry == nullptr) {
        return {};
    }
    const QSize size(geometry->width, geometry->height);
    std::free(geometry);
    return size;
}

void LocalWindows::Send(quint32 window, const char* type, const std::array<quint32, 5>& data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom(type);
    std::memcpy(event.data.data32, data.data(), sizeof event.data.data32);
    xcb_send_event(Connection(), 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(Connection());
}
