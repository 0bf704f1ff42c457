// A click on a session's card to its remote picture in the tab, against our viewer's own start to
// its picture, on the same VNC server and the same display, rounds interleaved. Prints
//   click / viewer = X          (goal: at most 1.3)
//   fitted click / viewer = Y
// The remote desktop (1024 x 768) is one solid colour; threads of their own, on X connections of
// their own, read one pixel of the screen each about every millisecond and note when it takes that
// colour. For our viewer on its own, at the screen's top left, the pixel is the middle of its
// window. For the click there are two: the middle of the session's page, which the picture covers
// from the moment it shows in the tab (the viewer makes its window inside the host panel, at its
// own size); and a point near the bottom of the page, which only the picture letter-boxed into
// the host panel covers ("fitted"), so that the manager's own part, the fitting, is timed too.
//
// Usage (bench/click/run.sh starts the servers on a 1280 x 1024 display):
//   click_bench VIEWER PORT PASSWORD_FILE XVNC_DISPLAY
//   VIEWER         our vncviewer, beside this program, where the manager finds it
//   PORT           the VNC server's port on 127.0.0.1
//   PASSWORD_FILE  the server's password as text, which the viewer reads on its standard input
//   XVNC_DISPLAY   the server's own X display, whose root is painted here
// DISPLAY names the display that the viewer and the manager show on.

#include "SettingsManager.h"
#include "TMainForm.h"
#include "XcbReply.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int Rounds = 11;
constexpr double Goal = 1.3;
// Neither the dashboard's nor the empty host panel's colour (red), nor black.
constexpr std::uint32_t RemoteColour = 0x2a9d8f;
constexpr auto PictureTimeout = 20s;
constexpr QRect FormGeometry(0, 0, 1280, 1024);
constexpr QPoint ViewerMiddle(512, 384);

void RunEventsUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

bool Near(std::uint32_t pixel, std::uint32_t colour) {
    for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>((pixel >> shift) & 0xff);
        const int b = static_cast<int>((colour >> shift) & 0xff);
        if (std::abs(a - b) > 8)
            return false;
    }
    return true;
}

struct Connection {
    explicit Connection(const char* display)
        : connection(xcb_connect(display, &screenNumber)) {}
    ~Connection() { xcb_disconnect(connection); }
    bool Ok() const { return xcb_connection_has_error(connection) == 0; }
    xcb_window_t Root() const { return ScreenOf(connection, screenNumber)->root; }

    int screenNumber = 0;
    xcb_connection_t* connection;
};

// The remote desktop in one colour: the root's background, which the server keeps once its
// painter has gone.
bool PaintRemote(const QByteArray& display) {
    Connection remote(display.constData());
    if (!remote.Ok())
        return false;
    const xcb_window_t root = remote.Root();
    return Check(remote.connection,
                 {xcb_change_window_attributes_checked(remote.connection, root, XCB_CW_BACK_PIXEL,
                                                       &RemoteColour),
                  xcb_clear_area_checked(remote.connection, 0, root, 0, 0, 0, 0)});
}

// Reads the screen's pixel at one point, on a thread of its own, until it has the remote colour.
class PixelWatch {
public:
    PixelWatch(int x, int y)
        : x_(static_cast<std::int16_t>(x))
        , y_(static_cast<std::int16_t>(y)) {}

    // Whether the point shows the remote colour now.
    bool ShowsRemote() {
        Connection local(nullptr);
        return local.Ok() && Read(local) == RemoteColour;
    }

    // Starts watching, once the point no longer shows a window of the round before; Seen() says
    // when the colour came.
    void Start() {
        RunEventsUntil([this] { return !ShowsRemote(); });
        seen_.store(false);
        thread_ = std::thread([this] {
            Connection local(nullptr);
            const Clock::time_point deadline = Clock::now() + PictureTimeout;
            while (local.Ok() && Clock::now() < deadline) {
                if (Read(local) == RemoteColour) {
                    at_ = Clock::now();
                    seen_.store(true);
                    return;
                }
                std::this_thread::sleep_for(1ms);
            }
            finished_.store(true);
        });
    }
    bool Done() const { return seen_.load() || finished_.load(); }
    // When the colour came, once the watch is done; none when it never did.
    std::optional<Clock::time_point> Seen() {
        thread_.join();
        finished_.store(false);
        return seen_.load() ? std::optional(at_) : std::nullopt;
    }

private:
    std::uint32_t Read(const Connection& local) {
        const auto image = Await(local.connection, xcb_get_image_reply,
                                 xcb_get_image(local.connection, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                               local.Root(), x_, y_, 1, 1, 0xffffffff));
        if (!image || xcb_get_image_data_length(image.get()) < 4)
            return 0;
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, xcb_get_image_data(image.get()), sizeof pixel);
        pixel &= 0xffffff;
        return Near(pixel, RemoteColour) ? RemoteColour : pixel;
    }

    std::int16_t x_;
    std::int16_t y_;
    std::thread thread_;
    std::atomic<bool> seen_{false};
    std::atomic<bool> finished_{false};
    Clock::time_point at_;
};

