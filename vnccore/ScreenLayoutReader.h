#pragma once

#include <QList>
#include <QRect>
#include <cstddef>
#include <functional>

// Sees the remote screens the server names in an ExtendedDesktopSize rectangle.
//
// libvncclient reads that screen list and keeps it to itself (0.9.14 stores only one screen, with
// its fields in the wrong byte order). The list is read through the library's exported read
// function in one call per field group: the 12-byte rectangle header, a 4-byte count and one
// 16-byte call per screen. Installed on a connection's thread, a reader is fed every successful
// read of that thread and recognises that sequence.
//
// One reader per connection thread; Feed runs on that thread alone.
class ScreenLayoutReader {
public:
    // The protocol allows 255 screens; no viewer shows more than a handful.
    static constexpr qsizetype MaxScreens = 16;

    // Called on the reading thread with each complete layout: the screens with a size, in the
    // server's order; empty when the server named none. headerRead, when given, is called with
    // each rectangle header's reason (0 the server's own change, 1 this client's request, 2
    // another client's) and status (0 done, else why a request was refused).
    explicit ScreenLayoutReader(std::function<void(const QList<QRect>&)> layoutRead,
                                std::function<void(int reason, int status)> headerRead = {});
    ~ScreenLayoutReader();
    ScreenLayoutReader(const ScreenLayoutReader&) = delete;
    ScreenLayoutReader& operator=(const ScreenLayoutReader&) = delete;

    // Makes this reader see the reads of the calling thread until it is destroyed.
    void InstallOnThisThread();

    // One successful read of the library's, in order.
    void Feed(const char* data, std::size_t size);

    // The id and flags of the first screen of the last layout, which a request for a new size
    // names again; 0 before any.
    quint32 FirstScreenId() const { return firstId_; }
    quint32 FirstScreenFlags() const { return firstFlags_; }

private:
    enum class Expect { RectangleHeader, Count, Screen };

    std::function<void(const QList<QRect>&)> layoutRead_;
    std::function<void(int, int)> headerRead_;
    quint32 firstId_ = 0;
    quint32 firstFlags_ = 0;
    bool firstPending_ = false;
    Expect expect_ = Expect::RectangleHeader;
    int remaining_ = 0;
    QList<QRect> screens_;
};
