// The two X clients of the viewer benchmark (bench/viewer/run.sh), each on the display named by
// DISPLAY:
//   paint SECONDS         repaints the whole screen of the VNC server's display in a tight loop
//                         with a photo-like picture (soft gradients with grain) that moves with
//                         every frame, so that a viewer's decoder works as it does on a real
//                         desktop, and a small square in the middle in new colours each frame;
//   sample X Y SECONDS    watches one pixel of a viewer's display and prints how often it changed
//                         (the frames that the viewer drew there) and how often it was read.

#include "XcbReply.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int UsageExitCode = 2;
// The side of the square in the middle, which the sampler watches.
constexpr int Marker = 16;
// Rows the picture moves each frame: neither a multiple of an encoder's tile size nor a divisor
// of the screen height, so that no frame repeats an earlier one while measuring.
constexpr int Drift = 29;
constexpr double MaxSeconds = 3600;
// Far above any frame rate a viewer reaches here, yet it leaves the X server time to breathe.
constexpr auto SampleInterval = std::chrono::microseconds(50);

struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

struct Display {
    Connection connection;
    xcb_screen_t* screen = nullptr;
};

bool Open(Display& display) {
    display.connection.reset(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(display.connection.get()) != 0) {
        std::fprintf(stderr, "viewer_bench_tool: cannot open the display\n");
        return false;
    }
    display.screen = xcb_setup_roots_iterator(xcb_get_setup(display.connection.get())).data;
    return true;
}

bool ParseNumber(const char* text, double low, double high, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && value >= low && value <= high;
}

// Neighbouring frames never share the marker's colour, so that the sampled pixel changes with
// every frame drawn.
std::uint32_t MarkerColour(std::uint32_t frame) {
    const std::uint32_t step = frame * 7;
    const auto channel = [step](std::uint32_t phase) { return ((step * phase) & 0xffU) | 0x20U; };
    return channel(37) << 16 | channel(73) << 8 | channel(151);
}

// Twice the screen's height of 0x00RRGGBB pixels, the layout of a 24-bit screen's 32-bit
// ZPixmap: broad gradients that a lossy encoder keeps well, with a little grain that defeats
// solid-colour shortcuts and run-length coding, as a photo or a rendered desktop does.
std::vector<std::uint32_t> Texture(int width, int height) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height * 2);
    std::uint32_t noise = 0x9e3779b9U;
    for (int y = 0; y < height * 2; ++y) {
        for (int x = 0; x < width; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const auto grain = static_cast<int>(noise & 0x1fU) - 16;
            const auto channel = [grain](int value) {
                return static_cast<std::uint32_t>(std::clamp(value + grain, 0, 255));
            };
            const int red = 255 * x / width;
            const int green = 255 * (y % height) / height;
            const int blue = 128 + 127 * ((x / 97 + y / 61) % 3 - 1);
            pixels[static_cast<std::size_t>(y) * width + x] =
                channel(red) << 16 | channel(green) << 8 | channel(blue);
        }
    }
    return pixels;
}

int Paint(double seconds) {
    Display display;
    if (!Open(display))
        return 1;
    xcb_connection_t* connection = display.connection.get();
    const xcb_window_t root = display.screen->root;
    if (display.screen->root_depth != 24) {
        std::fprintf(stderr, "viewer_bench_tool: the screen must have 24 bits a pixel\n");
        return 1;
    }
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, root, 0, nullptr);
    const int width = display.screen->width_in_pixels;
    const int height = display.screen->height_in_pixels;
    const std::vector<std::uint32_t> texture = Texture(width, height);
    // A request may be no longer than the server allows (in units of four bytes), so the picture
    // goes in bands of rows.
    const auto longest = static_cast<std::size_t>(xcb_get_maximum_request_length(connection)) * 4;
    const int bandRows = std::clamp(static_cast<int>((longest - 64) / (width * 4U)), 1, height);

    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::uint32_t frame = 0;
    while (Clock::now() < end) {
        ++frame;
        const int offset = static_cast<int>(frame * Drift % static_cast<std::uint32_t>(height));
        for (int top = 0; top < height; top += bandRows) {
            const int rows = std::min(bandRows, height - top);
            const std::uint32_t* first = &texture[static_cast<std::size_t>(offset + top) * width];
            xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, gc,
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(rows), 0,
                          static_cast<std::int16_t>(top), 0, 24,
                          static_cast<std::uint32_t>(rows * width * 4),
                          reinterpret_cast<const std::uint8_t*>(first));
        }
        const std::uint32_t colour = MarkerColour(frame);
        xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t marker{static_cast<std::int16_t>((width - Marker) / 2),
                                     static_cast<std::int16_t>((height - Marker) / 2), Marker,
                                     Marker};
        xcb_poly_fill_rectangle(connection, root, gc, 1, &marker);
        // A round trip per frame keeps the painter in step with the server instead of queueing
        // frames that the server would merge anyway.
        Await(connection, xcb_get_input_focus_reply, xcb_get_input_focus(connection));
        if (xcb_connection_has_error(connection) != 0) {
            std::fprintf(stderr, "viewer_bench_tool: the display went away\n");
            return 1;
        }
    }
    return 0;
}

int Sample(double x, double y, double seconds) {
    Display display;
    if (!Open(display))
        return 1;
    xcb_connection_t* connection = display.connection.get();
    const xcb_window_t root = display.screen->root;
    if (x >= display.screen->width_in_pixels || y >= display.screen->height_in_pixels) {
        std::fprintf(stderr, "viewer_bench_tool: the pixel lies outside the screen\n");
        return UsageExitCode;
    }
    const auto read = [&](std::uint32_t& pixel) {
        const auto reply = Await(connection, xcb_get_image_reply,
                                 xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root,
                                               static_cast<std::int16_t>(x),
                                               static_cast<std::int16_t>(y), 1, 1, 0xffffffffU));
        if (!reply || xcb_get_image_data_length(reply.get()) < 4)
            return false;
        const std::uint8_t* data = xcb_get_image_data(reply.get());
        pixel = static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
                static_cast<std::uint32_t>(data[2]) << 16;
        return true;
    };

    std::uint32_t last = 0;
    if (!read(last)) {
        std::fprintf(stderr, "viewer_bench_tool: cannot read the screen\n");
        return 1;
    }
    long changes = 0;
    long samples = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        std::uint32_t pixel = 0;
        if (!read(pixel)) {
            std::fprintf(stderr, "viewer_bench_tool: the display went away\n");
            return 1;
        }
        ++samples;
        if (pixel != last) {
            ++changes;
            last = pixel;
        }
        std::this_thread::sleep_for(SampleInterval);
    }
    std::printf("%ld %ld\n", changes, samples);
    return 0;
}

int Usage() {
    std::fprintf(stderr, "Usage: viewer_bench_tool paint SECONDS\n"
                         "       viewer_bench_tool sample X Y SECONDS\n");
    return UsageExitCode;
}

} // namespace

int main(int argc, char* argv[]) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    double seconds = 0;
    if (mode == "paint" && argc == 3 && ParseNumber(argv[2], 0.1, MaxSeconds, seconds))
        return Paint(seconds);
    double x = 0;
    double y = 0;
    if (mode == "sample" && argc == 5 && ParseNumber(argv[2], 0, 32767, x) &&
        ParseNumber(argv[3], 0, 32767, y) && ParseNumber(argv[4], 0.1, MaxSeconds, seconds))
        return Sample(x, y, seconds);
    return Usage();
}
