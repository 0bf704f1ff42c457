#pragma once

#include "SessionRecord.h"

#include <QDialog>
#include <QString>
#include <exception>
#include <functional>
#include <memory>

namespace Ui {
class TAddCard;
}

// The modal dialog in which the user creates a session (new mode) or changes one (edit mode, after
// LoadSession). Save writes the session through a SettingsManager under the master password given
// at construction; in edit mode it also hands the saved record to the edit target, the card that
// opened the editor. Caption and title read "New session" in both modes.
//
// The session name is normalised by SessionNameRule wherever it is used; a name that is empty after
// that makes Save close the dialog as cancelled. Every text field takes at most
// SettingsManager::MaxEncryptedTextBytes characters (one byte each in the file's code page), so
// every value round-trips enciphered. Under a master password, Save refuses texts that Windows-1252
// cannot hold (naming the field and the characters), since enciphering would lose them. In new mode
// a name that the file holds already is saved only after the user chose "Replace". A write
// that fails is shown to the user in a message box over
// the dialog, which stays open with the user's input. So is a session through an SSH gateway that
// cannot go there (a repeater session; a gateway that is not [user@]host[:port] or an alias).
//
// UI thread only. The dialog lives for one modal showing.
class TAddCard : public QDialog {
    Q_OBJECT

public:
    // Receives the saved record in edit mode. The card passes a function that replaces its session
    // copy under the card's lock; it is called on the UI thread while the dialog is still open.
    using EditTarget = std::function<void(const SessionRecord&)>;

    TAddCard(QWidget* parent, QString masterPassword);
    ~TAddCard() override;
    TAddCard(const TAddCard&) = delete;
    TAddCard& operator=(const TAddCard&) = delete;

    // Edit mode: fills the controls from record in the order of its fields, running rbRepeaterClick
    // and UseEncryptionClick as a click would; a cursorType other than 1, 2 or 3 selects no cursor
    // choice. Then disables CustomName: the name cannot be changed here.
    void LoadSession(const SessionRecord& record, EditTarget editTarget);
    // New mode with the controls filled from record, the name free to change: a session opened
    // unsaved, about to be saved.
    void LoadDraft(const SessionRecord& record);
    bool IsEditMode() const { return editMode_; }

    // The text of CustomName, normalised (SessionNameRule).
    QString SessionName() const;
    // After a successful Save: the record as the settings file now holds it, named.
    const SessionRecord& SavedRecord() const { return savedRecord_; }

    void SaveClick();
    void BackButtonClick();
    void rbDirectClick();
    void rbRepeaterClick();
    void UseEncryptionClick();
    void ThroughSshClick();

private:
    void FillControls(const SessionRecord& record);
    void SelectCursorType(qint32 cursorType);
    qint32 SelectedCursorType() const;
    void FillRecord(SessionRecord& record) const;
    // Empty, or the message naming the first field whose text the master password in force cannot
    // keep, and its characters.
    QString UnstorableText(const SessionRecord& record) const;
    // Asks whether a new session may take the place of the stored one of that name; Cancel, the
    // default, keeps the dialog open with everything typed.
    bool ConfirmReplace(const QString& name);
    // Empty, or why a session through an SSH gateway cannot be saved as it stands: a repeater
    // session (out of scope), or a gateway ssh could not be given.
    QString TunnelRefusal(const SessionRecord& record) const;
    // The dialog stays open with the user's input, so nothing typed is lost.
    void ShowSaveFailure(const std::exception& error);

    std::unique_ptr<Ui::TAddCard> ui_;
    QString masterPassword_;
    bool editMode_ = false;
    EditTarget editTarget_;
    SessionRecord savedRecord_;
};
