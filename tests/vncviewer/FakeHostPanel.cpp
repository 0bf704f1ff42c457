#include "FakeHostPanel.h"

#include "LocalWindows.h"

#include <QCoreApplication>
#include <xcb/xcb.h>

FakeHostPanel::FakeHostPanel()
    : copyDataAtom_(LocalWindows::Atom("_CORVISTO_COPYDATA")) {
    setAttribute(Qt::WA_NativeWindow);
    window_ = static_cast<quint32>(winId());
    QCoreApplication::instance()->installNativeEventFilter(this);
}

FakeHostPanel::~FakeHostPanel() {
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool FakeHostPanel::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if (eventType != "xcb_generic_event_t" || (event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) {
        return false;
    }
    const auto* clientMessage = reinterpret_cast<const xcb_client_message_event_t*>(event);
    if (clientMessage->window != window_ || clientMessage->type != copyDataAtom_ ||
        clientMessage->data.data32[3] != 4) {
        return false;
    }
    reports_.append({static_cast<int>(clientMessage->data.data32[0]),
                     static_cast<qint32>(clientMessage->data.data32[2])});
    return true;
}
