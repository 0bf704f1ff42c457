// fake-viewer: a stand-in for the viewer program in tests. It opens one window of the class given
// by -classname, a top-level one or one inside the window given by -parent, logs every protocol
// message it receives as one line, answers the host panel's announcements with the ratio and screen
// count it is told, and otherwise does as the options below say. It takes the viewer's whole
// command line and ignores what it does not know, so the manager can start it in the real viewer's
// place.
//
//   -classname NAME   WM_CLASS of the window (instance and class)
//   -parent WINDOW    create the window inside this window (decimal id) instead of on the root
//   --log FILE        append one line per message: "copydata kind=K handle=0xH payload=P",
//                     "command N", "close", and "button N" for a pointer button pressed in its
//                     window
//   --ratio N         answer announcements with kind 0, payload N (the ratio times 100)
//   --screens N       answer announcements with kind 1, payload N
//   --resize WxH      resize itself whenever it has been re-parented into another window
//   --delay MS        open the window only after MS milliseconds
//   --shown-at FILE   write there the monotonic clock's reading in nanoseconds (the clock of
//                     std::chrono::steady_clock) at which it began to open its window
//   --no-window       never open a window
//   --ignore-close    stay open on a close request
//
// It ends on a close request, when its window is destroyed, or when its X connection dies.
#include "ViewerMessage.h"
#include "XcbReply.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <xcb/xcb.h>

namespace {

struct Options {
    std::string className = "vnc_fake";
    xcb_window_t parent = XCB_WINDOW_NONE;
    std::string logPath;
    std::optional<std::int32_t> ratio;
    std::optional<std::int32_t> screens;
    std::optional<std::array<std::uint16_t, 2>> resize;
    int delayMs = 0;
    std::string shownAtPath;
    bool noWindow = false;
    bool ignoreClose = false;
};

constexpr std::uint16_t InitialWidth = 640;
constexpr std::uint16_t InitialHeight = 480;

template <typename Number> Number ParseNumber(std::string_view text, const char* option) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        std::cerr << "fake-viewer: " << option << " wants a number, not \"" << text << "\"\n";
        std::exit(2);
    }
    return value;
}

Options Parse(int argc, char** argv) {
    // The real viewer's options that take a value, so that the value is not read as an option.
    static const std::set<std::string_view> viewerValueOptions{"-password", "-encoding",  "-user",
                                                               "-InfoMsg",  "-dsmplugin", "-proxy"};
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        const auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) {
                std::cerr << "fake-viewer: " << word << " wants a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (word == "-classname") {
            options.className = value();
        } else if (word == "-parent") {
            options.parent = ParseNumber<xcb_window_t>(value(), "-parent");
        } else if (word == "--log") {
            options.logPath = value();
        } else if (word == "--ratio") {
            options.ratio = ParseNumber<std::int32_t>(value(), "--ratio");
        } else if (word == "--screens") {
            options.screens = ParseNumber<std::int32_t>(value(), "--screens");
        } else if (word == "--resize") {
            const std::string_view size = value();
            const auto cross = size.find('x');
            if (cross == std::string_view::npos) {
                std::cerr << "fake-viewer: --resize wants WxH\n";
                std::exit(2);
            }
            options.resize = {ParseNumber<std::uint16_t>(size.substr(0, cross), "--resize"),
                              ParseNumber<std::uint16_t>(size.substr(cross + 1), "--resize")};
        } else if (word == "--delay") {
            options.delayMs = ParseNumber<int>(value(), "--delay");
        } else if (word == "--shown-at") {
            options.shownAtPath = value();
        } else if (word == "--no-window") {
            options.noWindow = true;
        } else if (word == "--ignore-close") {
            options.ignoreClose = true;
        } else if (viewerValueOptions.contains(word)) {
            value();
        }
    }
    return options;
}

class FakeViewer {
public:
    FakeViewer(xcb_connection_t* connection, xcb_screen_t* screen, Options options)
        : connection_(connection)
        , screen_(screen)
        , options_(std::move(options))
        , copyData_(Intern(connection, ViewerMessage::CopyDataAtom))
        , sysCommand_(Intern(connection, ViewerMessage::SysCommandAtom))
        , protocols_(Intern(connection, ViewerMessage::ProtocolsAtom))
        , deleteWindow_(Intern(connection, ViewerMessage::DeleteWindowAtom)) {
        if (!options_.logPath.empty())
            log_.open(options_.logPath, std::ios::app);
    }

    void OpenWindow() {
        const auto opening = std::chrono::steady_clock::now();
        window_ = xcb_generate_id(connection_);
        const std::array<std::uint32_t, 2> values{
            screen_->black_pixel, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                      XCB_EVENT_MASK_BUTTON_PRESS};
        const xcb_window_t parent =
            options_.parent != XCB_WINDOW_NONE ? options_.parent : screen_->root;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, parent, 0, 0, InitialWidth,
                          InitialHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values.data());
        SetClass(connection_, window_, options_.className);
        xcb_change_property(
            connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
            static_cast<std::uint32_t>(options_.className.size()), options_.className.data());
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, protocols_, XCB_ATOM_ATOM,
                            32, 1, &deleteWindow_);
        gc_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc_, window_, 0, nullptr);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
        if (!options_.shownAtPath.empty()) {
            std::ofstream(options_.shownAtPath)
                << std::chrono::duration_cast<std::chrono::nanoseconds>(opening.time_since_epoch())
                       .count()
                << '\n';
        }
    }

    // Handles events until the viewer is to end; false when the X connection died.
    void Run() {
        while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
            const bool goOn = Handle(event);
            std::free(event);
            if (!goOn)
                return;
        }
    }

