#pragma once

#include <QObject>
#include <QString>

struct _XDisplay;
union _XEvent;

// The CLIPBOARD selection of the viewer's X display, seen through the viewer's window: text from
// the server is offered there (as UTF8_STRING and STRING), and text that another client puts
// there is fetched (as UTF8_STRING) and handed on.
//
// UI thread only, on the window's X connection, which outlives it. The window's event loop hands
// every event to HandleEvent.
class SelectionClipboard : public QObject {
    Q_OBJECT
public:
    // maxBytes bounds what is fetched from another client.
    SelectionClipboard(_XDisplay* display, unsigned long window, int maxBytes);

    // Offers text to the other clients until one of them takes the selection.
    void Offer(const QString& text);

    // True when the event was the clipboard's.
    bool HandleEvent(const _XEvent& event);

Q_SIGNALS:
    // Another client put text on the clipboard; what this one offered is never reported.
    void Changed(const QString& text);

private:
    void Answer(const _XEvent& event);
    void Fetch(const _XEvent& event);

    _XDisplay* display_;
    unsigned long window_;
    int maxBytes_;
    int fixesEvents_ = -1;
    unsigned long clipboard_ = 0;
    unsigned long targets_ = 0;
    unsigned long utf8_ = 0;
    unsigned long property_ = 0;
    QString offered_;
};
