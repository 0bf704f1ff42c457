#pragma once

#include "ConnectionMessage.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class ControlChannel;
class QSocketNotifier;

// One viewer program, started from the argument vector that ViewerCommandLine builds and watched
// until it ends.
//
// The program word names the program as on Windows ("vncviewer.exe"); it is mapped to the
// platform's file name once, here, and looked for in the installation's private folder
// (SettingsLocation::PrivateFolderFromBin), then in the manager's own directory, then along PATH,
// where a program of that name that is not our viewer is passed over.
// The arguments reach the program one by one, exactly: no shell and no command line lies in
// between. Its standard input is a pipe that holds the given input and then ends, so a secret
// never shows in its arguments or environment; its standard error comes to the manager, which
// passes it on to its own and keeps the last line as the viewer's last word. It inherits no other
// descriptor of the manager's but its control channel (ViewerCommandLine::ControlDescriptor), on
// which it reports the state of its connection and takes requests to connect again.
//
// The viewer ends when the manager does: the kernel sends it SIGTERM when the manager's thread that
// started it ends, and its control channel closes with the manager, however it ends.
//
// The viewer stays the manager's child and is always reaped: by this object, which reports its end
// once, or, when the object goes first, by a thread that waits for it on its own. Called on the UI
// thread.
class ViewerProcess : public QObject {
    Q_OBJECT

public:
    explicit ViewerProcess(QObject* parent = nullptr);
    ~ViewerProcess() override;

    // False, with Reason() saying why, when the program is not found, an argument cannot be
    // passed (it holds a NUL character) or the program cannot be started; true once it runs. The
    // bytes of input are cleared either way. Call once.
    bool Start(const QString& programWord, const QStringList& arguments, QByteArray& input);

    // Gives up a start before it is made, for reason (a tunnel the viewer was to connect through
    // failed): the object then reads as one whose start failed. Instead of Start.
    void Refuse(const QString& reason) { reason_ = reason; }

    bool Running() const { return pid_ > 0; }
    // The process id while the viewer runs, else 0.
    int ProcessId() const { return pid_; }
    // Looks, without waiting, whether the viewer has ended; the end is reported then and there.
    bool CheckEnded();
    // Why the start failed, or why the viewer ended: its last line on standard error when it gave
    // one, else its exit status or the signal that ended it.
    QString Reason() const { return reason_; }

    // The executable file that programWord names, looked for in the private folder beside
    // ownDirectory, in ownDirectory and then along PATH; empty when there is none.
    static QString FindProgram(const QString& programWord, const QString& ownDirectory);
    // The same for our viewer, except that along PATH only our viewer counts (it says so when
    // asked its --version; nothing else of that name is given a session). Empty when there is
    // none; whyMissing then says where it was looked for, and which other programs were found.
    static QString FindViewer(const QString& programWord, const QString& ownDirectory,
                              QString* whyMissing = nullptr);

    // Hands the viewer a message on its control channel; false when it cannot take it.
    bool Send(const ConnectionMessage::Message& message);

Q_SIGNALS:
    // Once, when a viewer that was started ends; Reason() holds why.
    void Ended();
    // The viewer told the state of its connection.
    void Reported(const ConnectionMessage::StateReport& report);
    // The viewer's question about a certificate came up (waiting) or was answered.
    void QuestionChanged(bool waiting);

private:
    // Each platform's part lives in its own source file.
    static QString ProgramFileName(const QString& programWord);
    static QString PrivateFolder(const QString& ownDirectory);
    bool Launch(const QString& program, const QStringList& arguments, const QByteArray& input);
    void ReadErrors();
    void Reap(int status);

    int pid_ = 0;
    int processDescriptor_ = -1;
    int errorDescriptor_ = -1;
    // Children of this object; one goes later, as it may be the sender of the call that ends it.
    QSocketNotifier* processNotifier_ = nullptr;
    QSocketNotifier* errorNotifier_ = nullptr;
    ControlChannel* control_ = nullptr;
    // The last line the viewer wrote on standard error, as far as it has come.
    QByteArray lastLine_;
    QByteArray partialLine_;
    QString reason_;
};
