#include "CardList.h"

#include "TDMUdpPoll.h"
#include "TfrmCard.h"

#include <QMetaObject>
#include <vector>

CardList& CardList::Instance() {
    // A function-local static is initialised once even when two threads get here together. It is
    // never destroyed: the poll thread and cards being torn down may still reach it at shutdown.
    static CardList* const instance = new CardList;
    return *instance;
}

void CardList::Add(const QString& name, TfrmCard* card) {
    if (!card)
        return;
    const std::lock_guard lock(mutex_);
    cards_.insert(name, card);
}

void CardList::Remove(const QString& name) {
    TfrmCard* card = nullptr;
    {
        const std::lock_guard lock(mutex_);
        card = cards_.take(name);
    }
    // Put off until control returns to the event loop: Remove is called from the card's own click
    // handler, which must not find itself deleted when it returns.
    if (card)
        card->deleteLater();
}

bool CardList::Exists(const QString& name) const {
    const std::lock_guard lock(mutex_);
    return cards_.contains(name);
}

TfrmCard* CardList::Get(const QString& name) const {
    const std::lock_guard lock(mutex_);
    return cards_.value(name, nullptr);
}

void CardList::StopPolling() {
    stopRequested_.store(true);
}

bool CardList::IsStopRequested() const {
    return stopRequested_.load();
}

QList<PollTarget> CardList::PollTargets() const {
    const std::lock_guard lock(mutex_);
    QList<PollTarget> targets;
    targets.reserve(cards_.size());
    // QMap orders by QString::operator<, which compares UTF-16 code units: "B" before "a", a prefix
    // before the longer name.
    for (auto entry = cards_.cbegin(); entry != cards_.cend(); ++entry)
        targets.append(entry.value()->Target(entry.key()));
    return targets;
}

void CardList::Forget(const TfrmCard* card) {
    const std::lock_guard lock(mutex_);
    cards_.removeIf([card](const auto& entry) { return entry.value() == card; });
}

void CardList::PollAll(QObject* answerContext) {
    const QList<PollTarget> targets = PollTargets();
    std::vector<TDMUdpPoll::Target> checks;
    checks.reserve(targets.size());
    for (const PollTarget& target : targets)
        // A repeater's or a gateway's host that answers says nothing of the VNC server behind it:
        // the same check, which never reads as online.
        checks.push_back({target.host, target.route != ProbeRoute::Direct});
    const auto stopRequested = [this] { return IsStopRequested(); };
    TDMUdpPoll::Instance().ProbeAll(
        checks,
        [&](std::size_t index, Reachability reachability) {
            if (IsStopRequested())
                return;
            QMetaObject::invokeMethod(
                answerContext,
                [name = targets[index].name, reachability,
                 toolTip = ReachabilityToolTip(reachability, targets[index].route)] {
                    if (TfrmCard* card = CardList::Instance().Get(name))
                        card->SetReachability(reachability, toolTip);
                },
                Qt::QueuedConnection);
        },
        stopRequested);
}
