#pragma once

#include <QByteArray>

struct xcb_connection_t;

// A tiny X client that uses a display's CLIPBOARD as an application does: it puts text there, and
// asks for what is there. Nothing happens between calls: a test calls Serve while it waits. It
// takes the selection at the server's current time, so that no earlier owner's time stands in its
// way.
class ClipboardClient {
public:
    // Connects to the display named, e.g. ":5".
    explicit ClipboardClient(const QByteArray& display);
    ~ClipboardClient();
    ClipboardClient(const ClipboardClient&) = delete;
    ClipboardClient& operator=(const ClipboardClient&) = delete;

    bool Ready() const { return window_ != 0; }

    // Takes the CLIPBOARD with text, given as UTF8_STRING to whoever asks.
    void Offer(const QByteArray& text);
    // Asks the CLIPBOARD's owner for its text as UTF8_STRING; Serve takes the answer.
    void Ask();
    // Answers the requests and takes the answers that have arrived.
    void Serve();
    // The text of the last answer; empty until one came with text.
    QByteArray Received() const { return received_; }
    // How many requests for the text it has answered.
    int Served() const { return served_; }

private:
    unsigned int Atom(const char* name);

    xcb_connection_t* connection_ = nullptr;
    unsigned int window_ = 0;
    unsigned int clipboard_ = 0;
    unsigned int utf8_ = 0;
    unsigned int targets_ = 0;
    unsigned int property_ = 0;
    QByteArray offered_;
    QByteArray received_;
    int served_ = 0;
};
