#include "SessionCard.h"

#include "CardHost.h"
#include "CardList.h"
#include "CardPanel.h"
#include "IniFileError.h"
#include "SettingsManager.h"
#include "SshGateway.h"
#include "TAddCard.h"
#include "TfrmCard.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <stdexcept>
#include <utility>

namespace {

// Unknown looks like offline: nothing answered, and nothing better is known.
CardFace::Reachability ShownAs(Reachability reachability) {
    switch (reachability) {
    case Reachability::Online:
        return CardFace::Reachability::Online;
    case Reachability::HostUp:
        return CardFace::Reachability::HostUp;
    case Reachability::Offline:
    case Reachability::Unknown:
        break;
    }
    return CardFace::Reachability::Offline;
}

} // namespace

SessionCard::SessionCard(CardHost& host)
    : host_(host) {
    RefreshIndicators();
}

SessionCard::~SessionCard() {
    // The panel keeps a window previewed here for its session's tab; a widget of no panel (a card
    // shown on its own) lets it go to the root window, as the viewer's window would go down with
    // the preview panel's native window.
    if (panel_)
        panel_->Drop(this);
    if (widget_) {
        if (const NativeWindow window = widget_->Show(nullptr))
            WindowSystem::Instance().Reparent(window, 0);
    }
    // Before any member goes: after this the poll thread can no longer reach the card.
    CardList::Instance().Forget(this);
}

SessionCard* SessionCard::Create(CardHost& host, CardPanel* panel, const QString& name,
                                 const SessionRecord& record) {
    auto* card = new SessionCard(host);
    CardList::Instance().Add(name, card);
    if (panel)
        panel->Append(card);
    card->SetName(name);
    card->SetSession(record);
    return card;
}

void SessionCard::SetName(const QString& name) {
    face_.SetName(name);
    Changed();
}

void SessionCard::SetSession(const SessionRecord& record) {
    StoreSession(record);
    RefreshIndicators();
}

void SessionCard::StoreSession(const SessionRecord& record) {
    // Copied outside the lock, so that the poll thread waits only for the swap.
    SessionRecord copy = record;
    {
        const std::lock_guard lock(sessionMutex_);
        std::swap(session_, copy);
    }
    if (!panel_)
        return;
    // The card may now stand in another group; the caller lays the panel out again.
    if (copy.group != record.group)
        panel_->InvalidateRows();
    Q_EMIT panel_->SessionStored(this);
}

SessionRecord SessionCard::Session() const {
    const std::lock_guard lock(sessionMutex_);
    return session_;
}

void SessionCard::RefreshIndicators() {
    const SessionRecord session = Session();
    face_.SetIndicators(session.useRepeater ? session.repeater : session.host,
                        session.useEncryption, session.viewOnly);
    Changed();
}

QString SessionCard::Group() const {
    const std::lock_guard lock(sessionMutex_);
    return session_.group;
}

QString SessionCard::HostAddress() const {
    const std::lock_guard lock(sessionMutex_);
    return session_.host;
}

PollTarget SessionCard::Target(const QString& name) const {
    const std::lock_guard lock(sessionMutex_);
    if (session_.useRepeater)
        return {name, session_.repeater, ProbeRoute::Repeater};
    // The address behind a gateway is the gateway's own business, often its loopback.
    if (session_.throughSsh) {
        const std::optional<SshGateway> gateway = SshGateway::Parse(session_.sshGateway);
        return {name, gateway ? gateway->ProbeAddress() : QString(), ProbeRoute::SshGateway};
    }
    return {name, session_.host, ProbeRoute::Direct};
}

void SessionCard::SetLivePicture(const QImage& picture) {
    if (picture.isNull() && livePicture_.isNull())
        return;
    livePicture_ = picture;
    Changed();
}

void SessionCard::SetLiveNote(const QString& note) {
    if (note == liveNote_)
        return;
    liveNote_ = note;
    Changed();
}

void SessionCard::SetReachability(Reachability reachability, const QString& toolTip) {
    // Also while the preview face hides the answer: an open session is what waits for it.
    const bool reachable =
        reachability == Reachability::Online || reachability == Reachability::HostUp;
    const bool cameBack = reachable && !reachable_;
    reachable_ = reachable;
    if (cameBack)
        host_.ServerReachable(face_.Name());
    const CardFace::Reachability shown = ShownAs(reachability);
    if (face_.PreviewShown() ||
        (face_.ShownReachability() == shown && face_.ReachabilityToolTip() == toolTip))
        return;
    face_.SetReachability(shown, toolTip);
    Changed();
}

void SessionCard::ShowPreviewFace() {
    face_.SetPreview(true);
    Changed();
}

void SessionCard::HidePreviewFace() {
    face_.SetPreview(false);
    Changed();
}

void SessionCard::ShowPreview(NativeWindow window) {
    previewWindow_ = window;
    ShowPreviewFace();
}

void SessionCard::HidePreview() {
    previewWindow_ = 0;
    HidePreviewFace();
}

void SessionCard::Changed() {
    if (widget_)
        widget_->CardChanged();
    else if (panel_ && previewWindow_)
        panel_->Park(previewWindow_);
}

QWidget* SessionCard::DialogParent() const {
    if (widget_)
        return widget_;
    return host_.DialogParent();
}

void SessionCard::RelativePanel2Click() {
    host_.OpenSession(face_.Name());
}

// One click or one Enter too many must not erase a session for good, so Cancel is the default.
bool SessionCard::ConfirmRemove(const QString& name) {
    // On the heap and watched, as the editor: the card may go while the question is open.
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Question, tr("Remove session"),
                        tr("Remove session %1?").arg(name), QMessageBox::NoButton, DialogParent());
    QPushButton* remove = box->addButton(tr("Remove"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->exec();
    const bool confirmed = box && box->clickedButton() == remove;
    delete box.data();
    return confirmed;
}

void SessionCard::imgRemoveClick() {
    const QString name = face_.Name();
    const QPointer<SessionCard> self(this);
    if (!ConfirmRemove(name) || !self)
        return;
    try {
        SettingsManager settings;
        settings.EraseSession(name);
    } catch (const IniFileError& error) {
        QMessageBox::critical(DialogParent(), tr("Remove session"),
                              QString::fromStdString(error.what()));
        return;
    } catch (const std::invalid_argument& error) {
        QMessageBox::critical(DialogParent(), tr("Remove session"),
                              QString::fromStdString(error.what()));
        return;
    }
    CardList::Instance().Remove(name);
    if (panel_)
        panel_->Drop(this);
}

void SessionCard::imgSettingsClick() {
    // On the heap and watched: the dialog's parent may be destroyed while the dialog runs.
    QPointer<TAddCard> editor = new TAddCard(host_.DialogParent(), host_.MasterPassword());
    SessionRecord record = Session();
    // The name that the card's handlers use, so that the editor writes the card's own section.
    record.name = face_.Name();
    const QPointer<SessionCard> self(this);
    editor->LoadSession(record, [self](const SessionRecord& saved) {
        if (self)
            self->StoreSession(saved);
    });
    const QString group = record.group;
    editor->exec();
    if (self) {
        RefreshIndicators();
        if (panel_ && Group() != group)
            panel_->Relayout();
    }
    delete editor.data();
}
