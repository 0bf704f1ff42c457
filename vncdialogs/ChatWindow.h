#pragma once

#include <QWidget>

class QLineEdit;
class QPlainTextEdit;

// A text chat with the remote side: what the server sends is shown as plain text, never as
// markup.
class ChatWindow : public QWidget {
    Q_OBJECT
public:
    ChatWindow(const QString& session, QWidget* parent);

    void AddRemote(const QString& text);

Q_SIGNALS:
    void Send(const QString& text);
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void SendTyped();

    QPlainTextEdit* log_;
    QLineEdit* input_;
};
