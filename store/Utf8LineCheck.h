#pragma once

#include <string_view>

// Follows the bytes of a file written in Windows-1252 and tells whether a reader that takes the
// file, or each of its lines, for UTF-8 where it is valid UTF-8 would read any of it differently:
// a line whose bytes are valid UTF-8 and not all ASCII ("Ã©" is C3 A9, which is "é"), or bytes at
// the start that look like a UTF-16 byte-order mark. Lines end at '\n', as the reader splits them.
//
// Validity is UTF-8 as Unicode defines it (no overlong forms, no surrogates, nothing beyond
// U+10FFFF), the same that QStringDecoder applies.
class Utf8LineCheck {
public:
    // Bytes in file order, in pieces of any size.
    void Feed(std::string_view bytes);
    // True once any line fed so far, the last one included, would be misread.
    bool Misread() const;

private:
    void EndLine();

    bool misread_ = false;
    unsigned char head_[2] = {};
    int headSize_ = 0;
    bool lineValid_ = true;
    bool lineNonAscii_ = false;
    int pending_ = 0; // continuation bytes still due in the current sequence
    unsigned char low_ = 0x80;
    unsigned char high_ = 0xBF;
};
