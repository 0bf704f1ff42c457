#include "ViewerLink.h"

#include <cerrno>
#include <unistd.h>

ViewerLink::ViewerLink(QObject* parent)
    : QObject(parent)
    , notifier_(STDIN_FILENO, QSocketNotifier::Read)
    , buffer_(DialogMessage::MaxLine) {
    connect(&notifier_, &QSocketNotifier::activated, this, &ViewerLink::OnReadable);
}

void ViewerLink::Send(const DialogMessage::Message& message) {
    const QByteArray line = DialogMessage::Encode(message);
    qsizetype written = 0;
    while (written < line.size() && !ended_) {
        const ssize_t result = ::write(STDOUT_FILENO, line.constData() + written,
                                       static_cast<size_t>(line.size() - written));
        if (result > 0) {
            written += result;
        } else if (result < 0 && errno != EINTR) {
            End();
        }
    }
}

void ViewerLink::OnReadable() {
    char chunk[65536];
    const ssize_t result = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (result < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (result <= 0) {
        End();
        return;
    }
    for (const QByteArray& line : buffer_.Append(QByteArray(chunk, result))) {
        if (const std::optional<DialogMessage::Message> message = DialogMessage::Decode(line)) {
            Q_EMIT Received(*message);
        }
    }
}

void ViewerLink::End() {
    if (ended_) {
        return;
    }
    ended_ = true;
    notifier_.setEnabled(false);
    Q_EMIT Ended();
}
