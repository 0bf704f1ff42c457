/*
 * Moves an index inwards from each end, so inner blanks stay: " my pc " becomes "my pc".
 */
#include "SessionNameRule.h"

namespace {

bool IsDropped(QChar c) {
    return c.unicode() <= 32;
}

} // namespace

QString SessionNameRule::Normalize(QStringView typed) {
    qsizetype begin = 0;
    qsizetype end = typed.size();
    while (begin < end && IsDropped(typed[begin]))
        ++begin;
    while (end > begin && IsDropped(typed[end - 1]))
        --end;
    return typed.mid(begin, end - begin).toString();
}