// Our viewer on its own, as a user starts it, to its picture on the screen.
std::optional<double> ViewerAlone(PixelWatch& watch, const QString& viewer, quint16 port,
                                  const QByteArray& password) {
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    watch.Start();
    const Clock::time_point start = Clock::now();
    process.start(viewer,
                  {u"-passwordfd"_qs, u"0"_qs, u"-nostatus"_qs, u"-noborder"_qs, u"-classname"_qs,
                   u"vnc_alone"_qs, u"--"_qs, u"127.0.0.1:%1"_qs.arg(port)});
    process.write(password + '\n');
    process.closeWriteChannel();
    RunEventsUntil([&] { return watch.Done(); });
    const std::optional<Clock::time_point> seen = watch.Seen();
    process.terminate();
    process.waitForFinished(5000);
    if (!seen)
        return std::nullopt;
    return std::chrono::duration<double, std::milli>(*seen - start).count();
}

struct ClickTimes {
    double inTab;
    double fitted;
};

// A click on the session's card, in a main window started afresh, to its picture in the tab.
std::optional<ClickTimes> Click(PixelWatch& inTab, PixelWatch& fitted) {
    auto form = std::make_unique<TMainForm>();
    form->setGeometry(FormGeometry);
    form->show();
    RunEventsUntil([&] { return form->windowHandle() && form->windowHandle()->isExposed(); });
    inTab.Start();
    fitted.Start();
    const Clock::time_point click = Clock::now();
    // What a click on the card calls.
    form->OpenSession(u"bench"_qs);
    RunEventsUntil([&] { return inTab.Done() && fitted.Done(); });
    const std::optional<Clock::time_point> shown = inTab.Seen();
    const std::optional<Clock::time_point> placed = fitted.Seen();
    form->close();
    form.reset();
    if (!shown || !placed)
        return std::nullopt;
    const auto since = [click](Clock::time_point at) {
        return std::chrono::duration<double, std::milli>(at - click).count();
    };
    return ClickTimes{since(*shown), since(*placed)};
}

// Where the click is timed: the middle of the main window's pages, and the middle of their
// bottom, which a session's host panel fills below its toolbar; higher than 768 pixels, that
// panel has the picture letter-boxed to its full height.
std::pair<QPoint, QPoint> PagePoints() {
    TMainForm form;
    form.setGeometry(FormGeometry);
    form.show();
    RunEventsUntil([&] { return form.windowHandle() && form.windowHandle()->isExposed(); });
    const auto* pages = form.findChild<QTabWidget*>(u"PageControl"_qs);
    const QWidget* page = pages->currentWidget();
    return {page->mapToGlobal(page->rect().center()),
            page->mapToGlobal(QPoint(page->width() / 2, page->height() - 8))};
}

struct Spread {
    double min;
    double median;
    double max;
};

Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

void PrintSpread(const char* what, const std::vector<double>& values) {
    const Spread spread = SpreadOf(values);
    std::printf("%-28s min %.1f / median %.1f / max %.1f ms\n", what, spread.min, spread.median,
                spread.max);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 5) {
        std::cerr << "usage: click_bench VIEWER PORT PASSWORD_FILE XVNC_DISPLAY\n";
        return 2;
    }
    QApplication application(argc, argv);
    const QString viewer = QString::fromLocal8Bit(argv[1]);
    const auto port = static_cast<quint16>(QByteArray(argv[2]).toUInt());
    QFile passwordFile(QString::fromLocal8Bit(argv[3]));
    if (!passwordFile.open(QIODevice::ReadOnly)) {
        std::cerr << "click_bench: cannot read " << argv[3] << '\n';
        return 1;
    }
    const QByteArray password = passwordFile.readAll().trimmed();
    if (!PaintRemote(argv[4])) {
        std::cerr << "click_bench: cannot paint the remote desktop on " << argv[4] << '\n';
        return 1;
    }

    QTemporaryDir folder;
    SettingsManager::SetDefaultFileName(folder.filePath(u"corvisto-manager.INI"_qs));
    {
        SettingsManager settings;
        settings.Session().host = u"127.0.0.1:%1"_qs.arg(port);
        settings.Session().password = QString::fromUtf8(password);
        settings.WriteSession(u"bench"_qs, {});
    }
    PixelWatch ownWatch(ViewerMiddle.x(), ViewerMiddle.y());
    const auto [middle, bottom] = PagePoints();
    PixelWatch inTabWatch(middle.x(), middle.y());
    PixelWatch fittedWatch(bottom.x(), bottom.y());

    std::vector<double> alone, inTab, fitted;
    // Interleaved, so that a machine that slows down in the middle slows both alike.
    for (int round = 1; round <= Rounds; ++round) {
        const std::optional<double> own = ViewerAlone(ownWatch, viewer, port, password);
        const std::optional<ClickTimes> click = Click(inTabWatch, fittedWatch);
        if (!own || !click) {
            std::cerr << "click_bench: no picture within "
                      << std::chrono::seconds(PictureTimeout).count() << " s ("
                      << (own ? "click" : "viewer alone") << ")\n";
            return 1;
        }
        alone.push_back(*own);
        inTab.push_back(click->inTab);
        fitted.push_back(click->fitted);
        std::printf(
            "round %d: viewer start to picture %.1f ms, click to picture in the tab %.1f ms, "
            "fitted %.1f ms\n",
            round, *own, click->inTab, click->fitted);
    }
    PrintSpread("viewer start to picture:", alone);
    PrintSpread("click to picture in the tab:", inTab);
    PrintSpread("click to fitted picture:", fitted);
    const double own = SpreadOf(alone).median;
    std::printf("click / viewer = %.2f   (goal: at most %.1f)\n", SpreadOf(inTab).median / own,
                Goal);
    std::printf("fitted click / viewer = %.2f\n", SpreadOf(fitted).median / own);
    return 0;
}
