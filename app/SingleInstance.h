#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

class QLocalServer;

// One running manager per settings file. The first start holds an flock on ".NAME.instance" beside
// the settings file for as long as it lives and listens on a local socket named after the file; a
// later start finds the lock taken and asks the running one, through that socket, to come to the
// front, and to open what it was started with. The system lets go of the lock when the holder dies,
// so a crashed manager never blocks the next start, and a socket it left behind is replaced.
//
// The socket lives in a folder of the user's alone (SocketFolder), and a later start asks only a
// socket that the user owns: another user of the machine can neither take the name first nor
// answer in the running manager's place. Where no such folder can be had, the lock alone keeps a
// second copy from running, and a later start says that the program runs already.
//
// UI thread only; the running manager answers requests from its event loop.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        First,          // this process runs the file; ActivationRequested tells of later starts
        HandedOver,     // another process runs the file and was asked to come to the front
        AlreadyRunning, // another process runs the file but did not answer
    };

    explicit SingleInstance(QString settingsFile, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Decides, once, which of the three this process is. A settings folder where the lock file
    // cannot be made (read-only) gives First: no second copy could write there either. A later
    // start hands the running one request too (one line of printable text, LaunchRequest's), which
    // it receives through OpenRequested after ActivationRequested.
    Outcome Claim(const QByteArray& request = {});

    // How long a later start waits for the running one's answer. The default is long enough for a
    // manager busy on its UI thread (a modal dialog still answers); a test whose running copy
    // cannot answer need not wait it out. Call before Claim.
    void SetAnswerTimeout(std::chrono::milliseconds timeout);

    // $XDG_RUNTIME_DIR when it is the user's own with mode 0700, else corvisto-manager-UID in the
    // temporary folder, made with mode 0700 or used only when it is the user's own and closed to
    // others; empty when neither is.
    static QString SocketFolder();
    // The local socket's path; empty without a socket folder.
    const QString& ServerName() const { return serverName_; }

Q_SIGNALS:
    void ActivationRequested();
    void OpenRequested(const QByteArray& request);

private:
    bool AskRunningInstance(const QByteArray& request) const;
    void Listen();

    // The settings file with its links resolved, whatever path led to it, and the local socket's
    // name, per user and per file.
    QString target_;
    QString serverName_;
    int lockFd_ = -1;
    std::chrono::milliseconds answerTimeout_{3000};
    std::unique_ptr<QLocalServer> server_;
};
