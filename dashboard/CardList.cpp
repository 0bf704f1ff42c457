#include "CardList.h"

#include "SessionCard.h"
#include "TDMUdpPoll.h"

#include <QMetaObject>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The answers of a pass that the UI thread has not taken yet. The poll thread posts one call to
// the UI thread whenever they were empty, so that ten thousand answers coming together wake the UI
// thread a few times, not ten thousand.
struct AnswerBatch {
    std::mutex mutex;
    std::vector<std::pair<std::size_t, Reachability>> answers;
};

} // namespace

CardList& CardList::Instance() {
    // A function-local static is initialised once even when two threads get here together. It is
    // never destroyed: the poll thread and cards being torn down may still reach it at shutdown.
    static CardList* const instance = new CardList;
    return *instance;
}

void CardList::Add(const QString& name, SessionCard* card) {
    if (!card)
        return;
    const std::lock_guard lock(mutex_);
    // The card replaced is left to its dashboard.
    Take(name);
    cards_.insert(name, card);
    ++card->registrations_;
}

SessionCard* CardList::Take(const QString& name) {
    SessionCard* card = cards_.take(name);
    if (card)
        --card->registrations_;
    return card;
}

void CardList::Remove(const QString& name) {
    SessionCard* card = nullptr;
    {
        const std::lock_guard lock(mutex_);
        card = Take(name);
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

SessionCard* CardList::Get(const QString& name) const {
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

void CardList::Forget(const SessionCard* card) {
    const std::lock_guard lock(mutex_);
    if (card->registrations_ == 0)
        return;
    // A dashboard of ten thousand cards going at program end would otherwise walk the registry
    // ten thousand times.
    if (card->registrations_ == 1) {
        const auto entry = cards_.constFind(card->Name());
        if (entry != cards_.cend() && entry.value() == card) {
            cards_.erase(entry);
            return;
        }
    }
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
    const auto batch = std::make_shared<AnswerBatch>();
    // On the UI thread: every answer that has come since the call was posted.
    const auto show = [batch, targets] {
        std::vector<std::pair<std::size_t, Reachability>> answers;
        {
            const std::lock_guard lock(batch->mutex);
            answers.swap(batch->answers);
        }
        for (const auto& [index, reachability] : answers)
            if (SessionCard* card = CardList::Instance().Get(targets[index].name))
                card->SetReachability(reachability,
                                      ReachabilityToolTip(reachability, targets[index].route));
    };
    TDMUdpPoll::Instance().ProbeAll(
        checks,
        [&](std::size_t index, Reachability reachability) {
            if (IsStopRequested())
                return;
            bool first = false;
            {
                const std::lock_guard lock(batch->mutex);
                first = batch->answers.empty();
                batch->answers.emplace_back(index, reachability);
            }
            if (first)
                QMetaObject::invokeMethod(answerContext, show, Qt::QueuedConnection);
        },
        stopRequested);
}
