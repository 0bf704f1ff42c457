#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Breaks a text into the lines of a box of a given width, the way the viewer's status and notices
// are shown: at spaces where it can, inside a word that is wider than the box by itself, and at
// every line break of the text. Free of any font: the caller measures.
class TextWrap {
public:
    // widthOf gives the width of a line of text; every line returned fits width, except a single
    // character wider than the box.
    static QStringList Lines(const QString& text, int width,
                             const std::function<int(const QString&)>& widthOf);

    TextWrap() = delete;
};
