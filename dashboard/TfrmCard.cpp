#include "TfrmCard.h"

#include "CardHost.h"
#include "CardList.h"
#include "IniFileError.h"
#include "SettingsManager.h"
#include "SshGateway.h"
#include "SvgPicture.h"
#include "TAddCard.h"
#include "WindowSystem.h"

#include <QFrame>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>
#include <stdexcept>
#include <utility>

namespace {

// The face that the system style, which has no style sheet, gets.
constexpr QRgb PlainFace = 0xFFFFFF;
constexpr QRgb PlainBorder = 0xD0D4DA;
constexpr QRgb PlainHoverBorder = 0x7A8899;
constexpr qreal PlainRadius = 6;

enum class Action { Open, Remove, Settings };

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

Action ActionOf(CardFace::Zone zone) {
    switch (zone) {
    case CardFace::Zone::Remove:
        return Action::Remove;
    case CardFace::Zone::Settings:
        return Action::Settings;
    default:
        return Action::Open;
    }
}

} // namespace

TfrmCard::TfrmCard(QWidget* parent, CardHost& host)
    : QWidget(parent)
    , host_(host) {
    setFixedSize(CardFace::CardSize);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The style sheet's :hover rules and the plain face's hover border.
    setAttribute(Qt::WA_Hover);
    RefreshIndicators();
}

