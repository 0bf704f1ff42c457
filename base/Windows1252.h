#pragma once

#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

// The 8-bit code page that enciphered values and the cipher key pass through. Files written by the
// Windows build use its ANSI code page, Windows-1252, so the whole table is mapped here, 0x80-0x9F
// included. The five bytes the table leaves undefined map to the C1 controls of the same number,
// both ways, so every byte sequence decodes and re-encodes to itself.
class Windows1252 {
public:
    // One byte per UTF-16 code unit: a unit the code page cannot represent (a surrogate half
    // among them) becomes '?'. Keeping the count equal lets a caller map characters one at a time.
    static char EncodeChar(char16_t unit);
    static std::string Encode(QStringView text);
    // Writes one byte per code unit of text to out, which has room for text.size() bytes. False at
    // the first unit the code page cannot represent; out then holds the bytes before it.
    static bool EncodeInto(QStringView text, char* out);
    static QString Decode(std::string_view bytes);

    static bool CanEncode(QStringView text);
    // The characters of text that the code page cannot represent, each once, in order of first
    // appearance; a character outside the BMP stays whole. Empty when text can be encoded.
    static QString Unrepresentable(QStringView text);
};
