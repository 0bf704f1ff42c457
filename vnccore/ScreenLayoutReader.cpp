#include "ScreenLayoutReader.h"

#include <QtEndian>
#include <dlfcn.h>
#include <rfb/rfbclient.h>
#include <utility>

namespace {

constexpr std::size_t RectangleHeaderSize = sz_rfbFramebufferUpdateRectHeader;
constexpr std::size_t CountSize = sz_rfbExtDesktopSizeMsg;
constexpr std::size_t ScreenSize = sz_rfbExtDesktopScreen;

thread_local ScreenLayoutReader* Installed = nullptr;

quint16 Word(const char* data) {
    return qFromBigEndian<quint16>(data);
}

} // namespace

// Stands in for libvncclient's own read function, which the library calls through its
// procedure linkage table, so that this definition in the executable is the one it reaches.
extern "C" rfbBool ReadFromRFBServer(rfbClient* client, char* out, unsigned int n) {
    using Read = rfbBool (*)(rfbClient*, char*, unsigned int);
    static const auto library = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "ReadFromRFBServer"));
    if (library == nullptr) {
        return FALSE;
    }
    const rfbBool read = library(client, out, n);
    if (read && Installed != nullptr) {
        Installed->Feed(out, n);
    }
    return read;
}

ScreenLayoutReader::ScreenLayoutReader(std::function<void(const QList<QRect>&)> layoutRead,
                                       std::function<void(int, int)> headerRead)
    : layoutRead_(std::move(layoutRead))
    , headerRead_(std::move(headerRead)) {}

ScreenLayoutReader::~ScreenLayoutReader() {
    if (Installed == this) {
        Installed = nullptr;
    }
}

void ScreenLayoutReader::InstallOnThisThread() {
    Installed = this;
}

void ScreenLayoutReader::Feed(const char* data, std::size_t size) {
    if (expect_ == Expect::Count && size == CountSize) {
        remaining_ = static_cast<uchar>(data[0]);
        screens_.clear();
        firstPending_ = true;
        expect_ = remaining_ > 0 ? Expect::Screen : Expect::RectangleHeader;
        if (remaining_ == 0) {
            layoutRead_(screens_);
        }
        return;
    }
    if (expect_ == Expect::Screen && size == ScreenSize) {
        const QRect screen(Word(data + 4), Word(data + 6), Word(data + 8), Word(data + 10));
        if (std::exchange(firstPending_, false)) {
            firstId_ = qFromBigEndian<quint32>(data);
            firstFlags_ = qFromBigEndian<quint32>(data + 12);
        }
        if (!screen.isEmpty() && screens_.size() < MaxScreens) {
            screens_.append(screen);
        }
        if (--remaining_ == 0) {
            expect_ = Expect::RectangleHeader;
            layoutRead_(screens_);
        }
        return;
    }
    // Anything else ends a sequence that broke off, and may begin the next one.
    expect_ = Expect::RectangleHeader;
    if (size == RectangleHeaderSize &&
        qFromBigEndian<quint32>(data + 8) == static_cast<quint32>(rfbEncodingExtDesktopSize)) {
        expect_ = Expect::Count;
        if (headerRead_) {
            headerRead_(Word(data), Word(data + 2));
        }
    }
}
