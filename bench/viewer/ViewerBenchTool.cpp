// The two X clients of the viewer benchmark (bench/viewer/run.sh), each on the display named by
// DISPLAY:
//   paint SECONDS         repaints the whole screen of the VNC server's display in a tight loop,
//                         every frame in new colours;
//   sample X Y SECONDS    watches one pixel of a viewer's display and prints how often it changed
//                         (the frames that the viewer drew there) and how often it was read.

#include "XcbReply.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int UsageExitCode = 2;
constexpr int Bands = 8;
constexpr double MaxSeconds = 60;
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

// Neighbouring bands and neighbouring frames never share a colour, so that the sampled pixel
// changes with every frame drawn.
std::uint32_t BandColour(std::uint32_t frame, int band) {
    const std::uint32_t step = frame * 7 + static_cast<std::uint32_t>(band) * 3;
    const auto channel = [step](std::uint32_t phase) { return ((step * phase) & 0xffU) | 0x20U; };
    return channel(37) << 16 | channel(73) << 8 | channel(151);
}

int Paint(double seconds) {
    Display display;
    if (!Open(display))
        return 1;
    xcb_connection_t* connection = display.connection.get();
    const xcb_window_t root = display.screen->root;
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, root, 0, nullptr);
    const int width = display.screen->width_in_pixels;
    const int height = display.screen->height_in_pixels;

    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::uint32_t frame = 0;
    while (Clock::now() < end) {
        ++frame;
        for (int band = 0; band < Bands; ++band) {
            const std::uint32_t colour = BandColour(frame, band);
            xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &colour);
            const int top = height * band / Bands;
            const xcb_rectangle_t rectangle{
                0, static_cast<std::int16_t>(top), static_cast<std::uint16_t>(width),
                static_cast<std::uint16_t>(height * (band + 1) / Bands - top)};
            xcb_poly_fill_rectangle(connection, root, gc, 1, &rectangle);
        }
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
