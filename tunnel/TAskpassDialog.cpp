#include "TAskpassDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

TAskpassDialog::TAskpassDialog(QWidget* parent, const QString& sessionName, const QString& gateway,
                               const SshQuestion& question)
    : QDialog(parent)
    , kind_(question.kind) {
    setObjectName(u"TAskpassDialog"_qs);
    setWindowTitle(tr("SSH gateway"));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(tr("%1 through the SSH gateway %2").arg(sessionName, gateway), this);
    heading->setTextFormat(Qt::PlainText);
    heading->setObjectName(u"Heading"_qs);
    layout->addWidget(heading);
    // ssh's words, which name the remote host and may come from its configuration: never markup.
    Prompt = new QLabel(question.prompt, this);
    Prompt->setObjectName(u"Prompt"_qs);
    Prompt->setTextFormat(Qt::PlainText);
    Prompt->setWordWrap(true);
    Prompt->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(Prompt);
    Entry = new QLineEdit(this);
    Entry->setObjectName(u"Entry"_qs);
    Entry->setEchoMode(QLineEdit::Password);
    Entry->setVisible(kind_ == SshQuestion::Kind::Secret);
    layout->addWidget(Entry);

    auto* buttons = new QDialogButtonBox(this);
    const bool hostKey = kind_ == SshQuestion::Kind::HostKey;
    const bool confirm = kind_ == SshQuestion::Kind::Confirm;
    AcceptButton = buttons->addButton(hostKey   ? tr("Accept")
                                      : confirm ? tr("Allow")
                                                : tr("OK"),
                                      QDialogButtonBox::AcceptRole);
    RefuseButton = buttons->addButton(hostKey   ? tr("Refuse")
                                      : confirm ? tr("Deny")
                                                : tr("Cancel"),
                                      QDialogButtonBox::RejectRole);
    // A key the user has not looked at is never let in by a stray Enter.
    (kind_ == SshQuestion::Kind::Secret ? AcceptButton : RefuseButton)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    if (kind_ == SshQuestion::Kind::Secret)
        Entry->setFocus();
    else
        RefuseButton->setFocus();
}

std::optional<QByteArray> TAskpassDialog::TakeAnswer() {
    const bool accepted = result() == QDialog::Accepted;
    switch (kind_) {
    case SshQuestion::Kind::Secret: {
        QString typed = Entry->text();
        Entry->clear();
        if (!accepted) {
            return std::nullopt;
        }
        QByteArray answer = typed.toUtf8();
        explicit_bzero(typed.data(), static_cast<std::size_t>(typed.size()) * sizeof(QChar));
        return answer;
    }
    case SshQuestion::Kind::HostKey:
        return SshQuestion::HostKeyAnswer(accepted);
    case SshQuestion::Kind::Confirm:
        return accepted ? std::optional<QByteArray>(QByteArray()) : std::nullopt;
    case SshQuestion::Kind::Notice:
        break;
    }
    return std::nullopt;
}

std::optional<QByteArray> TAskpassDialog::Ask(QWidget* parent, const QString& sessionName,
                                              const QString& gateway, const SshQuestion& question) {
    TAskpassDialog dialog(parent, sessionName, gateway, question);
    dialog.exec();
    return dialog.TakeAnswer();
}
