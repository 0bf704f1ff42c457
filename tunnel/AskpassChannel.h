#pragma once

#include "SshQuestion.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

// The manager's end of the askpass channel of one tunnel (AskpassWire): a Unix socket at a path in
// the private folder, which the askpass program that this tunnel's ssh runs connects to. Only
// processes of this user are answered (the peer's credentials are checked as well as the folder's
// mode), and once the tunnel's ssh runs, only its descendants. Each request is one of ssh's
// questions, handed to the ask function, whose answer (nothing: refused) goes back to the program;
// the answer's bytes are wiped once sent. Nothing is kept or logged.
//
// UI thread only. ask may run a modal dialog; a channel destroyed meanwhile answers nothing.
class AskpassChannel : public QObject {
    Q_OBJECT

public:
    using Ask = std::function<std::optional<QByteArray>(const SshQuestion&)>;

    AskpassChannel(QString path, Ask ask, QObject* parent = nullptr);
    ~AskpassChannel() override;

    // Listens at the path (a stale socket there is replaced); empty on success, else why not.
    QString Listen();
    // From now on, answers only processes that descend from the process pid (the tunnel's ssh,
    // whose askpass program is its child, or its jump host's ssh's child): another program of
    // the user's cannot make the dialog ask for a password in ssh's name.
    void AnswerOnlyDescendantsOf(qint64 pid) { ancestor_ = pid; }
    QString Path() const { return path_; }

private:
    void Take(QLocalSocket* socket);

    QString path_;
    Ask ask_;
    QLocalServer* server_ = nullptr;
    qint64 ancestor_ = 0;
};
