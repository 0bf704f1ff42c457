#include "WallLook.h"

namespace {

const QString LivePrefix = QStringLiteral("live=");
const QString TilesPrefix = QStringLiteral("tiles=");

} // namespace

WallLook::WallLook(const QString& settingsFile)
    : file_(QStringLiteral("live-wall"), settingsFile) {}

const QStringList& WallLook::Keys() {
    static const QStringList keys{QStringLiteral("small"), QStringLiteral("medium"),
                                  QStringLiteral("large"), QStringLiteral("quarter")};
    return keys;
}

WallLook::Choice WallLook::Load() const {
    Choice choice;
    for (const QString& line : file_.Lines()) {
        if (line.startsWith(LivePrefix))
            choice.on = line.mid(LivePrefix.size()) == QLatin1String("on");
        else if (line.startsWith(TilesPrefix))
            choice.size = std::max<int>(0, Keys().indexOf(line.mid(TilesPrefix.size())));
    }
    return choice;
}

bool WallLook::Save(const Choice& choice) const {
    return file_.Write({LivePrefix + (choice.on ? QStringLiteral("on") : QStringLiteral("off")),
                        TilesPrefix + Keys().value(choice.size, Keys().constFirst())});
}
