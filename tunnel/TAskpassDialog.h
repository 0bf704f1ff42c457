#pragma once

#include "SshQuestion.h"

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// The dialog in which the user answers a question that ssh asks for a session's tunnel: ssh's own
// prompt as plain text, whatever it holds, and for a secret a hidden entry. An unknown host key is
// "Accept" or "Refuse" (the default, also for Escape and closing the window); a confirmation
// "Allow" or "Deny". The answer is handed back once and not kept: the entry is cleared.
//
// UI thread only; lives for one modal showing.
class TAskpassDialog : public QDialog {
    Q_OBJECT

public:
    TAskpassDialog(QWidget* parent, const QString& sessionName, const QString& gateway,
                   const SshQuestion& question);

    // What ssh is to be told after the dialog closed: the secret typed, "yes" or "no" for a host
    // key, an empty answer for an allowed confirmation; nothing for Cancel, Deny or a closed
    // window.
    std::optional<QByteArray> TakeAnswer();

    // Shows the dialog modally over parent and returns its answer.
    static std::optional<QByteArray> Ask(QWidget* parent, const QString& sessionName,
                                         const QString& gateway, const SshQuestion& question);

    QLabel* Prompt = nullptr;
    QLineEdit* Entry = nullptr;
    QPushButton* AcceptButton = nullptr;
    QPushButton* RefuseButton = nullptr;

private:
    SshQuestion::Kind kind_;
};
