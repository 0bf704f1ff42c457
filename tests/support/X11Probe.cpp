#include "X11Probe.h"

#include "WaitUntil.h"
#include "XcbReply.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

X11Probe::X11Probe() {
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection_) != 0) {
        xcb_disconnect(connection_);
        throw std::runtime_error("cannot open the X display");
    }
    root_ = ScreenOf(connection_, screenNumber)->root;
}

X11Probe::~X11Probe() {
    xcb_disconnect(connection_);
}

std::optional<NativeWindow> X11Probe::Parent(NativeWindow window) {
    const auto tree =
        Await(connection_, xcb_query_tree_reply, xcb_query_tree(connection_, ToX(window)));
    if (!tree)
        return std::nullopt;
    return tree->parent;
}

std::vector<NativeWindow> X11Probe::Children(NativeWindow window) {
    const auto tree =
        Await(connection_, xcb_query_tree_reply, xcb_query_tree(connection_, ToX(window)));
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return {children, children + xcb_query_tree_children_length(tree.get())};
}

bool X11Probe::StackedAbove(NativeWindow window, NativeWindow other) {
    const auto onRoot = [this](NativeWindow child) {
        for (std::optional<NativeWindow> parent = Parent(child); parent && *parent != root_;
             parent = Parent(child))
            child = *parent;
        return child;
    };
    const std::vector<NativeWindow> stack = Children(root_);
    const auto upper = std::ranges::find(stack, onRoot(window));
    const auto lower = std::ranges::find(stack, onRoot(other));
    return upper != stack.end() && lower != stack.end() && upper > lower;
}

