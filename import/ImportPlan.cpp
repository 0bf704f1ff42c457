#include "ImportPlan.h"

#include "SessionNameRule.h"
#include "SettingsManager.h"
#include "Windows1252.h"

#include <QHash>
#include <utility>

namespace {

struct NamedText {
    const char* field;
    QString SessionRecord::*text;
};

constexpr NamedText Texts[] = {
    {"name", &SessionRecord::name},
    {"host", &SessionRecord::host},
    {"repeater", &SessionRecord::repeater},
    {"ID number", &SessionRecord::idNumber},
    {"encryption plugin", &SessionRecord::encryptionPlugin},
    {"user", &SessionRecord::user},
    {"password", &SessionRecord::password},
    {"encoding", &SessionRecord::encoder},
    {"notification", &SessionRecord::notification},
    {"group", &SessionRecord::group},
    {"SSH gateway", &SessionRecord::sshGateway},
};

bool HasLineBreak(const QString& text) {
    return text.contains(u'\n') || text.contains(u'\r');
}

} // namespace

ImportPlan::ImportPlan(std::vector<ImportEntry> entries, const QStringList& storedNames,
                       bool underMasterPassword)
    : stored_(storedNames.cbegin(), storedNames.cend())
    , underMasterPassword_(underMasterPassword) {
    items_.reserve(entries.size());
    for (ImportEntry& entry : entries) {
        entry.record.name = SessionNameRule::Normalize(entry.record.name);
        if (entry.refusal.isEmpty())
            entry.refusal = Refusal(entry.record);
        Item item;
        item.ticked = entry.refusal.isEmpty();
        item.entry = std::move(entry);
        items_.push_back(std::move(item));
    }
    chosen_.assign(items_.size(), Conflict::None);
    Resolve();
}

QString ImportPlan::Refusal(const SessionRecord& record) const {
    if (record.name.isEmpty())
        return QStringLiteral("it has no name");
    if (SettingsManager::IsReservedSection(record.name))
        return QStringLiteral("its name is reserved for the settings file's own use");
    for (const NamedText& named : Texts) {
        const QString& text = record.*named.text;
        const QString field = QString::fromLatin1(named.field);
        if (HasLineBreak(text))
            return QStringLiteral("its %1 holds a line break").arg(field);
        if (text.size() > SettingsManager::MaxEncryptedTextBytes)
            return QStringLiteral("its %1 is longer than %2 characters")
                .arg(field)
                .arg(SettingsManager::MaxEncryptedTextBytes);
        if (!underMasterPassword_ || named.text == &SessionRecord::name)
            continue;
        const QString lacking = Windows1252::Unrepresentable(text);
        if (!lacking.isEmpty())
            return QStringLiteral("its %1 holds characters that cannot be stored under a master "
                                  "password: %2")
                .arg(field, lacking);
    }
    return {};
}

void ImportPlan::SetTicked(std::size_t item, bool ticked) {
    if (item >= items_.size() || !items_[item].entry.refusal.isEmpty())
        return;
    items_[item].ticked = ticked;
    Resolve();
}

void ImportPlan::SetConflict(std::size_t item, Conflict choice) {
    if (item >= items_.size() || choice == Conflict::None)
        return;
    chosen_[item] = choice;
    Resolve();
}

void ImportPlan::Resolve() {
    // Names taken so far: stored ones, and those that earlier ticked items bring.
    QSet<QString> taken = stored_;
    QSet<QString> brought;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        Item& item = items_[i];
        item.finalName.clear();
        const QString& name = item.entry.record.name;
        if (!item.ticked) {
            item.conflict = taken.contains(name) ? Conflict::Skip : Conflict::None;
            continue;
        }
        if (!taken.contains(name)) {
            item.conflict = Conflict::None;
        } else if (chosen_[i] != Conflict::None) {
            item.conflict = chosen_[i];
        } else {
            item.conflict = brought.contains(name) ? Conflict::KeepBoth : Conflict::Skip;
        }
        switch (item.conflict) {
        case Conflict::None:
        case Conflict::Replace:
            item.finalName = name;
            break;
        case Conflict::KeepBoth:
            for (int number = 2; item.finalName.isEmpty(); ++number) {
                const QString candidate = QStringLiteral("%1 (%2)").arg(name).arg(number);
                if (!taken.contains(candidate))
                    item.finalName = candidate;
            }
            break;
        case Conflict::Skip:
            break;
        }
        if (!item.finalName.isEmpty()) {
            taken.insert(item.finalName);
            brought.insert(item.finalName);
        }
    }
}

std::vector<SessionRecord> ImportPlan::Records() const {
    std::vector<SessionRecord> records;
    QHash<QString, std::size_t> at;
    for (const Item& item : items_) {
        if (!item.ticked || item.finalName.isEmpty())
            continue;
        SessionRecord record = item.entry.record;
        record.name = item.finalName;
        if (const auto found = at.constFind(record.name); found != at.cend()) {
            records[found.value()] = std::move(record);
            continue;
        }
        at.insert(record.name, records.size());
        records.push_back(std::move(record));
    }
    return records;
}

QStringList ImportPlan::Replaced() const {
    QStringList names;
    for (const Item& item : items_)
        if (item.ticked && item.conflict == Conflict::Replace && stored_.contains(item.finalName) &&
            !names.contains(item.finalName))
            names.append(item.finalName);
    return names;
}

QStringList ImportPlan::Report() const {
    QStringList lines;
    for (const Item& item : items_) {
        const QString prefix = item.entry.source + u": "_qs +
                               (item.entry.record.name.isEmpty() ? QStringLiteral("(no name)")
                                                                 : item.entry.record.name) +
                               u": "_qs;
        if (!item.entry.refusal.isEmpty())
            lines.append(prefix + QStringLiteral("not imported: ") + item.entry.refusal);
        for (const QString& note : item.entry.notes)
            lines.append(prefix + note);
    }
    return lines;
}
