#include "UnsavedSessions.h"

#include <cstring>

UnsavedSessions::~UnsavedSessions() {
    while (!sessions_.isEmpty())
        Forget(sessions_.cbegin().key());
}

std::optional<QString>
UnsavedSessions::OpenFor(const SessionRecord& record,
                         const std::function<bool(const QString&)>& isOpen) const {
    for (auto open = sessions_.cbegin(); open != sessions_.cend(); ++open)
        if (open.value().host == record.host && open.value().user == record.user &&
            isOpen(open.key()))
            return open.key();
    return std::nullopt;
}

QString UnsavedSessions::Add(const SessionRecord& record, const Taken& taken) {
    QString name = record.name;
    for (int number = 2; taken(name) || sessions_.contains(name); ++number)
        name = QStringLiteral("%1 (%2)").arg(record.name).arg(number);
    SessionRecord kept = record;
    kept.name = name;
    sessions_.insert(name, kept);
    return name;
}

const SessionRecord* UnsavedSessions::Find(const QString& name) const {
    const auto found = sessions_.constFind(name);
    return found == sessions_.cend() ? nullptr : &found.value();
}

void UnsavedSessions::Forget(const QString& name) {
    const auto found = sessions_.find(name);
    if (found == sessions_.end())
        return;
    QString& password = found.value().password;
    explicit_bzero(password.data(), static_cast<std::size_t>(password.size()) * sizeof(QChar));
    sessions_.erase(found);
}
