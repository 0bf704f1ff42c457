#pragma once

#include "SessionRecord.h"

#include <QString>
#include <optional>

// A session the desktop hands the manager: a vnc:// link ("vnc://[user@]host[:port]", an IPv6
// address in brackets; a path, query or fragment after it is ignored), or an address typed into
// the dashboard's quick connect ("host[:port]", a vnc:// link too). The session is unsaved: the
// viewer's defaults, named after its address.
//
// A link never brings a password: one written into it ("user:password@") is dropped unread, since
// a link passes through command lines and logs.
class VncLink {
public:
    // Nothing, and the reason in error, for a text that is no such address.
    static std::optional<SessionRecord> Parse(const QString& text, QString& error);
    static bool IsLink(const QString& text);

    VncLink() = delete;
};
