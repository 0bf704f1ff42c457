#include "X11WindowSystem.h"

#include "ViewerMessage.h"
#include "X11ChildWatch.h"
#include "XcbReply.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// How long a window manager may take to frame a window whose map request it has not handled yet,
// and to let a window go once asked to. Both happen within milliseconds on a live window manager.
constexpr auto MapTimeout = std::chrono::milliseconds(500);
constexpr auto WithdrawTimeout = std::chrono::milliseconds(1000);
constexpr auto PlacementPollInterval = std::chrono::milliseconds(5);

// Longest WM_CLASS value read, in 32-bit units; real ones are a few dozen bytes.
constexpr std::uint32_t ClassLengthLimit = 256;
constexpr std::uint32_t ClientListLengthLimit = 1 << 16;

// ICCCM WM_STATE values; only Withdrawn means that no window manager holds the window.
constexpr std::uint32_t WithdrawnState = 0;
constexpr std::uint32_t IconicState = 3;
// _MOTIF_WM_HINTS: flags (decorations given), functions, decorations (none), input mode, status.
constexpr std::uint32_t MotifHintsDecorations = 1U << 1;
constexpr std::array<std::uint32_t, 5> NoDecorations{MotifHintsDecorations, 0, 0, 0, 0};

template <typename Reply> std::vector<xcb_window_t> WindowsIn(const Reply& property) {
    if (!property || property->format != 32)
        return {};
    const auto* first = static_cast<const xcb_window_t*>(xcb_get_property_value(property.get()));
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(property.get())) /
                       sizeof(xcb_window_t);
    return {first, first + count};
}

// The class part of a WM_CLASS value "instance\0class\0".
QByteArray ClassPart(const char* value, int length) {
    const QByteArray both(value, length);
    const qsizetype instanceEnd = both.indexOf('\0');
    if (instanceEnd < 0)
        return {};
    const QByteArray rest = both.mid(instanceEnd + 1);
    const qsizetype classEnd = rest.indexOf('\0');
    return classEnd < 0 ? rest : rest.left(classEnd);
}

xcb_window_t RootWindow(xcb_connection_t* connection) {
    // Qt opens the display that DISPLAY names; its screen number selects the root window.
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0)
        screen = 0;
    std::free(host);
    return ScreenOf(connection, screen)->root;
}

} // namespace

X11WindowSystem::X11WindowSystem() {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    connection_ = x11->connection();
    root_ = RootWindow(connection_);
    copyData_ = Intern(connection_, ViewerMessage::CopyDataAtom);
    sysCommand_ = Intern(connection_, ViewerMessage::SysCommandAtom);
    protocols_ = Intern(connection_, ViewerMessage::ProtocolsAtom);
    deleteWindow_ = Intern(connection_, ViewerMessage::DeleteWindowAtom);
    wmState_ = Intern(connection_, "WM_STATE");
    clientList_ = Intern(connection_, "_NET_CLIENT_LIST");
    motifHints_ = Intern(connection_, "_MOTIF_WM_HINTS");
    qGuiApp->installNativeEventFilter(this);
}

NativeWindow X11WindowSystem::FindWindowByClass(const QString& className) {
    const QByteArray wanted = className.toUtf8();
    if (wanted.isEmpty())
        return 0;
    if (const xcb_window_t listed = FirstOfClass(ClientList(), wanted))
        return listed;
    // Without a window manager, or for a window it has not taken in yet, look at the root's
    // children, and inside those without a class of their own (a window manager's frames) one
    // level deeper.
    const std::vector<xcb_window_t> topLevels = ChildrenOf({root_});
    const auto classes = ClassesOf(topLevels);
    std::vector<xcb_window_t> frames;
    for (std::size_t i = 0; i < topLevels.size(); ++i) {
        if (!classes[i])
            frames.push_back(topLevels[i]);
        else if (*classes[i] == wanted)
            return topLevels[i];
    }
    return FirstOfClass(ChildrenOf(frames), wanted);
}

NativeWindow X11WindowSystem::FindChildByClass(NativeWindow parent, const QString& className) {
    const QByteArray wanted = className.toUtf8();
    if (wanted.isEmpty() || parent == 0)
        return 0;
    return FirstOfClass(ChildrenOf({ToX(parent)}), wanted);
}

