#include "DialogLineBuffer.h"

#include <utility>

DialogLineBuffer::DialogLineBuffer(qsizetype maxLine)
    : maxLine_(maxLine) {}

QList<QByteArray> DialogLineBuffer::Append(const QByteArray& data) {
    QList<QByteArray> lines;
    qsizetype from = 0;
    while (from < data.size()) {
        const qsizetype end = data.indexOf('\n', from);
        const qsizetype stop = end < 0 ? data.size() : end;
        if (!skipping_) {
            pending_.append(data.constData() + from, stop - from);
            if (pending_.size() > maxLine_) {
                pending_.clear();
                skipping_ = true;
                ++dropped_;
            }
        }
        if (end < 0) {
            break;
        }
        if (!skipping_) {
            lines.append(std::exchange(pending_, {}));
        }
        skipping_ = false;
        from = end + 1;
    }
    return lines;
}
