#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;

// A text chat with the remote side: what the server sends is shown as plain text, never as
// markup. The transcript keeps the last MaxLines lines, and lines that arrive together are shown
// together, so that a server sending without end neither grows the program nor keeps it from its
// user.
class ChatWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int MaxLines = 5000;

    ChatWindow(const QString& session, QWidget* parent);

    void AddRemote(const QString& text);

Q_SIGNALS:
    void Send(const QString& text);
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void SendTyped();
    void Add(const QString& line);
    void ShowPending();

    QPlainTextEdit* log_;
    QLineEdit* input_;
    QStringList pending_;
    QTimer showPending_;
};
