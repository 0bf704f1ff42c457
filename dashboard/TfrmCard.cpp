#include "TfrmCard.h"

#include "SessionCard.h"
#include "SvgPicture.h"
#include "WindowSystem.h"

#include <QFrame>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>
#include <utility>

namespace {

// The face that the system style, which has no style sheet, gets.
constexpr QRgb PlainFace = 0xFFFFFF;
// These values carry no alpha byte; QColor built from a QRgb ignores alpha, so they are painted
// opaque.
constexpr QRgb PlainBorder = 0xD0D4DA;
constexpr QRgb PlainHoverBorder = 0x7A8899;
constexpr qreal PlainRadius = 6;

enum class Action { Open, Remove, Settings };

// Any zone other than Remove and Settings opens the session, so a press and a release in two
// different such zones still count as one click.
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

// What a widget that shows no card has of a face: nothing to click, nothing to say.
const CardFace& NoFace() {
    static const CardFace face;
    return face;
}

} // namespace

TfrmCard::TfrmCard(QWidget* parent)
    : QWidget(parent) {
    setFixedSize(CardFace::CardSize);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The style sheet's :hover rules and the plain face's hover border.
    setAttribute(Qt::WA_Hover);
}

TfrmCard::~TfrmCard() {
    // The viewer's window would go down with the preview panel's native window.
    if (const NativeWindow window = Show(nullptr))
        WindowSystem::Instance().Reparent(window, 0);
}

NativeWindow TfrmCard::Show(SessionCard* card) {
    if (card == card_)
        return 0;
    if (card_)
        card_->widget_ = nullptr;
    const NativeWindow released = std::exchange(hosted_, 0);
    // A window hosted next goes in on top of its siblings: its shield is made after it.
    if (previewShield_)
        WindowSystem::Instance().DestroyInputShield(std::exchange(previewShield_, 0));
    card_ = card;
    if (card_) {
        if (card_->widget_)
            card_->widget_->Show(nullptr);
        card_->widget_ = this;
    }
    pressed_.reset();
    focusStop_ = 0;
    SyncPreview();
    UpdateAccessibleName();
    update();
    return released;
}

void TfrmCard::CardChanged() {
    // The preview face has fewer stops.
    focusStop_ = std::min(focusStop_, static_cast<int>(Face().FocusStops().size()) - 1);
    SyncPreview();
    UpdateAccessibleName();
    update();
}

void TfrmCard::SyncPreview() {
    const NativeWindow wanted = card_ && card_->PreviewShown() ? card_->PreviewWindow() : 0;
    if (card_ && card_->PreviewShown())
        PreviewArea()->show();
    else if (previewPanel_)
        previewPanel_->hide();
    if (wanted == hosted_)
        return;
    // A window no longer previewed has been taken back by the caller already.
    hosted_ = wanted;
    WindowSystem& windows = WindowSystem::Instance();
    if (!wanted) {
        if (previewShield_)
            windows.DestroyInputShield(std::exchange(previewShield_, 0));
        return;
    }
    QWidget* area = PreviewArea();
    windows.Reparent(wanted, area->winId());
    windows.SetGeometry(wanted, QRect(QPoint(0, 0), area->size()));
    // The preview is for looking only: a click on it is a click on the card, never on the remote
    // desktop.
    previewShield_ = windows.CreateInputShield(area->winId(), area->size());
}

QWidget* TfrmCard::PreviewArea() {
    if (previewPanel_)
        return previewPanel_;
    previewPanel_ = new QFrame(this);
    previewPanel_->setObjectName(QStringLiteral("PreviewPanel"));
    previewPanel_->setFrameShape(QFrame::NoFrame);
    previewPanel_->setGeometry(Scaled(CardFace::PreviewRect));
    // Its native window is its own alone: the dashboard and the other cards stay without one.
    previewPanel_->setAttribute(Qt::WA_DontCreateNativeAncestors);
    QPalette palette = previewPanel_->palette();
    palette.setColor(QPalette::Window, Qt::black);
    previewPanel_->setPalette(palette);
    previewPanel_->setAutoFillBackground(true);
    // Shown only once it has its native window: a native window made for a child already shown
    // inside widgets without one is placed as if its parent were the native ancestor.
    previewPanel_->hide();
    previewPanel_->winId();
    return previewPanel_;
}

void TfrmCard::Activate(CardFace::Zone zone) {
    if (!card_)
        return;
    switch (ActionOf(zone)) {
    case Action::Remove:
        card_->imgRemoveClick();
        break;
    case Action::Settings:
        card_->imgSettingsClick();
        break;
    case Action::Open:
        card_->RelativePanel2Click();
        break;
    }
}

void TfrmCard::UpdateAccessibleName() {
    if (!card_) {
        setAccessibleName({});
        return;
    }
    const QList<CardFace::Zone> stops = card_->Face().FocusStops();
    const CardFace::Zone stop = stops.value(focusStop_, CardFace::Zone::Face);
    if (stop == CardFace::Zone::Remove)
        setAccessibleName(tr("Remove card"));
    else if (stop == CardFace::Zone::Settings)
        setAccessibleName(tr("Settings"));
    else
        setAccessibleName(tr("Open session %1").arg(card_->Name()));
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
    // A one-pixel pen is centred on its path, so insetting by 0.5 makes the line cover exactly the
    // outermost pixels of the face.
    painter.drawRoundedRect(QRectF(CardFace::FaceRect).adjusted(0.5, 0.5, -0.5, -0.5), PlainRadius,
                            PlainRadius);
}

