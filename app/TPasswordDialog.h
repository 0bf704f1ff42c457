#pragma once

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TPasswordDialog;
}

// What the master-password dialog is shown for. The values are fixed: callers may store them.
enum PasswordDialogMode {
    pmChange = 0, // change the master password in force: old password, new one twice
    pmSet = 1,    // set a first master password: the new one twice
    pmEnter = 2,  // enter the master password at start-up: one field, any text accepted
};

// The modal dialog in which the master password is set, changed or entered. Each use makes a fresh
// instance on the UI thread, runs exec() (Accepted after ButtonOK, Rejected after Button2, Esc or
// the close box), reads NewPassword and OldPassword and destroys it.
//
// In pmChange, ButtonRemove ("Remove protection") accepts the dialog as a request to remove the
// master password, for which only the old password counts. In pmEnter, the caller may offer the
// tick "Remember in the keyring" and show a note saying why the prompt shows.
//
// ButtonOK is enabled while EditNewPass and EditNewPass2 hold the same non-empty text (compared
// exactly, letter case included), and always in pmEnter; the old password is never looked at, the
// caller compares it with the password in force. In pmSet and pmChange, OK refuses (with a message
// naming them) a new password holding characters that Windows-1252, the cipher key's code page,
// cannot hold; the dialog then stays open.
//
// The passwords live in the line edits, which keep them from input methods' prediction and memory,
// and in the two results, which share the edits' buffers; the dialog makes no other copy and writes
// them nowhere. Qt frees those buffers without overwriting them, so no more than that is promised.
class TPasswordDialog : public QDialog {
    Q_OBJECT

public:
    TPasswordDialog(QWidget* owner, PasswordDialogMode mode);
    ~TPasswordDialog() override;

    // The text of EditNewPass when ButtonOK was pressed; empty before and after a cancel.
    QString NewPassword() const { return newPassword_; }
    // The text of EditOldPass when ButtonOK was pressed; empty before, after a cancel and in the
    // modes that hide the field.
    QString OldPassword() const { return oldPassword_; }
    // pmChange only: the user chose ButtonRemove, asking for the file to be kept without a
    // password from now on. OldPassword holds the old password then; NewPassword stays empty.
    bool RemoveProtection() const { return removeProtection_; }

    // pmEnter only, where a keyring answers: shows the tick "Remember in the keyring".
    void OfferRemember();
    // The tick was shown and ticked when ButtonOK was pressed.
    bool Remember() const { return remember_; }
    // pmEnter: a line above the buttons saying why the prompt shows.
    void ShowNote(const QString& note);

public Q_SLOTS:
    void EditNewPassChange();
    void ButtonOKClick();
    void Button2Click();
    void ButtonRemoveClick();

private:
    void AdaptToMode();
    void CentreOnScreen();

    std::unique_ptr<Ui::TPasswordDialog> ui_;
    PasswordDialogMode mode_;
    QString newPassword_;
    QString oldPassword_;
    bool removeProtection_ = false;
    bool remember_ = false;
};
