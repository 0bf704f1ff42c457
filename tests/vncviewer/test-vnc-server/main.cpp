// A VNC server for viewer tests: every reported screen is painted in its own colour so a test can
// tell from the pixels which screen a viewer shows. File transfer can be switched on, so the
// viewer's side of it can be exercised against a real server.
#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <rfb/rfb.h>
#include <string>
#include <vector>

namespace {

struct Rect {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
};

volatile std::sig_atomic_t stopRequested = 0;
// The ExtendedDesktopSize hooks get no user data, so the layout lives here.
std::vector<Rect> screens;

void RequestStop(int) {
    stopRequested = 1;
}

bool ParseRect(const std::string& text, Rect& rect, bool withOffset) {
    char tail = '\0';
    if (withOffset) {
        if (std::sscanf(text.c_str(), "%dx%d+%d+%d%c", &rect.width, &rect.height, &rect.x, &rect.y,
                        &tail) != 4) {
            return false;
        }
    } else if (std::sscanf(text.c_str(), "%dx%d%c", &rect.width, &rect.height, &tail) != 2) {
        return false;
    }
    return rect.width > 0 && rect.height > 0 && rect.x >= 0 && rect.y >= 0;
}

bool ParseScreens(const std::string& list) {
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        Rect rect;
        if (!ParseRect(list.substr(start, comma - start), rect, true)) {
            return false;
        }
        screens.push_back(rect);
        start = comma + 1;
    }
    return !screens.empty();
}

std::uint32_t ScreenColour(std::size_t index) {
    static constexpr std::uint32_t colours[] = {0xff0000, 0x00ff00, 0x0000ff};
    return index < std::size(colours) ? colours[index] : 0x808080;
}

void Paint(rfbScreenInfoPtr server, std::vector<std::uint32_t>& pixels, int width, int height) {
    const rfbPixelFormat& format = server->serverFormat;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const std::uint32_t rgb = ScreenColour(i);
        const std::uint32_t pixel = ((rgb >> 16 & 0xff) << format.redShift) |
                                    ((rgb >> 8 & 0xff) << format.greenShift) |
                                    ((rgb & 0xff) << format.blueShift);
        const Rect& r = screens[i];
        for (int y = r.y; y < std::min(r.y + r.height, height); ++y) {
            for (int x = r.x; x < std::min(r.x + r.width, width); ++x) {
                pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(x)] = pixel;
            }
        }
    }
}

int ScreenCount(rfbClientPtr) {
    return static_cast<int>(screens.size());
}

rfbBool DescribeScreen(int index, rfbExtDesktopScreen* out, rfbClientPtr) {
    if (index < 0 || static_cast<std::size_t>(index) >= screens.size()) {
        return FALSE;
    }
    const Rect& r = screens[static_cast<std::size_t>(index)];
    out->id = static_cast<std::uint32_t>(index + 1);
    out->x = static_cast<std::uint16_t>(r.x);
    out->y = static_cast<std::uint16_t>(r.y);
    out->width = static_cast<std::uint16_t>(r.width);
    out->height = static_cast<std::uint16_t>(r.height);
    out->flags = 0;
    return TRUE;
}

int AllowFileTransfer(rfbClientPtr) {
    return TRUE;
}

int Usage(const char* program) {
    std::fprintf(stderr, "usage: %s --port N [--screens WxH+X+Y,...] [--files DIR] [--size WxH]\n",
                 program);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int port = 0;
    Rect size{900, 200, 0, 0};
    std::string filesDir;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            return Usage(argv[0]);
        }
        const std::string value = argv[++i];
        bool valid = true;
        if (option == "--port") {
            port = std::atoi(value.c_str());
        } else if (option == "--screens") {
            valid = ParseScreens(value);
        } else if (option == "--size") {
            valid = ParseRect(value, size, false);
        } else if (option == "--files") {
            filesDir = value;
        } else {
            valid = false;
        }
        if (!valid) {
            return Usage(argv[0]);
        }
    }
    if (port <= 0 || port > 65535) {
        return Usage(argv[0]);
    }
    // libvncserver serves the whole filesystem (paths arrive as "C:\tmp\..."), so the folder is
    // only checked here to make a test's mistake fail at start rather than mid-transfer.
    if (!filesDir.empty() && !std::filesystem::is_directory(filesDir)) {
        std::fprintf(stderr, "not a directory: %s\n", filesDir.c_str());
        return 2;
    }

    // Keep libvncserver from reading our options as its own.
    int serverArgc = 1;
    rfbScreenInfoPtr server = rfbGetScreen(&serverArgc, argv, size.width, size.height, 8, 3, 4);
    if (server == nullptr) {
        return 1;
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size.width) *
                                      static_cast<std::size_t>(size.height));
    Paint(server, pixels, size.width, size.height);
    server->frameBuffer = reinterpret_cast<char*>(pixels.data());
    // The default cursor would be drawn into the pixels and spoil the colour of a screen's corner.
    server->cursor = nullptr;
    server->desktopName = "corvisto-test-vnc-server";
    server->port = port;
    server->autoPort = FALSE;
    server->ipv6port = 0;
    server->listenInterface = htonl(INADDR_LOOPBACK);
    server->alwaysShared = TRUE;
    if (!screens.empty()) {
        server->numberOfExtDesktopScreensHook = ScreenCount;
        server->getExtDesktopScreenHook = DescribeScreen;
    }
    if (!filesDir.empty()) {
        server->permitFileTransfer = TRUE;
        server->getFileTransferPermission = AllowFileTransfer;
    }

    std::signal(SIGTERM, RequestStop);
    std::signal(SIGINT, RequestStop);
    rfbInitServer(server);
    if (server->listenSock == RFB_INVALID_SOCKET) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
        rfbScreenCleanup(server);
        return 1;
    }
    std::printf("ready %d\n", port);
    std::fflush(stdout);

    // A download advances one 8 KiB chunk per pass, so the pass must be short for tests to be
    // quick.
    while (stopRequested == 0 && rfbIsActive(server)) {
        rfbProcessEvents(server, 5000);
    }

    rfbShutdownServer(server, TRUE);
    rfbScreenCleanup(server);
    return 0;
}