bool X11Probe::IsViewable(NativeWindow window) {
    const auto attributes = Await(connection_, xcb_get_window_attributes_reply,
                                  xcb_get_window_attributes(connection_, ToX(window)));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::optional<QRect> X11Probe::Geometry(NativeWindow window) {
    const auto geometry =
        Await(connection_, xcb_get_geometry_reply, xcb_get_geometry(connection_, ToX(window)));
    if (!geometry)
        return std::nullopt;
    return QRect(geometry->x, geometry->y, geometry->width, geometry->height);
}

NativeWindow X11Probe::InputFocus() {
    const auto focus =
        Await(connection_, xcb_get_input_focus_reply, xcb_get_input_focus(connection_));
    return focus ? focus->focus : 0;
}

std::optional<std::vector<std::uint32_t>> X11Probe::Property(NativeWindow window,
                                                             const char* name) {
    const auto property = Await(connection_, xcb_get_property_reply,
                                xcb_get_property(connection_, 0, ToX(window), Atom(name),
                                                 XCB_GET_PROPERTY_TYPE_ANY, 0, 1024));
    if (!property || property->type == XCB_ATOM_NONE || property->format != 32)
        return std::nullopt;
    const auto* first = static_cast<const std::uint32_t*>(xcb_get_property_value(property.get()));
    return std::vector<std::uint32_t>(first,
                                      first + xcb_get_property_value_length(property.get()) / 4);
}

void X11Probe::DeleteProperty(NativeWindow window, const char* name) {
    Check(connection_, {xcb_delete_property_checked(connection_, ToX(window), Atom(name))});
}

void X11Probe::SendClientMessage(NativeWindow window, const char* type,
                                 const std::array<std::uint32_t, 5>& fields) {
    ::SendClientMessage(connection_, ToX(window), Atom(type), fields);
}

bool X11Probe::WindowManagerRuns() {
    const auto root = Await(connection_, xcb_get_window_attributes_reply,
                            xcb_get_window_attributes(connection_, ToX(root_)));
    if (!root || (root->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) == 0)
        return false;
    const auto check = Property(root_, "_NET_SUPPORTING_WM_CHECK");
    return check && !check->empty() && Exists(check->front());
}

bool X11Probe::AwaitWindowManager() {
    // An EWMH window manager answers a frame-extents request by setting the extents on the window
    // asked about, which need not be mapped: a request that changes nothing on the screen.
    const xcb_window_t window = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, ToX(root_), 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    SendToWindowManager(connection_, ToX(root_), window, Atom("_NET_REQUEST_FRAME_EXTENTS"), {});
    const bool answered = WaitUntil([&] { return Property(window, "_NET_FRAME_EXTENTS"); });
    Destroy(window);
    return answered;
}

bool X11Probe::Managed(NativeWindow window) {
    const auto state = Property(window, "WM_STATE");
    return state && !state->empty() && state->front() != 0;
}

NativeWindow X11Probe::MapWindowIn(NativeWindow parent) {
    const xcb_window_t window = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, ToX(parent), 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    Check(connection_, {xcb_map_window_checked(connection_, window)});
    return window;
}

void X11Probe::SetClass(NativeWindow window, const QString& className) {
    ::SetClass(connection_, ToX(window), className.toStdString());
}

void X11Probe::Destroy(NativeWindow window) {
    Check(connection_, {xcb_destroy_window_checked(connection_, ToX(window))});
}

void X11Probe::TouchRoot() {
    const std::uint32_t value = 0;
    Check(connection_, {xcb_change_property_checked(connection_, XCB_PROP_MODE_REPLACE, ToX(root_),
                                                    Atom("_CORVISTO_TEST_TOUCH"), XCB_ATOM_CARDINAL,
                                                    32, 1, &value)});
}

std::uint32_t X11Probe::Atom(const char* name) {
    if (const auto known = atoms_.find(name); known != atoms_.end()) {
        return known->second;
    }
    const xcb_atom_t atom = Intern(connection_, name);
    if (atom != XCB_ATOM_NONE) {
        atoms_.emplace(name, atom);
    }
    return atom;
}

QByteArray X11Probe::BytesOf(NativeWindow window, const char* name) {
    const auto property = Await(connection_, xcb_get_property_reply,
                                xcb_get_property(connection_, 0, ToX(window), Atom(name),
                                                 XCB_GET_PROPERTY_TYPE_ANY, 0, 1024));
    if (!property || property->format != 8) {
        return {};
    }
    return QByteArray(static_cast<const char*>(xcb_get_property_value(property.get())),
                      xcb_get_property_value_length(property.get()));
}

QString X11Probe::Title(NativeWindow window) {
    return QString::fromUtf8(BytesOf(window, "_NET_WM_NAME"));
}

NativeWindow X11Probe::FindByTitle(const QString& title) {
    return FindByTitleIn(root_, title, 1);
}

NativeWindow X11Probe::FindByTitleIn(NativeWindow parent, const QString& title, int levels) {
    const auto tree =
        Await(connection_, xcb_query_tree_reply, xcb_query_tree(connection_, ToX(parent)));
    if (!tree) {
        return 0;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int index = 0; index < count; ++index) {
        if (Title(children[index]) == title) {
            return children[index];
        }
    }
    for (int index = 0; levels > 0 && index < count; ++index) {
        if (const NativeWindow found = FindByTitleIn(children[index], title, levels - 1)) {
            return found;
        }
    }
    return 0;
}

std::optional<QImage> X11Probe::ImageOf(NativeWindow window, const QRect& area) {
    const auto image = Await(connection_, xcb_get_image_reply,
                             xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, ToX(window),
                                           static_cast<std::int16_t>(area.x()),
                                           static_cast<std::int16_t>(area.y()),
                                           static_cast<std::uint16_t>(area.width()),
                                           static_cast<std::uint16_t>(area.height()), ~0u));
    if (!image || xcb_get_image_data_length(image.get()) < area.width() * area.height() * 4) {
        return std::nullopt;
    }
    // 24-bit TrueColor pixels in 32 bits each, rows without padding.
    return QImage(xcb_get_image_data(image.get()), area.width(), area.height(), area.width() * 4,
                  QImage::Format_RGB32)
        .copy();
}

std::optional<QRgb> X11Probe::PixelAt(NativeWindow window, int x, int y) {
    const auto image =
        Await(connection_, xcb_get_image_reply,
              xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, ToX(window),
                            static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 1, 1, ~0u));
    if (!image) {
        return std::nullopt;
    }
    // A 24-bit TrueColor pixel in 32 bits, blue in the lowest byte.
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, xcb_get_image_data(image.get()), sizeof pixel);
    return qRgb(static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
                static_cast<int>(pixel & 0xff));
}
