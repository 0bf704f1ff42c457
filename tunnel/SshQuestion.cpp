#include "SshQuestion.h"

SshQuestion SshQuestion::Read(const QByteArray& hint, const QByteArray& prompt) {
    SshQuestion question;
    question.prompt = QString::fromUtf8(prompt).trimmed();
    if (hint == "confirm") {
        question.kind = Kind::Confirm;
    } else if (hint == "none") {
        question.kind = Kind::Notice;
    } else if (question.prompt.contains(QLatin1String("continue connecting (yes/no"))) {
        // ssh asks "(yes/no/[fingerprint])?" of a key it does not know, and "(yes/no)?" where it
        // also warns of the key another name or address holds.
        question.kind = Kind::HostKey;
    }
    return question;
}

QByteArray SshQuestion::HostKeyAnswer(bool accepted) {
    return accepted ? QByteArrayLiteral("yes") : QByteArrayLiteral("no");
}
