#pragma once

#include <QByteArray>
#include <QRgb>
#include <QSize>
#include <QString>
#include <array>
#include <functional>
#include <optional>

// What a test needs of the windows on its own display, through Qt's X connection: finding the
// viewer's window, reading its title and pixels, and sending it the manager's messages.
class LocalWindows {
public:
    static quint32 Atom(const char* name);

    // A top-level window whose WM_CLASS is exactly className in both parts; 0 when none.
    static quint32 FindByClass(const QString& className);
    // A top-level window with exactly this title; 0 when none.
    static quint32 FindByTitle(const QString& title);
    // _NET_WM_NAME, empty when the window has gone.
    static QString Title(quint32 window);
    static std::optional<QRgb> PixelAt(quint32 window, int x, int y);
    // The window's size; empty when it has gone.
    static QSize Size(quint32 window);

    // A format-32 client message of this type, sent as the manager sends it.
    static void Send(quint32 window, const char* type, const std::array<quint32, 5>& data);

private:
    static quint32 Find(const std::function<bool(quint32)>& wanted);
};
