#pragma once

#include <QByteArray>
#include <QString>

// A question that ssh asks through its askpass program, read from what ssh hands that program:
// the prompt (its first argument) and the hint in SSH_ASKPASS_PROMPT. The prompt is ssh's own
// text (an unknown host key's fingerprint as ssh states it, "user@host's password: ", a key's
// passphrase, a one-time code) and is shown as it stands.
//
// A plain value; Read is a pure function.
struct SshQuestion {
    enum class Kind {
        // A password, passphrase or one-time code: asked hidden, the answer is the text typed.
        Secret,
        // An unknown host key: accepted only by the user; the answer is "yes" or "no".
        HostKey,
        // A yes or no that ssh reads from the program's exit status (hint "confirm", e.g. the
        // agent's confirmation of a key's use).
        Confirm,
        // Something ssh only tells (hint "none", e.g. to touch a security key); it answers nothing.
        Notice,
    };

    Kind kind = Kind::Secret;
    QString prompt;

    static SshQuestion Read(const QByteArray& hint, const QByteArray& prompt);

    // What ssh is told for a host key the user accepted or refused.
    static QByteArray HostKeyAnswer(bool accepted);
};
