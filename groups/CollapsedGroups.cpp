#include "CollapsedGroups.h"

#include <QStringList>
#include <algorithm>

CollapsedGroups::CollapsedGroups(const QString& settingsFile)
    : file_(QStringLiteral("collapsed-groups"), settingsFile) {}

QSet<QString> CollapsedGroups::Load() const {
    const QStringList lines = file_.Lines();
    return QSet<QString>(lines.cbegin(), lines.cend());
}

bool CollapsedGroups::Save(const QSet<QString>& paths) const {
    QStringList lines(paths.cbegin(), paths.cend());
    // A stable file for a stable state, whatever the set's order.
    std::sort(lines.begin(), lines.end());
    return file_.Write(lines);
}