std::unique_ptr<WindowWatch> X11WindowSystem::WatchChildren(NativeWindow parent,
                                                            std::function<void()> changed) {
    return std::make_unique<X11ChildWatch>(parent != 0 ? ToX(parent) : root_, std::move(changed));
}

void X11WindowSystem::Reparent(NativeWindow window, NativeWindow parent) {
    if (window == 0)
        return;
    if (parent == 0) {
        Detach(ToX(window));
        return;
    }
    // One that is inside parent already (a viewer told to make its window there) is only moved:
    // re-parenting would unmap and map it again, and have the viewer paint it anew.
    const auto tree =
        Await(connection_, xcb_query_tree_reply, xcb_query_tree(connection_, ToX(window)));
    if (tree && tree->parent == ToX(parent)) {
        const std::array<std::uint32_t, 2> origin{0, 0};
        Check(connection_,
              {xcb_change_save_set_checked(connection_, XCB_SET_MODE_INSERT, ToX(window)),
               xcb_configure_window_checked(connection_, ToX(window),
                                            XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y,
                                            origin.data())});
        return;
    }
    WithdrawFromWindowManager(ToX(window));
    // In our save-set, the window outlives this process: should it end without detaching, the
    // server moves the window back to the root and maps it.
    Check(connection_, {xcb_change_save_set_checked(connection_, XCB_SET_MODE_INSERT, ToX(window)),
                        xcb_reparent_window_checked(connection_, ToX(window), ToX(parent), 0, 0)});
}

void X11WindowSystem::Show(NativeWindow window) {
    Check(connection_, {xcb_map_window_checked(connection_, ToX(window))});
}

void X11WindowSystem::Hide(NativeWindow window) {
    Check(connection_, {xcb_unmap_window_checked(connection_, ToX(window))});
}

void X11WindowSystem::SetGeometry(NativeWindow window, const QRect& geometry) {
    // X takes 16-bit positions and refuses a size of 0.
    const auto coordinate = [](int value) {
        return static_cast<std::uint32_t>(std::clamp(value, -32768, 32767));
    };
    const auto extent = [](int value) {
        return static_cast<std::uint32_t>(std::clamp(value, 1, 32767));
    };
    const std::array<std::uint32_t, 4> values{coordinate(geometry.x()), coordinate(geometry.y()),
                                              extent(geometry.width()), extent(geometry.height())};
    const auto mask = XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                      XCB_CONFIG_WINDOW_HEIGHT;
    Check(connection_,
          {xcb_configure_window_checked(connection_, ToX(window), mask, values.data())});
}

std::optional<QRect> X11WindowSystem::Geometry(NativeWindow window) {
    const auto geometry =
        Await(connection_, xcb_get_geometry_reply, xcb_get_geometry(connection_, ToX(window)));
    if (!geometry)
        return std::nullopt;
    return QRect(geometry->x, geometry->y, geometry->width, geometry->height);
}

void X11WindowSystem::RemoveCaption(NativeWindow window) {
    Check(connection_, {xcb_change_property_checked(connection_, XCB_PROP_MODE_REPLACE, ToX(window),
                                                    motifHints_, motifHints_, 32,
                                                    NoDecorations.size(), NoDecorations.data())});
}

void X11WindowSystem::FocusWindow(NativeWindow window) {
    xcb_window_t target = ToX(window);
    if (target == XCB_WINDOW_NONE) {
        // Qt asks X for the focus only when its window becomes active, which it still is while
        // an embedded viewer has the keys, so the focus is handed back to that window here.
        const QWindow* active = QGuiApplication::focusWindow();
        if (active == nullptr)
            return;
        target = ToX(active->winId());
    }
    Check(connection_, {xcb_set_input_focus_checked(connection_, XCB_INPUT_FOCUS_PARENT, target,
                                                    XCB_CURRENT_TIME)});
}