private:
    bool Handle(const xcb_generic_event_t* event) {
        if (const auto message = ClientMessageOf(*event))
            return HandleMessage(*message);
        switch (EventTypeOf(*event)) {
        case XCB_EXPOSE:
            DrawTestPicture();
            return true;
        case XCB_CONFIGURE_NOTIFY: {
            const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            if (configure->window == window_) {
                width_ = configure->width;
                height_ = configure->height;
            }
            return true;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto* reparent = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
            if (reparent->window == window_ && reparent->parent != screen_->root &&
                options_.resize) {
                const std::array<std::uint32_t, 2> size{(*options_.resize)[0],
                                                        (*options_.resize)[1]};
                xcb_configure_window(connection_, window_,
                                     XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                     size.data());
                xcb_flush(connection_);
            }
            return true;
        }
        case XCB_BUTTON_PRESS:
            Log("button " +
                std::to_string(reinterpret_cast<const xcb_button_press_event_t*>(event)->detail));
            return true;
        case XCB_DESTROY_NOTIFY:
            return reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window != window_;
        default:
            return true;
        }
    }

    bool HandleMessage(const ReceivedClientMessage& message) {
        if (message.window != window_ || message.format != 32)
            return true;
        const ViewerMessage::Fields& fields = message.fields;
        if (message.type == copyData_) {
            if (const auto block = ViewerMessage::DecodeCopyData(fields)) {
                char handle[16];
                std::snprintf(handle, sizeof handle, "0x%x", block->handle);
                Log("copydata kind=" + std::to_string(block->kind) + " handle=" + handle +
                    " payload=" + std::to_string(block->payload));
                if (block->kind == ViewerMessage::RatioKind ||
                    block->kind == ViewerMessage::ScreenCountKind)
                    AnswerAnnouncement(static_cast<xcb_window_t>(block->payload));
            }
        } else if (message.type == sysCommand_) {
            Log("command " + std::to_string(ViewerMessage::DecodeSysCommand(fields)));
        } else if (message.type == protocols_ &&
                   ViewerMessage::IsDeleteWindow(fields, deleteWindow_)) {
            Log("close");
            return options_.ignoreClose;
        }
        return true;
    }

    void AnswerAnnouncement(xcb_window_t host) {
        if (options_.ratio)
            Report(host, ViewerMessage::RatioKind, *options_.ratio);
        if (options_.screens)
            Report(host, ViewerMessage::ScreenCountKind, *options_.screens);
    }

    void Report(xcb_window_t host, std::int32_t kind, std::int32_t value) {
        SendClientMessage(connection_, host, copyData_,
                          ViewerMessage::EncodeCopyData({kind, window_, value}));
    }

    void DrawTestPicture() {
        // Eight colour bars, so that a screenshot shows where the viewer's picture is.
        static constexpr std::array<std::uint32_t, 8> colours{
            0xc0c0c0, 0xc0c000, 0x00c0c0, 0x00c000, 0xc000c0, 0xc00000, 0x0000c0, 0x202020};
        const auto barWidth = static_cast<std::int16_t>(std::max(1, width_ / 8));
        for (std::size_t i = 0; i < colours.size(); ++i) {
            xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &colours[i]);
            const xcb_rectangle_t bar{static_cast<std::int16_t>(barWidth * static_cast<int>(i)), 0,
                                      static_cast<std::uint16_t>(barWidth), height_};
            xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &bar);
        }
        xcb_flush(connection_);
    }

    void Log(const std::string& line) {
        if (log_.is_open())
            log_ << line << std::endl;
    }

    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
    Options options_;
    xcb_atom_t copyData_;
    xcb_atom_t sysCommand_;
    xcb_atom_t protocols_;
    xcb_atom_t deleteWindow_;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    xcb_gcontext_t gc_ = 0;
    std::uint16_t width_ = InitialWidth;
    std::uint16_t height_ = InitialHeight;
    std::ofstream log_;
};

} // namespace

int main(int argc, char** argv) {
    const Options options = Parse(argc, argv);
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        std::cerr << "fake-viewer: cannot open the display\n";
        xcb_disconnect(connection);
        return 1;
    }
    FakeViewer viewer(connection, ScreenOf(connection, screenNumber), options);
    if (!options.noWindow) {
        std::this_thread::sleep_for(std::chrono::milliseconds(options.delayMs));
        viewer.OpenWindow();
    }
    viewer.Run();
    xcb_disconnect(connection);
    return 0;
}
