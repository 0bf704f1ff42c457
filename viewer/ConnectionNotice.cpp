#include "ConnectionNotice.h"

#include "WindowSystem.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

namespace {

constexpr int MaxWidth = 560;
constexpr int PanelMargin = 16;

QPushButton* Button(const QString& caption, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAutoDefault(true);
    return button;
}

} // namespace

ConnectionNotice::ConnectionNotice(QWidget* panel)
    : QFrame(panel) {
    setObjectName(u"ConnectionNotice"_qs);
    // A window of its own among the panel's children, stacked above the viewer's.
    setAttribute(Qt::WA_NativeWindow);
    setAutoFillBackground(true);
    setPalette(QApplication::palette());
    setFrameShape(QFrame::StyledPanel);
    text_ = new QLabel(this);
    text_->setObjectName(u"lblViewerEnded"_qs);
    // The reason is the viewer's or the server's own words: shown as they stand, never as markup.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignHCenter);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    prompt_ = new QWidget(this);
    auto* form = new QFormLayout(prompt_);
    form->setContentsMargins(0, 0, 0, 0);
    user_ = new QLineEdit(prompt_);
    user_->setObjectName(u"edtUser"_qs);
    userLabel_ = new QLabel(u"User"_qs, prompt_);
    form->addRow(userLabel_, user_);
    password_ = new QLineEdit(prompt_);
    password_->setObjectName(u"edtPassword"_qs);
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(u"Password"_qs, password_);
    savePassword_ = new QCheckBox(u"Save password"_qs, prompt_);
    savePassword_->setObjectName(u"chkSavePassword"_qs);
    form->addRow(QString(), savePassword_);
    auto* connect = Button(u"Connect"_qs, u"btnConnect"_qs, prompt_);
    connect->setDefault(true);
    auto* cancel = Button(u"Cancel"_qs, u"btnCancel"_qs, prompt_);
    auto* promptButtons = new QHBoxLayout;
    promptButtons->addStretch();
    promptButtons->addWidget(connect);
    promptButtons->addWidget(cancel);
    promptButtons->addStretch();
    form->addRow(promptButtons);
    QObject::connect(connect, &QPushButton::clicked, this, [this] {
        const QString user = user_->isVisible() ? user_->text() : QString();
        const QString password = password_->text();
        const bool save = savePassword_->isChecked();
        ClearPassword();
        Q_EMIT PasswordEntered(user, password, save);
    });
    QObject::connect(password_, &QLineEdit::returnPressed, connect, &QPushButton::click);
    QObject::connect(user_, &QLineEdit::returnPressed, password_,
                     [this] { password_->setFocus(Qt::TabFocusReason); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] {
        ClearPassword();
        Q_EMIT PasswordCancelled();
    });

    buttons_ = new QWidget(this);
    reconnect_ = Button(u"Reconnect"_qs, u"btnReconnect"_qs, buttons_);
    close_ = Button(u"Close"_qs, u"btnClose"_qs, buttons_);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    row->addWidget(reconnect_);
    row->addWidget(close_);
    row->addStretch();
    QObject::connect(reconnect_, &QPushButton::clicked, this, &ConnectionNotice::ReconnectClicked);
    QObject::connect(close_, &QPushButton::clicked, this, &ConnectionNotice::CloseClicked);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(PanelMargin, PanelMargin, PanelMargin, PanelMargin);
    column->addWidget(text_);
    column->addWidget(prompt_);
    column->addWidget(buttons_);
    hide();
}

void ConnectionNotice::ShowFailure(const QString& reason) {
    reconnect_->setText(u"Reconnect"_qs);
    Present(reason, false);
}

void ConnectionNotice::ShowWaiting(const QString& text) {
    reconnect_->setText(u"Reconnect now"_qs);
    Present(text, false);
}

void ConnectionNotice::ShowPasswordPrompt(const QString& reason, bool userAsked,
                                          const QString& user, bool savable) {
    userLabel_->setVisible(userAsked);
    user_->setVisible(userAsked);
    user_->setText(user);
    savePassword_->setVisible(savable);
    if (!savable)
        savePassword_->setChecked(false);
    Present(reason, true);
}

void ConnectionNotice::Present(const QString& text, bool prompt) {
    // The same box again (a wait counting down) keeps the control the user is on.
    const bool again = isVisible() && prompt_->isVisibleTo(this) == prompt;
    text_->setText(text);
    prompt_->setVisible(prompt);
    buttons_->setVisible(!prompt);
    show();
    Place();
    raise();
    if (!again)
        TakeFocus();
}

void ConnectionNotice::TakeFocus() {
    if (!isVisible())
        return;
    // The viewer's window may hold the keyboard, which Qt does not know: its own window takes
    // it back first.
    WindowSystem::Instance().FocusWindow(0);
    window()->activateWindow();
    if (prompt_->isVisibleTo(this))
        (user_->isVisibleTo(this) && user_->text().isEmpty() ? user_ : password_)->setFocus();
    else
        reconnect_->setFocus();
}

void ConnectionNotice::Retract() {
    ClearPassword();
    hide();
}

void ConnectionNotice::ClearPassword() {
    password_->clear();
}

void ConnectionNotice::Place() {
    const QWidget* panel = parentWidget();
    if (panel == nullptr)
        return;
    const int width = std::max(1, std::min({MaxWidth, panel->width() - 2 * PanelMargin,
                                            std::max(sizeHint().width(), MaxWidth / 2)}));
    const int wanted =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    const int height = std::min(wanted, panel->height());
    setGeometry((panel->width() - width) / 2, (panel->height() - height) / 2, width, height);
}
