#pragma once

#include <QObject>
#include <QString>

// Controls are looked up by their object names, which the windows and the style sheets rely on as
// much as the tests do. Null when there is none; each caller decides how a missing control fails.
template <typename T> T* ChildOf(const QObject& parent, const char* name) {
    return parent.findChild<T*>(QString::fromLatin1(name));
}
