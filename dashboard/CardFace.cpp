#include "CardFace.h"

#include <QFontMetrics>

namespace {

constexpr QSize IndicatorSize(24, 24);
constexpr QSize IconSize(22, 22);

// Rectangles are x, y, width, height in card coordinates. Their order of painting matters where
// they overlap, as the name and reachability places do.
constexpr QRect NameRect(27, 11, 176, 56);
constexpr QRect AddressRect(27, 83, 184, 48);
constexpr QRect ReachabilityRect(3, 3, 32, 32);
constexpr QRect EncryptionRect(3, 151, 32, 32);
constexpr QRect InputRect(35, 151, 32, 32);
constexpr QRect RemoveRect(237, 3, 52, 32);
// Starts where the remove strip ends (3 + 32 = 35) and reaches the bottom edge of the face (35 +
// 148 = 183).
constexpr QRect SettingsRect(237, 35, 52, 148);
constexpr QRect PreviewNameRect(55, 3, 181, 25);

// One look per reachability state, so that a state more is one row more.
struct ReachabilityLook {
    CardFace::Reachability state;
    const char* picture;
    const char* toolTip;
};

// None has no row, so that state shows no picture.
constexpr ReachabilityLook ReachabilityLooks[] = {
    {CardFace::Reachability::Offline, ":/icons/card-offline.svg", "Offline"},
    {CardFace::Reachability::Online, ":/icons/card-online.svg", "Online"},
    {CardFace::Reachability::HostUp, ":/icons/card-hostup.svg", "Host up"},
};

CardFace::Item Picture(CardFace::Zone zone, QRect rect, const char* picture, QSize size,
                       const char* toolTip) {
    return {zone, rect, QString::fromLatin1(picture), size, {}, QString::fromLatin1(toolTip)};
}

} // namespace

void CardFace::SetName(const QString& name) {
    name_ = name;
    nameFits_.reset();
}

bool CardFace::NameFits() const {
    if (!nameFits_) {
        const QFontMetrics metrics(FontOf(Zone::Name));
        const QRect needed = metrics.boundingRect(QRect(QPoint(0, 0), NameRect.size()),
                                                  Qt::AlignCenter | Qt::TextWordWrap, name_);
        nameFits_ = needed.height() <= NameRect.height();
    }
    return *nameFits_;
}

void CardFace::SetIndicators(const QString& address, bool encrypted, bool viewOnly) {
    address_ = address;
    encrypted_ = encrypted;
    viewOnly_ = viewOnly;
}

void CardFace::SetReachability(Reachability reachability, const QString& toolTip) {
    if (preview_)
        return;
    reachability_ = reachability;
    reachabilityToolTip_ = toolTip;
    answered_ = true;
}

void CardFace::SetPreview(bool shown) {
    // Only a real change from preview to normal clears the state; calling this with false on a
    // normal card keeps its picture. The old tooltip text may stay, since it is not used while the
    // state is None.
    if (preview_ && !shown)
        reachability_ = Reachability::None;
    preview_ = shown;
}

QList<CardFace::Item> CardFace::Items() const {
    if (preview_)
        return {{Zone::PreviewName, PreviewNameRect, {}, {}, name_, {}}};
    QList<Item> items{
        {Zone::Name, NameRect, {}, {}, name_, NameFits() ? QString() : name_},
        {Zone::Address, AddressRect, {}, {}, address_, {}},
    };
    for (const ReachabilityLook& look : ReachabilityLooks) {
        if (look.state != reachability_)
            continue;
        Item picture = Picture(Zone::Reachability, ReachabilityRect, look.picture, IndicatorSize,
                               look.toolTip);
        if (!reachabilityToolTip_.isEmpty())
            picture.toolTip = reachabilityToolTip_;
        items.append(picture);
    }
    items.append(encrypted_
                     ? Picture(Zone::Encryption, EncryptionRect, ":/icons/card-encryption.svg",
                               IndicatorSize, "Encryption selected")
                     : Picture(Zone::Encryption, EncryptionRect, ":/icons/card-unencrypted.svg",
                               IndicatorSize, "Unencrypted"));
    items.append(viewOnly_ ? Picture(Zone::Input, InputRect, ":/icons/card-viewonly.svg",
                                     IndicatorSize, "ViewOnly")
                           : Picture(Zone::Input, InputRect, ":/icons/card-full.svg", IndicatorSize,
                                     "Input allowed"));
    items.append(
        Picture(Zone::Remove, RemoveRect, ":/icons/card-remove.svg", IconSize, "Remove card"));
    items.append(
        Picture(Zone::Settings, SettingsRect, ":/icons/card-settings.svg", IconSize, "Settings"));
    return items;
}

std::optional<CardFace::Zone> CardFace::ZoneAt(QPoint point) const {
    // The face covers x 3 to 288 and y 3 to 182, so (2, 50) is in the margin and gives nothing.
    if (!FaceRect.contains(point))
        return std::nullopt;
    // Later items lie on top of earlier ones.
    const QList<Item> items = Items();
    // Searching backwards finds the topmost item: (30, 20) lies in both the name and the
    // reachability rectangles, and the picture wins when it is shown.
    for (auto item = items.crbegin(); item != items.crend(); ++item)
        if (item->rect.contains(point))
            return item->zone;
    // The preview area is not among the items, so it needs a test of its own.
    if (preview_ && PreviewRect.contains(point))
        return Zone::Preview;
    return Zone::Face;
}

QString CardFace::ToolTipAt(QPoint point) const {
    const std::optional<Zone> zone = ZoneAt(point);
    if (!zone)
        return {};
    // Face and Preview have no item, so they fall through to the empty tooltip.
    for (const Item& item : Items())
        if (item.zone == *zone)
            return item.toolTip;
    return {};
}

QList<CardFace::Zone> CardFace::FocusStops() const {
    if (preview_)
        return {Zone::Face};
    return {Zone::Face, Zone::Remove, Zone::Settings};
}

QRect CardFace::RectOf(Zone zone) {
    // Without a default label, compilers can warn when a new zone is not handled here.
    switch (zone) {
    case Zone::Face:
        return FaceRect;
    case Zone::Name:
        return NameRect;
    case Zone::Address:
        return AddressRect;
    case Zone::Reachability:
        return ReachabilityRect;
    case Zone::Encryption:
        return EncryptionRect;
    case Zone::Input:
        return InputRect;
    case Zone::Remove:
        return RemoveRect;
    case Zone::Settings:
        return SettingsRect;
    case Zone::PreviewName:
        return PreviewNameRect;
    case Zone::Preview:
        return PreviewRect;
    }
    return {};
}

QFont CardFace::FontOf(Zone zone) {
    QFont font(QStringLiteral("Segoe UI"));
    switch (zone) {
    case Zone::Name:
        font.setFamily(QStringLiteral("Segoe UI Semibold"));
        font.setBold(true);
        // Sizes are in pixels, not points, because the text has to fit rectangles that are fixed
        // in pixels.
        font.setPixelSize(24);
        break;
    case Zone::Address:
        font.setPixelSize(16);
        break;
    case Zone::PreviewName:
        font.setPixelSize(14);
        break;
    default:
        font.setPixelSize(12);
        break;
    }
    return font;
}

int CardFace::TextFlagsOf(Zone zone) const {
    switch (zone) {
    case Zone::Name:
        return Qt::TextWordWrap | (NameFits() ? Qt::AlignCenter : Qt::AlignHCenter | Qt::AlignTop);
    case Zone::Address:
        return Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop;
    default:
        return Qt::AlignCenter;
    }
}
