#include "TAddCard.h"

#include "ConfirmBox.h"
#include "GroupTree.h"
#include "IniFileError.h"
#include "SessionNameRule.h"
#include "SettingsManager.h"
#include "SshGateway.h"
#include "SvgPicture.h"
#include "Windows1252.h"
#include "ui_TAddCard.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QMessageBox>
#include <stdexcept>

TAddCard::TAddCard(QWidget* parent, QString masterPassword)
    : QDialog(parent)
    , ui_(std::make_unique<Ui::TAddCard>())
    , masterPassword_(std::move(masterPassword)) {
    ui_->setupUi(this);
    ui_->imgHeader->setPixmap(SvgPicture::Render(QStringLiteral(":/icons/editor-header.svg"),
                                                 QSize(64, 64), devicePixelRatioF()));

    // An editable combo box shows its line edit's placeholder, not its own, and the line edit is
    // made at run time, so its limit is set here. One character is one byte in the file's code
    // page, which keeps every value within what round-trips enciphered.
    for (QComboBox* combo : {ui_->Encryptions, ui_->Encoders}) {
        combo->lineEdit()->setPlaceholderText(combo->placeholderText());
        combo->lineEdit()->setMaxLength(SettingsManager::MaxEncryptedTextBytes);
    }
    ui_->Encoders->setCurrentIndex(-1);
    ui_->Encoders->clearEditText();

    connect(ui_->Save, &QPushButton::clicked, this, &TAddCard::SaveClick);
    connect(ui_->BackButton, &QPushButton::clicked, this, &TAddCard::BackButtonClick);
    // Toggled rather than clicked: arrow keys move the choice between the radio buttons too.
    connect(ui_->rbDirect, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked)
            rbDirectClick();
    });
    connect(ui_->rbRepeater, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked)
            rbRepeaterClick();
    });
    connect(ui_->UseEncryption, &QCheckBox::toggled, this, &TAddCard::UseEncryptionClick);
    connect(ui_->ThroughSsh, &QCheckBox::toggled, this, &TAddCard::ThroughSshClick);

    UseEncryptionClick();
    ThroughSshClick();
    ui_->CustomName->setFocus();
}

TAddCard::~TAddCard() = default;

void TAddCard::LoadSession(const SessionRecord& record, EditTarget editTarget) {
    editMode_ = true;
    editTarget_ = std::move(editTarget);
    FillControls(record);
    ui_->CustomName->setEnabled(false);
    (record.useRepeater ? ui_->IDNumber : ui_->HostPort)->setFocus();
}

void TAddCard::LoadDraft(const SessionRecord& record) {
    FillControls(record);
    ui_->CustomName->setFocus();
    ui_->CustomName->selectAll();
}

void TAddCard::FillControls(const SessionRecord& record) {
    ui_->CustomName->setText(SessionNameRule::Normalize(record.name));
    ui_->HostPort->setText(record.host);
    ui_->RepeaterPort->setText(record.repeater);
    ui_->IDNumber->setText(record.idNumber);
    // A change of either choice runs its handler (rbRepeaterClick, rbDirectClick,
    // UseEncryptionClick) through the toggled connections, as a user's click would.
    (record.useRepeater ? ui_->rbRepeater : ui_->rbDirect)->setChecked(true);
    ui_->Encryptions->setEditText(record.encryptionPlugin);
    ui_->UseEncryption->setChecked(record.useEncryption);
    ui_->User->setText(record.user);
    ui_->Password->setText(record.password);
    ui_->Encoders->setEditText(record.encoder);
    ui_->ViewOnly->setChecked(record.viewOnly);
    SelectCursorType(record.cursorType);
    ui_->DisableClipboard->setChecked(record.disableClipboard);
    ui_->AlternativeKeybaord->setChecked(record.alternativeKeybaord);
    ui_->Notification->setText(record.notification);
    ui_->ThroughSsh->setChecked(record.throughSsh);
    ui_->SshGateway->setText(record.sshGateway);
    ui_->Group->setText(record.group);
}

QString TAddCard::SessionName() const {
    return SessionNameRule::Normalize(ui_->CustomName->text());
}

void TAddCard::SaveClick() {
    const QString name = SessionName();
    if (name.isEmpty()) {
        reject();
        return;
    }
    try {
        SettingsManager settings;
        SessionRecord& record = settings.Session();
        FillRecord(record);
        record.name = name;
        if (const QString refusal = UnstorableText(record); !refusal.isEmpty()) {
            QMessageBox::warning(this, tr("Save session"), refusal);
            return;
        }
        if (const QString refusal = TunnelRefusal(record); !refusal.isEmpty()) {
            QMessageBox::warning(this, tr("Save session"), refusal);
            return;
        }
        // A new session of a name in use would silently take the other's place, its password
        // lost with it.
        if (!editMode_ && settings.SessionExists(name) && !ConfirmReplace(name))
            return;
        settings.WriteSession(name, masterPassword_);
        if (editMode_ && editTarget_)
            editTarget_(record);
        // A text kept enciphered holds only what the file's code page can, so the record is read
        // back rather than copied. The manager reads the copy it has just written, not the file.
        settings.ReadSession(name, masterPassword_);
        savedRecord_ = record;
    } catch (const IniFileError& error) {
        ShowSaveFailure(error);
        return;
    } catch (const std::invalid_argument& error) { // a name or text the INI file cannot hold
        ShowSaveFailure(error);
        return;
    } catch (const std::length_error& error) { // an enciphered text over the block's room
        ShowSaveFailure(error);
        return;
    }
    accept();
}

