#include "WallSwitch.h"

#include "CardFace.h"
#include "CardList.h"
#include "CardPanel.h"
#include "LiveWall.h"
#include "SessionCard.h"
#include "TabSheetList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>

namespace {

constexpr int PeriodMs = 1000;
constexpr int ReachPaceMs = 3000;
constexpr int BandSettleMs = 200;

} // namespace

WallSwitch::WallSwitch(CardPanel& panel, QString program, QObject* parent)
    : QObject(parent)
    , panel_(panel)
    , program_(std::move(program)) {
    reachPace_.setInterval(ReachPaceMs);
    connect(&reachPace_, &QTimer::timeout, this, &WallSwitch::Follow);
    connect(&panel_, &CardPanel::Placed, this, [this] {
        if (wall_)
            Follow();
    });
    connect(&panel_, &CardPanel::SessionStored, this, &WallSwitch::Restate);
    bandSettle_.setSingleShot(true);
    bandSettle_.setInterval(BandSettleMs);
    connect(&bandSettle_, &QTimer::timeout, this, &WallSwitch::Refit);
    connect(&panel_, &CardPanel::BandResized, this, [this] {
        if (wall_)
            bandSettle_.start();
    });
    connect(&panel_, &CardPanel::Dropped, this, &WallSwitch::Remove);
}

WallSwitch::~WallSwitch() {
    // The cards outlive this object at the program's end: their faces need no picture then.
    delete wall_;
}

QStringList WallSwitch::SizeNames() {
    return {tr("Small tiles"), tr("Medium tiles"), tr("Large tiles"), tr("Quarter tiles")};
}

QWidget* WallSwitch::Controls() {
    if (controls_)
        return controls_;
    controls_ = new QWidget;
    // It gives way in a narrow window, as the quick-connect field does, rather than holding the
    // window wider than the side menu's narrow width.
    controls_->setMinimumSize(1, 1);
    auto* layout = new QHBoxLayout(controls_);
    layout->setContentsMargins(16, 0, 0, 0);
    live_ = new QCheckBox(tr("Live"), controls_);
    live_->setToolTip(tr("Show every session's screen on its card, live and view-only"));
    size_ = new QComboBox(controls_);
    size_->addItems(SizeNames());
    size_->setToolTip(tr("The size of the live tiles"));
    size_->setEnabled(false);
    layout->addWidget(live_);
    layout->addWidget(size_);
    connect(live_, &QCheckBox::toggled, this, &WallSwitch::SetOn);
    connect(size_, &QComboBox::currentIndexChanged, this, &WallSwitch::SizeChosen);
    return controls_;
}

bool WallSwitch::On() const {
    return wall_ != nullptr;
}

void WallSwitch::SetOn(bool on) {
    if (on == On())
        return;
    if (live_ && live_->isChecked() != on)
        live_->setChecked(on);
    if (size_)
        size_->setEnabled(on);
    if (!on) {
        reachPace_.stop();
        LiveWall* ending = std::exchange(wall_, nullptr);
        ending->Stop();
        // Later: this may be the program's own end, told from inside its process's signal.
        ending->deleteLater();
        put_.clear();
        toldReach_.clear();
        ClearPictures();
        panel_.SetCardScale(1);
        Remember();
        return;
    }
    wall_ = new LiveWall(this);
    QString error;
    if (!wall_->Start(program_, error)) {
        SetOn(false);
        Q_EMIT Failed(error);
        return;
    }
    connect(wall_, &LiveWall::PictureArrived, this, &WallSwitch::Show);
    connect(wall_, &LiveWall::TileStateChanged, this, &WallSwitch::ShowState);
    connect(wall_, &LiveWall::Ended, this, [this](const QString& reason) {
        SetOn(false);
        Q_EMIT Failed(reason);
    });
    ApplySize();
    reachPace_.start();
    Remember();
}

void WallSwitch::Restore(const QString& settingsFile) {
    look_.reset();
    const WallLook::Choice choice = WallLook(settingsFile).Load();
    Controls();
    size_->setCurrentIndex(choice.size);
    look_.emplace(settingsFile);
    // Once the dashboard shows: a quarter of it is known only then.
    if (choice.on)
        QTimer::singleShot(0, this, [this] { SetOn(true); });
}

void WallSwitch::Remember() const {
    if (look_)
        look_->Save({On(), size_ ? size_->currentIndex() : 0});
}

