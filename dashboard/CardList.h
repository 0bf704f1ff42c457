#pragma once

#include "PollTarget.h"

#include <QList>
#include <QMap>
#include <QString>
#include <atomic>
#include <mutex>

class QObject;
class SessionCard;

// The process-wide registry of the dashboard's session cards, keyed by session name (ordinal,
// case-sensitive comparison of UTF-16 code units: no trimming, no normalisation).
//
// Created on first use, safely against the UI thread and the poll thread calling at once, and never
// destroyed. Add, Remove, Exists, Get and StopPolling are called on the UI thread; PollTargets and
// IsStopRequested on the poll thread. One mutex guards the entries and is held only for the map
// operation itself: never while a card is released, never while the UI thread is waited for.
// PollTargets takes each card's lock while holding the mutex; nothing takes the two the other way.
//
// Ownership: a registered card belongs to the registry, and Remove releases it. A card destroyed
// some other way (its dashboard is destroyed at program end) unregisters itself first, so the
// registry never holds a card that is gone; a card registered under its own name alone (as every
// card the program makes is) does so without a walk over the others.
class CardList {
public:
    static CardList& Instance();

    CardList(const CardList&) = delete;
    CardList& operator=(const CardList&) = delete;

    // Registers card under name. Callers add only free names (the new-session flow asks Exists
    // first); adding a registered name again replaces the entry's card, and the card replaced is
    // left to its dashboard. A null card is not registered: every entry holds a card.
    void Add(const QString& name, SessionCard* card);
    // Takes the entry out and releases its card once the event being handled has returned, since
    // the call comes from the card's own click handler. An unregistered name changes nothing.
    void Remove(const QString& name);
    bool Exists(const QString& name) const;
    // The card registered under name, or nullptr; never adds an entry.
    SessionCard* Get(const QString& name) const;

    // Sets the stop request, which ends a running poll pass early. It is never cleared.
    void StopPolling();
    bool IsStopRequested() const;

    // One target per entry in ascending key order, taken with SessionCard::Target: one consistent
    // copy for a whole poll pass. A card registered but not yet given its session yields an empty
    // host.
    QList<PollTarget> PollTargets() const;

    // One poll pass, on the poll thread: checks every target at once (TDMUdpPoll::ProbeAll) and
    // hands each answer, as soon as it is known, to the UI thread, without waiting for it: a
    // queued call with answerContext takes every answer that has come since it was posted, and
    // there the card still registered under each name shows its answer. A stop request ends the
    // pass within about 50 ms, and no answer is handed over after it. Touches no card itself.
    void PollAll(QObject* answerContext);

private:
    friend class SessionCard;

    CardList() = default;
    // Drops every entry that holds card, without releasing it: the card is being destroyed.
    void Forget(const SessionCard* card);
    // Takes the entry of name out and returns its card, counting the card's entries down.
    SessionCard* Take(const QString& name);

    mutable std::mutex mutex_;
    QMap<QString, SessionCard*> cards_;
    std::atomic<bool> stopRequested_{false};
};