void TfrmCard::SetScale(qreal scale) {
    if (scale == scale_)
        return;
    scale_ = scale;
    setFixedSize((QSizeF(CardFace::CardSize) * scale).toSize());
    if (previewPanel_)
        previewPanel_->setGeometry(Scaled(CardFace::PreviewRect));
    update();
}

QRect TfrmCard::Scaled(const QRect& rect) const {
    return QRectF(QPointF(rect.topLeft()) * scale_, QSizeF(rect.size()) * scale_).toRect();
}

QPoint TfrmCard::FacePoint(QPointF point) const {
    return (point / scale_).toPoint();
}

void TfrmCard::PaintLivePicture(QPainter& painter, const QImage& picture, const QString& note) {
    const QRectF face = QRectF(CardFace::FaceRect).adjusted(1, 1, -1, -1);
    if (!picture.isNull()) {
        // The remote screen letter-boxed into the face, black around it; the name and the
        // address each on a light band over it, so that they stay legible whatever it shows.
        painter.fillRect(face, Qt::black);
        painter.save();
        // A picture made for the face's size in device pixels is drawn as it is, which scrolling
        // repaints many times: no scaling at each paint.
        const QRectF device = painter.transform().mapRect(face);
        const QSizeF size = QSizeF(picture.size()) / picture.devicePixelRatio();
        if (size.width() <= device.width() + 0.5 && size.height() <= device.height() + 0.5) {
            painter.resetTransform();
            QRectF target(QPointF(), size);
            target.moveCenter(device.center());
            painter.drawImage(target.topLeft(), picture);
        } else {
            QRectF target(QPointF(), size.scaled(face.size(), Qt::KeepAspectRatio));
            target.moveCenter(face.center());
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, picture);
        }
        painter.restore();
        for (const CardFace::Zone zone : {CardFace::Zone::Name, CardFace::Zone::Address}) {
            const QFontMetrics metrics(CardFace::FontOf(zone));
            const QRect rect = CardFace::RectOf(zone);
            QRect text = metrics.boundingRect(
                rect, card_->Face().TextFlagsOf(zone),
                zone == CardFace::Zone::Name ? card_->Name() : card_->Face().Address());
            painter.fillRect(text.adjusted(-6, -2, 6, 2).intersected(rect.adjusted(-8, 0, 8, 0)),
                             QColor(255, 255, 255, 190));
        }
    }
    if (note.isEmpty())
        return;
    const QRectF noteBand(face.left(), face.bottom() - 48, face.width(), 40);
    painter.fillRect(noteBand, QColor(0, 0, 0, 190));
    painter.save();
    painter.setPen(Qt::white);
    painter.setFont(CardFace::FontOf(CardFace::Zone::Address));
    painter.drawText(noteBand.adjusted(8, 0, -8, 0), Qt::AlignCenter | Qt::TextWordWrap, note);
    painter.restore();
}

void TfrmCard::paintEvent(QPaintEvent*) {
    if (!card_)
        return;
    const CardFace& face = card_->Face();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale_, scale_);
    PaintFrame(painter);
    const bool live =
        (!card_->LivePicture().isNull() || !card_->LiveNote().isEmpty()) && !face.PreviewShown();
    if (live)
        PaintLivePicture(painter, card_->LivePicture(), card_->LiveNote());
    const qreal ratio = devicePixelRatioF() * scale_;
    painter.setPen(live && !card_->LivePicture().isNull() ? QColor(Qt::black)
                                                          : palette().color(QPalette::WindowText));
    for (const CardFace::Item& item : face.Items()) {
        if (item.picture.isEmpty()) {
            painter.setFont(CardFace::FontOf(item.zone));
            painter.drawText(item.rect, face.TextFlagsOf(item.zone), item.text);
            continue;
        }
        QRect target(QPoint(0, 0), item.pictureSize);
        target.moveCenter(item.rect.center());
        painter.drawPixmap(target, SvgPicture::Render(item.picture, item.pictureSize, ratio));
    }
    if (!hasFocus())
        return;
    const CardFace::Zone stop = face.FocusStops().value(focusStop_, CardFace::Zone::Face);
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

const CardFace& TfrmCard::Face() const {
    return card_ ? card_->Face() : NoFace();
}

bool TfrmCard::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ToolTip: {
        const auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<CardFace::Zone> zone = Face().ZoneAt(FacePoint(help->pos()));
        const QString text = Face().ToolTipAt(FacePoint(help->pos()));
        if (!zone || text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, this, Scaled(CardFace::RectOf(*zone)));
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
    pressed_ = Face().ZoneAt(FacePoint(event->position()));
}

void TfrmCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const std::optional<CardFace::Zone> pressed = std::exchange(pressed_, std::nullopt);
    const std::optional<CardFace::Zone> released = Face().ZoneAt(FacePoint(event->position()));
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
        Activate(Face().FocusStops().value(focusStop_, CardFace::Zone::Face));
}

void TfrmCard::focusInEvent(QFocusEvent* event) {
    const int stops = static_cast<int>(Face().FocusStops().size());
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
    if (hasFocus() && target >= 0 && target < Face().FocusStops().size()) {
        focusStop_ = target;
        UpdateAccessibleName();
        update();
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}
