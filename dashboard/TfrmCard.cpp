#include "TfrmCard.h"

#include "CardHost.h"
#include "CardList.h"
#include "IniFileError.h"
#include "SettingsManager.h"
#include "SvgPicture.h"
#include "TAddCard.h"
#include "WindowSystem.h"
#include "ui_TfrmCard.h"

#include <QKeyEvent>
#include <QLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <stdexcept>

namespace {

constexpr QSize IndicatorSize(24, 24);
constexpr QSize IconSize(22, 22);

} // namespace

TfrmCard::TfrmCard(QWidget* parent, CardHost& host)
    : QFrame(parent)
    , ui_(std::make_unique<Ui::TfrmCard>())
    , host_(host) {
    ui_->setupUi(this);
    // The form's style sheet sets the fonts; FitName measures with them.
    ensurePolished();
    LoadPictures();
    // Labels and frames have no click of their own; the card watches them and turns a press and
    // release on the same control into that control's click.
    QWidget* const clickable[] = {ui_->RelativePanel2, ui_->lblCustumName, ui_->Host,
                                  ui_->imgRemove, ui_->imgSettings};
    for (QWidget* control : clickable)
        control->installEventFilter(this);
    setFocusProxy(ui_->RelativePanel2);
    // The preview panel gets a native window only when it first hosts a viewer, and only for
    // itself: a dashboard of many cards stays one window.
    ui_->PreviewPanel->setAttribute(Qt::WA_DontCreateNativeAncestors);
    RefreshIndicators();
}

TfrmCard::~TfrmCard() {
    // The viewer's window would go down with the preview panel's native window.
    if (previewShown_ && previewWindow_)
        WindowSystem::Instance().Reparent(previewWindow_, 0);
    // Before any member goes: after this the poll thread can no longer reach the card.
    CardList::Instance().Forget(this);
}

TfrmCard* TfrmCard::Create(CardHost& host, QWidget* flowPanel, const QString& name,
                           const SessionRecord& record) {
    auto* card = new TfrmCard(nullptr, host);
    CardList::Instance().Add(name, card);
    if (flowPanel) {
        card->setParent(flowPanel);
        if (QLayout* layout = flowPanel->layout())
            layout->addWidget(card);
    }
    card->SetName(name);
    card->SetSession(record);
    card->show();
    return card;
}

void TfrmCard::LoadPictures() {
    const qreal ratio = devicePixelRatioF();
    const struct {
        QLabel* label;
        const char* resource;
        QSize size;
    } pictures[] = {
        {ui_->offline, ":/icons/card-offline.svg", IndicatorSize},
        {ui_->online, ":/icons/card-online.svg", IndicatorSize},
        {ui_->hostUp, ":/icons/card-hostup.svg", IndicatorSize},
        {ui_->imgRemove, ":/icons/card-remove.svg", IconSize},
        {ui_->imgSettings, ":/icons/card-settings.svg", IconSize},
        {ui_->encryption, ":/icons/card-encryption.svg", IndicatorSize},
        {ui_->unencrypted, ":/icons/card-unencrypted.svg", IndicatorSize},
        {ui_->Full, ":/icons/card-full.svg", IndicatorSize},
        {ui_->ViewOnly, ":/icons/card-viewonly.svg", IndicatorSize},
    };
    for (const auto& picture : pictures)
        picture.label->setPixmap(
            SvgPicture::Render(QString::fromLatin1(picture.resource), picture.size, ratio));
}

void TfrmCard::SetName(const QString& name) {
    ui_->lblCustumName->setText(name);
    ui_->PreviewCustomName->setText(name);
    FitName();
    ui_->RelativePanel2->setAccessibleName(tr("Open session %1").arg(name));
}

void TfrmCard::FitName() {
    QLabel* label = ui_->lblCustumName;
    // A name that wraps to more lines than the label holds would lose its first and last lines to
    // vertical centring; from the top, its beginning stays readable and the tooltip has it all.
    const bool fits = label->heightForWidth(label->width()) <= label->height();
    label->setAlignment(fits ? Qt::AlignCenter : Qt::AlignHCenter | Qt::AlignTop);
    label->setToolTip(fits ? QString() : label->text());
}

void TfrmCard::showEvent(QShowEvent* event) {
    FitName();
    QFrame::showEvent(event);
}

void TfrmCard::SetSession(const SessionRecord& record) {
    StoreSession(record);
    RefreshIndicators();
}

void TfrmCard::StoreSession(const SessionRecord& record) {
    // Copied outside the lock, so that the poll thread waits only for the swap.
    SessionRecord copy = record;
    const std::lock_guard lock(sessionMutex_);
    std::swap(session_, copy);
}

SessionRecord TfrmCard::Session() const {
    const std::lock_guard lock(sessionMutex_);
    return session_;
}