NativeWindow X11WindowSystem::CreateInputShield(NativeWindow parent, const QSize& size) {
    const xcb_window_t shield = xcb_generate_id(connection_);
    // No event mask: what happens over the shield is reported to the parent, as if it had
    // happened there, and never to the windows beneath.
    xcb_void_cookie_t created =
        xcb_create_window_checked(connection_, 0, shield, ToX(parent), 0, 0,
                                  static_cast<std::uint16_t>(std::clamp(size.width(), 1, 0xffff)),
                                  static_cast<std::uint16_t>(std::clamp(size.height(), 1, 0xffff)),
                                  0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    std::unique_ptr<xcb_generic_error_t, FreeReply> error(xcb_request_check(connection_, created));
    if (error)
        return 0;
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    Check(connection_,
          {xcb_configure_window_checked(connection_, shield, XCB_CONFIG_WINDOW_STACK_MODE, &above),
           xcb_map_window_checked(connection_, shield)});
    return shield;
}

void X11WindowSystem::DestroyInputShield(NativeWindow shield) {
    Check(connection_, {xcb_destroy_window_checked(connection_, ToX(shield))});
}

void X11WindowSystem::SendCommand(NativeWindow window, int command) {
    SendClientMessage(connection_, ToX(window), sysCommand_,
                      ViewerMessage::EncodeSysCommand(static_cast<std::uint32_t>(command)));
}

void X11WindowSystem::SendCopyData(NativeWindow window, NativeWindow handle, int kind,
                                   qint32 payload) {
    SendClientMessage(connection_, ToX(window), copyData_,
                      ViewerMessage::EncodeCopyData({kind, ToX(handle), payload}));
}

void X11WindowSystem::RequestClose(NativeWindow window) {
    SendClientMessage(connection_, ToX(window), protocols_,
                      ViewerMessage::EncodeDeleteWindow(deleteWindow_));
}

void X11WindowSystem::SetCopyDataReceiver(NativeWindow window, CopyDataReceiver receiver) {
    receivers_[ToX(window)] = std::move(receiver);
}

void X11WindowSystem::RemoveCopyDataReceiver(NativeWindow window) {
    receivers_.erase(ToX(window));
}

bool X11WindowSystem::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto client = ClientMessageOf(*static_cast<const xcb_generic_event_t*>(message));
    if (!client || (client->type != copyData_ && client->type != sysCommand_))
        return false;
    // Ours in any case: one that is for no receiver, or not well formed, is dropped here rather
    // than reported by Qt as a message it does not know.
    const auto found = receivers_.find(client->window);
    if (client->type != copyData_ || client->format != 32 || found == receivers_.end())
        return true;
    if (const auto block = ViewerMessage::DecodeCopyData(client->fields)) {
        // A copy, since the receiver may remove itself while it runs.
        const CopyDataReceiver receiver = found->second;
        receiver(block->kind, block->payload);
    }
    return true;
}

std::optional<X11WindowSystem::Placement> X11WindowSystem::PlacementOf(xcb_window_t window) {
    const auto attributesCookie = xcb_get_window_attributes(connection_, window);
    const auto treeCookie = xcb_query_tree(connection_, window);
    const auto stateCookie = xcb_get_property(connection_, 0, window, wmState_, wmState_, 0, 1);
    const auto attributes = Await(connection_, xcb_get_window_attributes_reply, attributesCookie);
    const auto tree = Await(connection_, xcb_query_tree_reply, treeCookie);
    const auto state = Await(connection_, xcb_get_property_reply, stateCookie);
    if (!attributes || !tree)
        return std::nullopt;
    Placement placement;
    placement.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    placement.parent = tree->parent;
    if (state && state->format == 32 &&
        xcb_get_property_value_length(state.get()) >= static_cast<int>(sizeof(std::uint32_t))) {
        const auto value = *static_cast<const std::uint32_t*>(xcb_get_property_value(state.get()));
        placement.managed = value != WithdrawnState;
        placement.iconic = value == IconicState;
    }
    return placement;
}

std::optional<X11WindowSystem::Placement>
X11WindowSystem::WaitForPlacement(xcb_window_t window,
                                  const std::function<bool(const Placement&)>& reached,
                                  std::chrono::milliseconds timeout) {
    // The window manager is another client: there is no event of ours to wait on, only its
    // changes to the window to watch for.
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        const auto placement = PlacementOf(window);
        if (!placement || reached(*placement) || deadline.hasExpired())
            return placement;
        std::this_thread::sleep_for(PlacementPollInterval);
    }
}

