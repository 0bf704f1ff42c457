#pragma once

#include <QByteArray>
#include <QList>

// Cuts what arrives through a pipe into lines. A line longer than its limit is dropped whole,
// without holding more than the limit: what follows its end is read again.
class DialogLineBuffer {
public:
    explicit DialogLineBuffer(qsizetype maxLine);

    // The lines that data completes, without their '\n'.
    QList<QByteArray> Append(const QByteArray& data);
    // How many lines were dropped for their length.
    int Dropped() const { return dropped_; }

private:
    qsizetype maxLine_;
    QByteArray pending_;
    // Inside a line that is too long: everything up to its end is dropped.
    bool skipping_ = false;
    int dropped_ = 0;
};
