#pragma once

#include <QString>
#include <QStringList>

// The program's style manager. It offers the system style "Windows" (Qt's own Windows style with
// its standard palette and no style sheet) and the styles compiled into the program, each a Fusion
// base with a palette of its own and a style sheet from the resources. A style is known by its
// display name alone, the same in the style list, here and in the settings file.
//
// UI thread only, once the QApplication exists. Applying a style changes the application's style,
// palette and style sheet together, so every window that exists and every window made later takes
// it. Widgets that set their own colours keep them, except where a compiled-in style sheet pins the
// colours that no style may change (the custom title bar, the side menu's title).
class VisualStyles {
public:
    static const QString SystemStyle;

    // The system style first, then the compiled-in styles; the order never changes.
    static QStringList Names();
    // Exact, case-sensitive comparison with the names of Names().
    static bool Exists(const QString& name);
    // False for a name that Exists refuses; the look and Active() then stay as they were.
    static bool Apply(const QString& name);
    // The name that Apply accepted last; empty before the first.
    static QString Active();
};
