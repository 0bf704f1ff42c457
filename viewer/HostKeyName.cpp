#include "HostKeyName.h"

#include <array>
#include <utility>

quint32 HostKeyName::Keysym(const QString& name) {
    // F1 to F12 follow each other from 0xffbe.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == u'F') {
        bool number = false;
        const int n = name.mid(1).toInt(&number);
        if (number && n >= 1 && n <= 12 && !name.mid(1).startsWith(u'0'))
            return 0xffbe + static_cast<quint32>(n - 1);
    }
    static const std::array<std::pair<const char16_t*, quint32>, 5> others{{
        {u"Pause", 0xff13},
        {u"Scroll_Lock", 0xff14},
        {u"Insert", 0xff63},
        {u"Menu", 0xff67},
        {u"Super_R", 0xffec},
    }};
    for (const auto& [other, keysym] : others)
        if (name == QStringView(other))
            return keysym;
    return F8;
}
