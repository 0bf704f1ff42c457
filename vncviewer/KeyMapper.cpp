#include "KeyMapper.h"

#include <QList>
#include <Qt>
#include <utility>

namespace {

// Keys whose Qt code says nothing about their keysym.
constexpr std::pair<int, quint32> Special[] = {
    {Qt::Key_Backspace, 0xff08}, {Qt::Key_Tab, 0xff09},      {Qt::Key_Backtab, 0xfe20},
    {Qt::Key_Return, 0xff0d},    {Qt::Key_Enter, 0xff8d},    {Qt::Key_Escape, 0xff1b},
    {Qt::Key_Insert, 0xff63},    {Qt::Key_Delete, 0xffff},   {Qt::Key_Pause, 0xff13},
    {Qt::Key_Print, 0xff61},     {Qt::Key_SysReq, 0xff15},   {Qt::Key_Home, 0xff50},
    {Qt::Key_End, 0xff57},       {Qt::Key_Left, 0xff51},     {Qt::Key_Up, 0xff52},
    {Qt::Key_Right, 0xff53},     {Qt::Key_Down, 0xff54},     {Qt::Key_PageUp, 0xff55},
    {Qt::Key_PageDown, 0xff56},  {Qt::Key_Shift, 0xffe1},    {Qt::Key_Control, 0xffe3},
    {Qt::Key_Meta, 0xffe7},      {Qt::Key_Alt, 0xffe9},      {Qt::Key_AltGr, 0xfe03},
    {Qt::Key_CapsLock, 0xffe5},  {Qt::Key_NumLock, 0xff7f},  {Qt::Key_ScrollLock, 0xff14},
    {Qt::Key_Super_L, 0xffeb},   {Qt::Key_Super_R, 0xffec},  {Qt::Key_Menu, 0xff67},
    {Qt::Key_Help, 0xff6a},      {Qt::Key_F1, 0xffbe},       {Qt::Key_F2, 0xffbf},
    {Qt::Key_F3, 0xffc0},        {Qt::Key_F4, 0xffc1},       {Qt::Key_F5, 0xffc2},
    {Qt::Key_F6, 0xffc3},        {Qt::Key_F7, 0xffc4},       {Qt::Key_F8, 0xffc5},
    {Qt::Key_F9, 0xffc6},        {Qt::Key_F10, 0xffc7},      {Qt::Key_F11, 0xffc8},
    {Qt::Key_F12, 0xffc9},       {Qt::Key_Clear, 0xff0b},    {Qt::Key_Space, 0x0020},
    {Qt::Key_Hiragana, 0xff25},  {Qt::Key_Katakana, 0xff26}, {Qt::Key_Zenkaku, 0xff28},
    {Qt::Key_Hankaku, 0xff29},   {Qt::Key_Kanji, 0xff21},    {Qt::Key_Muhenkan, 0xff22},
    {Qt::Key_Henkan, 0xff23},    {Qt::Key_Romaji, 0xff24},   {Qt::Key_Eisu_toggle, 0xff30},
};

// X keysyms for Unicode: Latin-1 maps to itself, everything else to 0x01000000 + code point.
quint32 KeysymOfCodePoint(char32_t codePoint) {
    if ((codePoint >= 0x20 && codePoint < 0x7f) || (codePoint >= 0xa0 && codePoint <= 0xff)) {
        return codePoint;
    }
    if (codePoint > 0xff && codePoint <= 0x10ffff) {
        return 0x01000000 | codePoint;
    }
    return 0;
}

} // namespace

quint32 KeyMapper::Keysym(int qtKey, const QString& text, quint32 nativeKeysym) {
    if (nativeKeysym != 0) {
        return nativeKeysym;
    }
    for (const auto& [key, keysym] : Special) {
        if (key == qtKey) {
            return keysym;
        }
    }
    const QList<uint> codePoints = text.toUcs4();
    if (codePoints.size() == 1) {
        if (const quint32 keysym = KeysymOfCodePoint(codePoints.front())) {
            return keysym;
        }
    }
    // Without text (a key held with Control), Qt's code of a Latin-1 key is its upper-case
    // letter; the keysym of the unshifted key is the lower-case one.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        return static_cast<quint32>(qtKey - Qt::Key_A + 'a');
    }
    if (qtKey >= Qt::Key_Space && qtKey <= Qt::Key_ydiaeresis) {
        return static_cast<quint32>(qtKey);
    }
    return 0;
}