bool X11WindowSystem::WindowManagerRuns() {
    const auto root = Await(connection_, xcb_get_window_attributes_reply,
                            xcb_get_window_attributes(connection_, root_));
    return root && (root->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
}

bool X11WindowSystem::IsOwnWindow(xcb_window_t window) {
    const QWindowList windows = QGuiApplication::allWindows();
    return std::any_of(windows.begin(), windows.end(), [window](const QWindow* own) {
        return own->handle() != nullptr && ToX(own->winId()) == window;
    });
}

void X11WindowSystem::WithdrawFromWindowManager(xcb_window_t window) {
    if (!WindowManagerRuns())
        return;
    auto placement = PlacementOf(window);
    // Inside one of our own windows it is no window manager's: a move from one host to another.
    // A window shown on the root that no window manager took in asks to be left alone
    // (override-redirect).
    if (!placement || IsOwnWindow(placement->parent) ||
        (placement->parent == root_ && placement->viewable && !placement->managed))
        return;
    // A window manager handles a map request in several steps (frame, WM_STATE, map); a window
    // taken in between would be finished and framed again. So it waits until the window shows in
    // its frame or is kept iconic.
    placement = WaitForPlacement(
        window, [](const Placement& p) { return (p.managed && p.viewable) || p.iconic; },
        MapTimeout);
    if (!placement || !placement->managed)
        return;
    // ICCCM withdrawal: unmap, plus a synthetic UnmapNotify to the root for a window that is
    // already unmapped (iconic); the window manager then lets go and puts it back on the root.
    xcb_unmap_notify_event_t notify{};
    notify.response_type = XCB_UNMAP_NOTIFY;
    notify.event = root_;
    notify.window = window;
    notify.from_configure = 0;
    std::array<char, 32> event{};
    static_assert(sizeof notify <= event.size());
    std::memcpy(event.data(), &notify, sizeof notify);
    Check(connection_, {xcb_unmap_window_checked(connection_, window),
                        xcb_send_event_checked(connection_, 0, root_,
                                               XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                                                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                               event.data())});
    WaitForPlacement(
        window, [this](const Placement& p) { return !p.managed && p.parent == root_; },
        WithdrawTimeout);
}

void X11WindowSystem::Detach(xcb_window_t window) {
    const auto placement = PlacementOf(window);
    if (placement && placement->parent != root_ && !placement->managed) {
        // Where it is on the screen now, so that it stays there as a top-level window.
        const auto position = Await(connection_, xcb_translate_coordinates_reply,
                                    xcb_translate_coordinates(connection_, window, root_, 0, 0));
        if (position) {
            Check(connection_, {xcb_reparent_window_checked(connection_, window, root_,
                                                            position->dst_x, position->dst_y)});
        }
    }
    Check(connection_, {xcb_change_save_set_checked(connection_, XCB_SET_MODE_DELETE, window)});
}

std::vector<xcb_window_t> X11WindowSystem::ClientList() {
    const auto list = Await(connection_, xcb_get_property_reply,
                            xcb_get_property(connection_, 0, root_, clientList_, XCB_ATOM_WINDOW, 0,
                                             ClientListLengthLimit));
    return WindowsIn(list);
}

std::vector<xcb_window_t> X11WindowSystem::ChildrenOf(const std::vector<xcb_window_t>& windows) {
    std::vector<xcb_query_tree_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t window : windows)
        cookies.push_back(xcb_query_tree(connection_, window));
    std::vector<xcb_window_t> children;
    for (const auto cookie : cookies) {
        const auto tree = Await(connection_, xcb_query_tree_reply, cookie);
        if (!tree)
            continue;
        const xcb_window_t* first = xcb_query_tree_children(tree.get());
        children.insert(children.end(), first, first + xcb_query_tree_children_length(tree.get()));
    }
    return children;
}

xcb_window_t X11WindowSystem::FirstOfClass(const std::vector<xcb_window_t>& windows,
                                           const QByteArray& wanted) {
    const auto classes = ClassesOf(windows);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (classes[i] == wanted)
            return windows[i];
    }
    return XCB_WINDOW_NONE;
}

std::vector<std::optional<QByteArray>>
X11WindowSystem::ClassesOf(const std::vector<xcb_window_t>& windows) {
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t window : windows) {
        cookies.push_back(xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS,
                                           XCB_GET_PROPERTY_TYPE_ANY, 0, ClassLengthLimit));
    }
    std::vector<std::optional<QByteArray>> classes;
    classes.reserve(windows.size());
    for (const auto cookie : cookies) {
        const auto property = Await(connection_, xcb_get_property_reply, cookie);
        if (!property || property->type == XCB_ATOM_NONE || property->format != 8) {
            classes.emplace_back();
            continue;
        }
        classes.emplace_back(
            ClassPart(static_cast<const char*>(xcb_get_property_value(property.get())),
                      xcb_get_property_value_length(property.get())));
    }
    return classes;
}