qreal WallSwitch::ScaleFor(int index) const {
    switch (index) {
    case 0:
        return 1;
    case 1:
        return 1.5;
    case 2:
        return 2;
    default:
        break;
    }
    // A quarter of the dashboard: two tiles across, two down, between the flow's margins. Whole
    // halves, so that two tiles rounded to whole pixels still fit and show no scroll bar.
    const QSize room = panel_.VisibleBand().marginsRemoved(CardPanel::FlowMargins).size();
    const QSize card = CardFace::CardSize;
    return std::max(2.0, std::min(qreal(room.width() / 2) / card.width(),
                                  qreal(room.height() / 2) / card.height()));
}

QSize WallSwitch::FaceFor(qreal scale) {
    return (QSizeF(CardFace::FaceRect.size()) * scale).toSize();
}

void WallSwitch::SizeChosen() {
    if (wall_)
        ApplySize();
    Remember();
}

void WallSwitch::ApplySize() {
    const qreal scale = ScaleFor(size_ ? size_->currentIndex() : 0);
    toldFace_ = FaceFor(scale);
    wall_->SetView(toldFace_, PeriodMs);
    panel_.SetCardScale(scale);
    Follow();
}

void WallSwitch::Refit() {
    if (!wall_)
        return;
    const qreal scale = ScaleFor(size_ ? size_->currentIndex() : 0);
    if (scale != panel_.CardScale()) {
        // Tiles of the new size may show or hide the scroll bar, which changes the band again:
        // the wall hears of the size once it holds.
        panel_.SetCardScale(scale);
        bandSettle_.start();
    } else if (FaceFor(scale) != toldFace_) {
        ApplySize();
    }
}

void WallSwitch::Follow() {
    if (!wall_)
        return;
    QStringList names;
    for (SessionCard* card : panel_.CardsInView()) {
        const QString& name = card->Name();
        // An open session's card is its own: its tab, or its preview.
        if (TabSheetList::Instance().Exists(name))
            continue;
        if (!put_.contains(name)) {
            if (!wall_->Put(name, card->Session()))
                continue;
            put_.insert(name);
        }
        names.append(name);
        // A card that no poll pass has answered yet shows offline: its host is unknown, not down.
        const CardFace::Reachability reach = card->ShownReachability();
        const int told = !card->Face().Answered() || reach == CardFace::Reachability::None ? -1
                         : reach == CardFace::Reachability::Offline                        ? 0
                                                                                           : 1;
        if (told >= 0 && toldReach_.value(name, -1) != told) {
            wall_->SetReachable(name, told == 1);
            toldReach_.insert(name, told);
        }
    }
    wall_->SetVisible(names);
}

void WallSwitch::Restate(SessionCard* card) {
    if (!wall_)
        return;
    const QString& name = card->Name();
    if (!put_.contains(name) || wall_->Put(name, card->Session()))
        return;
    // Now through an SSH gateway, which the wall does not build: the card shows its face.
    Remove(name);
    card->SetLivePicture(QImage());
    card->SetLiveNote(QString());
}

void WallSwitch::Remove(const QString& name) {
    if (!wall_ || !put_.remove(name))
        return;
    wall_->Forget(name);
    toldReach_.remove(name);
    pictured_.remove(name);
}

void WallSwitch::Show(const QString& name, const QImage& picture) {
    SessionCard* card = CardList::Instance().Get(name);
    if (!card || TabSheetList::Instance().Exists(name))
        return;
    // Scaled once as it comes, to the face's size in device pixels, rather than at every paint.
    const qreal ratio = panel_.devicePixelRatioF();
    const QSizeF face =
        QSizeF(CardFace::FaceRect.adjusted(1, 1, -1, -1).size()) * panel_.CardScale() * ratio;
    QImage shown = picture.scaled(face.toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    shown.setDevicePixelRatio(ratio);
    card->SetLivePicture(shown);
    pictured_.insert(name);
}

void WallSwitch::ShowState(const QString& name, const QString& state, const QString& detail) {
    SessionCard* card = CardList::Instance().Get(name);
    if (!card)
        return;
    if (state == QLatin1String("refused")) {
        card->SetLiveNote(tr("Refused: %1").arg(detail));
        pictured_.insert(name);
    } else if (state == QLatin1String("connecting") || state == QLatin1String("connected")) {
        // A tile tried again (its session changed) says nothing more of an earlier refusal.
        card->SetLiveNote(QString());
    } else if (state == QLatin1String("closed")) {
        // Away long enough for its connection to close: its picture goes too.
        card->SetLivePicture(QImage());
        pictured_.remove(name);
    }
}

void WallSwitch::ClearPictures() {
    for (const QString& name : std::as_const(pictured_))
        if (SessionCard* card = CardList::Instance().Get(name)) {
            card->SetLivePicture(QImage());
            card->SetLiveNote(QString());
        }
    pictured_.clear();
}
