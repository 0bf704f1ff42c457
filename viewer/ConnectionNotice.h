#pragma once

#include <QFrame>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The box a session tab shows over its host panel while the session is not connected: why, in
// the words it was given, wrapped to fit, with the ways on. One piece for every cause (a viewer
// that ended or could not start, a connection that failed or dropped, a tunnel that failed), so
// that every failure looks and works alike:
// - a failure: the reason, "Reconnect" and "Close";
// - a wait before the next attempt: its text, "Reconnect now" and "Close";
// - a refused password: the reason, a masked password field (and a user field when the server
//   asked for a user), "Save password" where the session is saved, "Connect" and "Cancel".
//
// It has a native window of its own, so that it stands above the viewer's window inside the same
// panel; the panel places it (Place) and raises it again whenever a window came in above it. Its
// buttons take the keyboard: showing it gives the keys to its first control. UI thread only.
class ConnectionNotice : public QFrame {
    Q_OBJECT

public:
    explicit ConnectionNotice(QWidget* panel);

    void ShowFailure(const QString& reason);
    void ShowWaiting(const QString& text);
    // user: the name to offer in the user field, shown only when userAsked. savable: whether the
    // session has a record to keep the password in; an unsaved one gets no "Save password", which
    // would keep nothing.
    void ShowPasswordPrompt(const QString& reason, bool userAsked, const QString& user,
                            bool savable);
    // Takes the box away, the password typed with it.
    void Retract();

    // Gives the keyboard to the box's first control (the password field, else "Reconnect"),
    // when the box is on screen.
    void TakeFocus();

    // Centres the box in its panel, as wide as its text wants within the panel.
    void Place();

Q_SIGNALS:
    void ReconnectClicked();
    void CloseClicked();
    void PasswordEntered(const QString& user, const QString& password, bool save);
    void PasswordCancelled();

private:
    void Present(const QString& text, bool prompt);
    void ClearPassword();

    QLabel* text_;
    QWidget* buttons_;
    QPushButton* reconnect_;
    QPushButton* close_;
    QWidget* prompt_;
    QLabel* userLabel_;
    QLineEdit* user_;
    QLineEdit* password_;
    QCheckBox* savePassword_;
};