TfrmCard::~TfrmCard() {
    // The viewer's window would go down with the preview panel's native window.
    if (face_.PreviewShown() && previewWindow_)
        WindowSystem::Instance().Reparent(previewWindow_, 0);
    if (previewShield_)
        WindowSystem::Instance().DestroyInputShield(previewShield_);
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

void TfrmCard::SetName(const QString& name) {
    face_.SetName(name);
    UpdateAccessibleName();
    update();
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
    face_.SetIndicators(session.useRepeater ? session.repeater : session.host,
                        session.useEncryption, session.viewOnly);
    update();
}

QString TfrmCard::HostAddress() const {
    const std::lock_guard lock(sessionMutex_);
    return session_.host;
}

PollTarget TfrmCard::Target(const QString& name) const {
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

void TfrmCard::SetReachability(Reachability reachability, const QString& toolTip) {
    face_.SetReachability(ShownAs(reachability), toolTip);
    update();
}

void TfrmCard::ShowPreviewFace() {
    face_.SetPreview(true);
    focusStop_ = 0;
    PreviewArea()->show();
    UpdateAccessibleName();
    update();
}

void TfrmCard::HidePreviewFace() {
    face_.SetPreview(false);
    if (previewPanel_)
        previewPanel_->hide();
    update();
}

void TfrmCard::ShowPreview(NativeWindow window) {
    WindowSystem& windows = WindowSystem::Instance();
    QWidget* area = PreviewArea();
    windows.Reparent(window, area->winId());
    ShowPreviewFace();
    previewWindow_ = window;
    windows.SetGeometry(window, QRect(QPoint(0, 0), area->size()));
    // The preview is for looking only: a click on it is a click on the card, never on the remote
    // desktop.
    if (!previewShield_)
        previewShield_ = windows.CreateInputShield(area->winId(), area->size());
}

void TfrmCard::HidePreview() {
    HidePreviewFace();
    previewWindow_ = 0;
    if (previewShield_)
        WindowSystem::Instance().DestroyInputShield(std::exchange(previewShield_, 0));
}

QWidget* TfrmCard::PreviewArea() {
    if (previewPanel_)
        return previewPanel_;
    previewPanel_ = new QFrame(this);
    previewPanel_->setObjectName(QStringLiteral("PreviewPanel"));
    previewPanel_->setFrameShape(QFrame::NoFrame);
    previewPanel_->setGeometry(CardFace::PreviewRect);
    // Its native window is made for itself alone when it first hosts a viewer: the dashboard and
    // the other cards stay without one.
    previewPanel_->setAttribute(Qt::WA_DontCreateNativeAncestors);
    QPalette palette = previewPanel_->palette();
    palette.setColor(QPalette::Window, Qt::black);
    previewPanel_->setPalette(palette);
    previewPanel_->setAutoFillBackground(true);
    previewPanel_->setVisible(face_.PreviewShown());
    return previewPanel_;
}

void TfrmCard::RelativePanel2Click() {
    host_.OpenSession(face_.Name());
}

// One click or one Enter too many must not erase a session for good, so Cancel is the default.
bool TfrmCard::ConfirmRemove(const QString& name) {
    // On the heap and watched, as the editor: the card may go while the question is open.
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Question, tr("Remove session"),
                        tr("Remove session %1?").arg(name), QMessageBox::NoButton, this);
    QPushButton* remove = box->addButton(tr("Remove"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->exec();
    const bool confirmed = box && box->clickedButton() == remove;
    delete box.data();
    return confirmed;
}

void TfrmCard::imgRemoveClick() {
    const QString name = face_.Name();
    const QPointer<TfrmCard> self(this);
    if (!ConfirmRemove(name) || !self)
        return;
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
    record.name = face_.Name();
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

void TfrmCard::Activate(CardFace::Zone zone) {
    switch (ActionOf(zone)) {
    case Action::Remove:
        imgRemoveClick();
        break;
    case Action::Settings:
        imgSettingsClick();
        break;
    case Action::Open:
        RelativePanel2Click();
        break;
    }
}

void TfrmCard::UpdateAccessibleName() {
    const QList<CardFace::Zone> stops = face_.FocusStops();
    const CardFace::Zone stop = stops.value(focusStop_, CardFace::Zone::Face);
    if (stop == CardFace::Zone::Remove)
        setAccessibleName(tr("Remove card"));
    else if (stop == CardFace::Zone::Settings)
        setAccessibleName(tr("Settings"));
    else
        setAccessibleName(tr("Open session %1").arg(face_.Name()));
}

void TfrmCard::PaintFrame(QPainter& painter) {
    // A style sheet draws the face as its TfrmCard rules say, :hover and :focus included.
    if (style()->inherits("QStyleSheetStyle")) {
        QStyleOption option;
        option.initFrom(this);
        option.rect = CardFace::FaceRect;
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
        return;
    }
    painter.setPen(QColor(underMouse() ? PlainHoverBorder : PlainBorder));
    painter.setBrush(QColor(PlainFace));
    painter.drawRoundedRect(QRectF(CardFace::FaceRect).adjusted(0.5, 0.5, -0.5, -0.5), PlainRadius,
                            PlainRadius);
}

void TfrmCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PaintFrame(painter);
    const qreal ratio = devicePixelRatioF();
    painter.setPen(palette().color(QPalette::WindowText));
    for (const CardFace::Item& item : face_.Items()) {
        if (item.picture.isEmpty()) {
            painter.setFont(CardFace::FontOf(item.zone));
            painter.drawText(item.rect, face_.TextFlagsOf(item.zone), item.text);
            continue;
        }
        QRect target(QPoint(0, 0), item.pictureSize);
        target.moveCenter(item.rect.center());
        painter.drawPixmap(target, SvgPicture::Render(item.picture, item.pictureSize, ratio));
    }
    if (!hasFocus())
        return;
    const CardFace::Zone stop = face_.FocusStops().value(focusStop_, CardFace::Zone::Face);
    // Inside the card's border, never over it: a ring half over a dark border reads as the
    // border itself.
    painter.setPen(QPen(FocusColor(), 2));
    painter.setBrush(Qt::NoBrush);
    if (stop == CardFace::Zone::Face) {
        painter.drawRoundedRect(QRectF(CardFace::FaceRect).adjusted(2, 2, -2, -2), PlainRadius,
                                PlainRadius);
        return;
    }
    painter.drawRect(QRectF(CardFace::RectOf(stop)).adjusted(2, 2, -2, -2));
}

QColor TfrmCard::FocusColor() const {
    return focusColor_.isValid() ? focusColor_ : palette().color(QPalette::Highlight);
}

void TfrmCard::SetFocusColor(const QColor& colour) {
    focusColor_ = colour;
    update();
}

bool TfrmCard::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ToolTip: {
        const auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<CardFace::Zone> zone = face_.ZoneAt(help->pos());
        const QString text = face_.ToolTipAt(help->pos());
        if (!zone || text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, this, CardFace::RectOf(*zone));
        }
        return true;
    }
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::FocusOut:
        update();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void TfrmCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = face_.ZoneAt(event->position().toPoint());
}

void TfrmCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const std::optional<CardFace::Zone> pressed = std::exchange(pressed_, std::nullopt);
    const std::optional<CardFace::Zone> released = face_.ZoneAt(event->position().toPoint());
    if (pressed && released && ActionOf(*pressed) == ActionOf(*released))
        Activate(*released);
}

void TfrmCard::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A held key would open one session tab after another.
    if (!event->isAutoRepeat())
        Activate(face_.FocusStops().value(focusStop_, CardFace::Zone::Face));
}

void TfrmCard::focusInEvent(QFocusEvent* event) {
    const int stops = static_cast<int>(face_.FocusStops().size());
    if (event->reason() == Qt::TabFocusReason)
        focusStop_ = 0;
    else if (event->reason() == Qt::BacktabFocusReason)
        focusStop_ = stops - 1;
    else
        focusStop_ = std::min(focusStop_, stops - 1);
    UpdateAccessibleName();
    QWidget::focusInEvent(event);
}

// Tab walks the card's own stops before it leaves the card.
bool TfrmCard::focusNextPrevChild(bool next) {
    const int target = focusStop_ + (next ? 1 : -1);
    if (hasFocus() && target >= 0 && target < face_.FocusStops().size()) {
        focusStop_ = target;
        UpdateAccessibleName();
        update();
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}