bool TAddCard::ConfirmReplace(const QString& name) {
    return ConfirmBox::Ask(
        this, QMessageBox::Question, tr("Save session"),
        tr("A session named \"%1\" exists already. Replace it with this one?").arg(name),
        tr("Replace"));
}

void TAddCard::ShowSaveFailure(const std::exception& error) {
    // The messages name the file or the rule broken, never a value: the texts may be secret.
    QMessageBox::critical(this, tr("Save session"), QString::fromStdString(error.what()));
}

// Under a master password every text is enciphered through Windows-1252; a character it lacks
// would be stored as '?' for good, and a VNC password would then no longer work.
QString TAddCard::UnstorableText(const SessionRecord& record) const {
    if (masterPassword_.isEmpty())
        return {};
    const std::pair<QString, const QString*> fields[] = {
        {tr("Host"), &record.host},
        {tr("Repeater"), &record.repeater},
        {tr("ID number"), &record.idNumber},
        {tr("Encryption plugin"), &record.encryptionPlugin},
        {tr("User"), &record.user},
        {tr("Password"), &record.password},
        {tr("Encoder"), &record.encoder},
        {tr("Notification"), &record.notification},
        {tr("SSH gateway"), &record.sshGateway},
        {tr("Group"), &record.group},
    };
    for (const auto& [field, text] : fields) {
        const QString characters = Windows1252::Unrepresentable(*text);
        if (!characters.isEmpty())
            return tr("%1 holds characters that cannot be stored under a master password: %2")
                .arg(field, characters);
    }
    return {};
}

void TAddCard::FillRecord(SessionRecord& record) const {
    record.host = ui_->HostPort->text();
    record.repeater = ui_->RepeaterPort->text();
    record.idNumber = ui_->IDNumber->text();
    record.useRepeater = ui_->rbRepeater->isChecked();
    record.encryptionPlugin = ui_->Encryptions->currentText();
    record.useEncryption = ui_->UseEncryption->isChecked();
    record.user = ui_->User->text();
    record.password = ui_->Password->text();
    record.encoder = ui_->Encoders->currentText();
    record.viewOnly = ui_->ViewOnly->isChecked();
    record.cursorType = SelectedCursorType();
    record.disableClipboard = ui_->DisableClipboard->isChecked();
    record.alternativeKeybaord = ui_->AlternativeKeybaord->isChecked();
    record.notification = ui_->Notification->text();
    record.throughSsh = ui_->ThroughSsh->isChecked();
    record.sshGateway = ui_->SshGateway->text();
    record.group = GroupTree::Normalize(ui_->Group->text());
}

// A gateway that ssh could not be given is refused here, where the user can mend it, rather than
// when the session opens. The gateway's text is kept as typed while the tick is off.
QString TAddCard::TunnelRefusal(const SessionRecord& record) const {
    if (!record.throughSsh)
        return {};
    if (record.useRepeater)
        return tr("A repeater session cannot go through an SSH gateway: choose Direct, or untick "
                  "\"Through SSH\".");
    if (!SshGateway::Parse(record.sshGateway))
        return tr("The SSH gateway is not of the form [user@]host[:port] or a host alias of "
                  "~/.ssh/config.");
    return {};
}

void TAddCard::BackButtonClick() {
    reject();
}

void TAddCard::rbDirectClick() {
    ui_->HostPort->show();
    ui_->RepeaterPort->hide();
    ui_->IDNumber->hide();
}

void TAddCard::rbRepeaterClick() {
    // The stack's layout keeps IDNumber and RepeaterPort right after HostPort, so with HostPort
    // hidden they take its place: name, ID number, repeater address, encryption row.
    ui_->HostPort->hide();
    ui_->RepeaterPort->show();
    ui_->IDNumber->show();
}

void TAddCard::UseEncryptionClick() {
    ui_->Encryptions->setEnabled(ui_->UseEncryption->isChecked());
}

void TAddCard::ThroughSshClick() {
    ui_->SshGateway->setEnabled(ui_->ThroughSsh->isChecked());
}

void TAddCard::SelectCursorType(qint32 cursorType) {
    QAbstractButton* choice = cursorType == 1   ? ui_->rbLocalCursor
                              : cursorType == 2 ? ui_->rbRemoteCursor
                              : cursorType == 3 ? ui_->rbHideCursor
                                                : nullptr;
    if (choice) {
        choice->setChecked(true);
        return;
    }
    // An exclusive group refuses to uncheck its last checked button; "none chosen" is a valid
    // state.
    ui_->CursorGroup->setExclusive(false);
    for (QAbstractButton* button : ui_->CursorGroup->buttons())
        button->setChecked(false);
    ui_->CursorGroup->setExclusive(true);
}

qint32 TAddCard::SelectedCursorType() const {
    if (ui_->rbLocalCursor->isChecked())
        return 1;
    if (ui_->rbRemoteCursor->isChecked())
        return 2;
    if (ui_->rbHideCursor->isChecked())
        return 3;
    return 0;
}