void TfrmCard::RefreshIndicators() {
    const SessionRecord session = Session();
    ui_->Host->setText(session.useRepeater ? session.repeater : session.host);
    ui_->encryption->setVisible(session.useEncryption);
    ui_->unencrypted->setVisible(!session.useEncryption);
    ui_->ViewOnly->setVisible(session.viewOnly);
    ui_->Full->setVisible(!session.viewOnly);
}

QString TfrmCard::HostAddress() const {
    const std::lock_guard lock(sessionMutex_);
    return session_.host;
}

PollTarget TfrmCard::Target(const QString& name) const {
    const std::lock_guard lock(sessionMutex_);
    if (session_.useRepeater)
        return {name, session_.repeater, true};
    return {name, session_.host, false};
}

void TfrmCard::SetReachability(Reachability reachability, const QString& toolTip) {
    if (previewShown_)
        return;
    ui_->online->setVisible(reachability == Reachability::Online);
    ui_->hostUp->setVisible(reachability == Reachability::HostUp);
    ui_->offline->setVisible(reachability == Reachability::Offline ||
                             reachability == Reachability::Unknown);
    for (QWidget* picture : {ui_->online, ui_->hostUp, ui_->offline})
        picture->setToolTip(toolTip);
}

void TfrmCard::ShowPreviewFace() {
    ui_->PreviewPanel->show();
    ui_->PreviewCustomName->show();
    for (QWidget* control : {ui_->offline, ui_->online, ui_->hostUp, ui_->ViewOnly, ui_->Full,
                             ui_->encryption, ui_->unencrypted, ui_->imgRemove, ui_->imgSettings})
        control->hide();
    previewShown_ = true;
    ui_->Host->hide();
    ui_->lblCustumName->hide();
}

void TfrmCard::HidePreviewFace() {
    ui_->PreviewPanel->hide();
    ui_->PreviewCustomName->hide();
    ui_->imgRemove->show();
    ui_->imgSettings->show();
    RefreshIndicators();
    previewShown_ = false;
    ui_->Host->show();
    ui_->lblCustumName->show();
}

void TfrmCard::ShowPreview(NativeWindow window) {
    WindowSystem& windows = WindowSystem::Instance();
    windows.Reparent(window, PreviewArea()->winId());
    ShowPreviewFace();
    previewWindow_ = window;
    windows.SetGeometry(window, QRect(QPoint(0, 0), PreviewArea()->size()));
}

void TfrmCard::HidePreview() {
    HidePreviewFace();
    previewWindow_ = 0;
}

QWidget* TfrmCard::PreviewArea() const {
    return ui_->PreviewPanel;
}

void TfrmCard::RelativePanel2Click() {
    host_.OpenSession(ui_->lblCustumName->text());
}

void TfrmCard::imgRemoveClick() {
    const QString name = ui_->lblCustumName->text();
    try {
        SettingsManager settings;
        settings.EraseSession(name);
    } catch (const IniFileError& error) {
        QMessageBox::critical(this, tr("Remove session"), QString::fromStdString(error.what()));
        return;
    } catch (const std::invalid_argument& error) {
        QMessageBox::critical(this, tr("Remove session"), QString::fromStdString(error.what()));
        return;
    }
    CardList::Instance().Remove(name);
    hide();
}

void TfrmCard::imgSettingsClick() {
    // On the heap and watched: the dialog's parent may be destroyed while the dialog runs.
    QPointer<TAddCard> editor = new TAddCard(host_.DialogParent(), host_.MasterPassword());
    SessionRecord record = Session();
    // The name that the card's handlers use, so that the editor writes the card's own section.
    record.name = ui_->lblCustumName->text();
    const QPointer<TfrmCard> self(this);
    editor->LoadSession(record, [self](const SessionRecord& saved) {
        if (self)
            self->StoreSession(saved);
    });
    editor->exec();
    if (self)
        RefreshIndicators();
    delete editor.data();
}

void TfrmCard::Activate(QObject* control) {
    if (control == ui_->imgRemove)
        imgRemoveClick();
    else if (control == ui_->imgSettings)
        imgSettingsClick();
    else
        RelativePanel2Click();
}

bool TfrmCard::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return false;
        pressed_ = watched;
        return true;
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const bool clicked = pressed_ == watched && static_cast<QWidget*>(watched)->rect().contains(
                                                        mouse->position().toPoint());
        pressed_ = nullptr;
        if (clicked)
            Activate(watched);
        return true;
    }
    case QEvent::KeyPress: {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        const int key = keyEvent->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space)
            return false;
        // A held key would open one session tab after another.
        if (!keyEvent->isAutoRepeat())
            Activate(watched);
        return true;
    }
    default:
        return false;
    }
}
