#include "TPasswordDialog.h"

#include "Windows1252.h"
#include "ui_TPasswordDialog.h"

#include <QMessageBox>
#include <QScreen>

TPasswordDialog::TPasswordDialog(QWidget* owner, PasswordDialogMode mode)
    : QDialog(owner)
    , ui_(std::make_unique<Ui::TPasswordDialog>())
    , mode_(mode) {
    ui_->setupUi(this);
    connect(ui_->EditNewPass, &QLineEdit::textChanged, this, &TPasswordDialog::EditNewPassChange);
    connect(ui_->EditNewPass2, &QLineEdit::textChanged, this, &TPasswordDialog::EditNewPassChange);
    connect(ui_->ButtonOK, &QPushButton::clicked, this, &TPasswordDialog::ButtonOKClick);
    connect(ui_->Button2, &QPushButton::clicked, this, &TPasswordDialog::Button2Click);
    connect(ui_->ButtonRemove, &QPushButton::clicked, this, &TPasswordDialog::ButtonRemoveClick);
    AdaptToMode();
    EditNewPassChange();
    CentreOnScreen();
}

TPasswordDialog::~TPasswordDialog() = default;

void TPasswordDialog::EditNewPassChange() {
    const QString newPass = ui_->EditNewPass->text();
    ui_->ButtonOK->setEnabled(mode_ == pmEnter ||
                              (!newPass.isEmpty() && newPass == ui_->EditNewPass2->text()));
}

void TPasswordDialog::ButtonOKClick() {
    // The cipher takes the password's bytes in Windows-1252: a character it lacks becomes '?', so
    // "пароль" would be the same key as "жжжжжж".
    const QString characters = Windows1252::Unrepresentable(ui_->EditNewPass->text());
    if (mode_ != pmEnter && !characters.isEmpty()) {
        QMessageBox::warning(
            this, windowTitle(),
            tr("A master password cannot hold these characters: %1").arg(characters));
        return;
    }
    newPassword_ = ui_->EditNewPass->text();
    oldPassword_ = ui_->EditOldPass->text();
    remember_ = !ui_->PanelRemember->isHidden() && ui_->chkRemember->isChecked();
    accept();
}

void TPasswordDialog::OfferRemember() {
    ui_->PanelRemember->show();
    CentreOnScreen();
}

void TPasswordDialog::ShowNote(const QString& note) {
    ui_->InfoText->setText(note);
    ui_->PanelInfoText->show();
    CentreOnScreen();
}

void TPasswordDialog::Button2Click() {
    reject();
}

void TPasswordDialog::ButtonRemoveClick() {
    oldPassword_ = ui_->EditOldPass->text();
    removeProtection_ = true;
    accept();
}

// The form is designed for pmSet; the other modes change its texts and hide whole rows, margins
// included, so that the fixed-size form shrinks by each hidden row. Focus needs no setting: the
// edits lead the form's tab order and hidden ones are passed over, so it starts in the first shown.
void TPasswordDialog::AdaptToMode() {
    switch (mode_) {
    case pmChange:
        ui_->PanelRemember->hide();
        ui_->InfoText->setText(QStringLiteral("Enter the old and new password to change."));
        ui_->ButtonOK->setText(QStringLiteral("Change password"));
        break;
    case pmSet:
        ui_->PanelOldPass->hide();
        ui_->PanelRemove->hide();
        ui_->PanelRemember->hide();
        break;
    case pmEnter:
        ui_->PanelRemember->hide();
        ui_->PanelOldPass->hide();
        ui_->PanelRemove->hide();
        ui_->PanelNewPass2->hide();
        ui_->PanelInfoText->hide();
        ui_->EditNewPass->setPlaceholderText(QStringLiteral("Master password"));
        ui_->ButtonOK->setText(QStringLiteral("Enter password"));
        break;
    }
}

// The dialog opens at the start-up prompt before the main window is shown, so it is centred on the
// screen rather than on its owner. The owner's screen is the one the user is looking at.
void TPasswordDialog::CentreOnScreen() {
    adjustSize();
    QScreen* target = parentWidget() != nullptr ? parentWidget()->screen() : screen();
    move(target->availableGeometry().center() - rect().center());
}
