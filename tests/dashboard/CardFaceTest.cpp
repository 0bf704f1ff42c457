#include "CardFace.h"

#include "DashboardTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Zone = CardFace::Zone;
using Reachability = CardFace::Reachability;

struct Placed {
    Zone zone;
    QRect rect;
    QString picture;
    QString text;
    QString toolTip;

    bool operator==(const Placed&) const = default;
};

void PrintTo(const Placed& item, std::ostream* out) {
    *out << "zone " << static_cast<int>(item.zone) << " at " << item.rect.x() << ','
         << item.rect.y() << ' ' << item.rect.width() << 'x' << item.rect.height() << " picture "
         << item.picture.toStdString() << " text \"" << item.text.toStdString() << "\" tip \""
         << item.toolTip.toStdString() << '"';
}

QList<Placed> PlacedItems(const CardFace& face) {
    QList<Placed> placed;
    for (const CardFace::Item& item : face.Items())
        placed.append({item.zone, item.rect, item.picture, item.text, item.toolTip});
    return placed;
}

CardFace OfficeFace() {
    CardFace face;
    face.SetName(u"Office"_qs);
    face.SetIndicators(u"127.0.0.1:5901"_qs, false, false);
    return face;
}

TEST(CardFaceTest, NormalFaceAsDesigned) {
    // The places of the designed card, each 3 pixels in from the card's edge.
    const QList<Placed> expected{
        {Zone::Name, QRect(27, 11, 176, 56), {}, u"Office"_qs, {}},
        {Zone::Address, QRect(27, 83, 184, 48), {}, u"127.0.0.1:5901"_qs, {}},
        {Zone::Reachability,
         QRect(3, 3, 32, 32),
         u":/icons/card-offline.svg"_qs,
         {},
         u"Offline"_qs},
        {Zone::Encryption,
         QRect(3, 151, 32, 32),
         u":/icons/card-unencrypted.svg"_qs,
         {},
         u"Unencrypted"_qs},
        {Zone::Input, QRect(35, 151, 32, 32), u":/icons/card-full.svg"_qs, {}, u"Input allowed"_qs},
        {Zone::Remove, QRect(237, 3, 52, 32), u":/icons/card-remove.svg"_qs, {}, u"Remove card"_qs},
        {Zone::Settings,
         QRect(237, 35, 52, 148),
         u":/icons/card-settings.svg"_qs,
         {},
         u"Settings"_qs},
    };
    EXPECT_EQ(PlacedItems(OfficeFace()), expected);
    EXPECT_EQ(CardFace::FontOf(Zone::Name).pixelSize(), 24);
    EXPECT_TRUE(CardFace::FontOf(Zone::Name).bold());
    EXPECT_EQ(CardFace::FontOf(Zone::Address).pixelSize(), 16);
    EXPECT_EQ(CardFace::FontOf(Zone::PreviewName).pixelSize(), 14);
}

TEST(CardFaceTest, IndicatorsFollowTheirState) {
    const struct {
        bool encrypted;
        bool viewOnly;
        Reachability reachability;
        QStringList pictures;
    } rows[] = {
        {false,
         false,
         Reachability::Offline,
         {u"card-offline"_qs, u"card-unencrypted"_qs, u"card-full"_qs}},
        {true,
         true,
         Reachability::Online,
         {u"card-online"_qs, u"card-encryption"_qs, u"card-viewonly"_qs}},
        {false,
         true,
         Reachability::HostUp,
         {u"card-hostup"_qs, u"card-unencrypted"_qs, u"card-viewonly"_qs}},
        // Right after a preview: no reachability picture until the next probe.
        {true, false, Reachability::None, {u"card-encryption"_qs, u"card-full"_qs}},
    };
    for (const auto& row : rows) {
        CardFace face = OfficeFace();
        face.SetIndicators(u"a"_qs, row.encrypted, row.viewOnly);
        face.SetReachability(row.reachability);
        QStringList pictures;
        for (const CardFace::Item& item : face.Items())
            if (item.zone != Zone::Remove && item.zone != Zone::Settings && !item.picture.isEmpty())
                pictures.append(item.picture.section(u'/', -1).section(u'.', 0, 0));
        EXPECT_EQ(pictures, row.pictures);
        EXPECT_EQ(face.ShownReachability(), row.reachability);
    }
}

TEST(CardFaceTest, PlacesAndTooltipsUnderThePointer) {
    CardFace face = OfficeFace();
    face.SetIndicators(u"a"_qs, true, true);
    face.SetReachability(Reachability::Online);
    const struct {
        QPoint at;
        std::optional<Zone> zone;
        QString toolTip;
    } rows[] = {
        {{263, 19}, Zone::Remove, u"Remove card"_qs},
        {{237, 3}, Zone::Remove, u"Remove card"_qs},  // its first pixel
        {{263, 35}, Zone::Settings, u"Settings"_qs},  // the first row below the remove icon
        {{288, 182}, Zone::Settings, u"Settings"_qs}, // the face's last pixel
        {{19, 19}, Zone::Reachability, u"Online"_qs},
        {{19, 167}, Zone::Encryption, u"Encryption selected"_qs},
        {{51, 167}, Zone::Input, u"ViewOnly"_qs},
        {{100, 30}, Zone::Name, {}}, // a name that fits needs no tooltip
        {{100, 100}, Zone::Address, {}},
        {{150, 170}, Zone::Face, {}}, // blank, but still the card
        {{2, 100}, std::nullopt, {}}, // the margin around the face
        {{289, 100}, std::nullopt, {}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(face.ZoneAt(row.at), row.zone) << row.at.x() << ',' << row.at.y();
        EXPECT_EQ(face.ToolTipAt(row.at), row.toolTip) << row.at.x() << ',' << row.at.y();
    }
}

TEST(CardFaceTest, LongNameIsDrawnFromTheTopWithItsTooltip) {
    CardFace face;
    face.SetName(u"Office"_qs);
    EXPECT_TRUE(face.NameFits());
    EXPECT_EQ(face.TextFlagsOf(Zone::Name), Qt::TextWordWrap | Qt::AlignCenter);
    face.SetName(u"Warehouse terminal number two"_qs);
    EXPECT_FALSE(face.NameFits());
    EXPECT_EQ(face.TextFlagsOf(Zone::Name), Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop);
    EXPECT_EQ(face.ToolTipAt(QPoint(100, 30)), u"Warehouse terminal number two"_qs);
    EXPECT_EQ(face.Items().at(0).text, u"Warehouse terminal number two"_qs)
        << "the name itself is kept whole";
}

TEST(CardFaceTest, PreviewFaceShowsOnlyTheNameAndDropsPollResults) {
    CardFace face = OfficeFace();
    face.SetReachability(Reachability::Online);
    face.SetPreview(true);
    const QList<Placed> expected{{Zone::PreviewName, QRect(55, 3, 181, 25), {}, u"Office"_qs, {}}};
    EXPECT_EQ(PlacedItems(face), expected);
    EXPECT_EQ(face.FocusStops(), QList<Zone>{Zone::Face});
    EXPECT_EQ(face.ZoneAt(QPoint(263, 19)), Zone::Face) << "no remove icon to hit";
    EXPECT_EQ(face.ZoneAt(QPoint(100, 80)), Zone::Preview);

    face.SetReachability(Reachability::Offline);
    face.SetPreview(false);
    EXPECT_EQ(face.ShownReachability(), Reachability::None);
    EXPECT_EQ(face.FocusStops(), (QList<Zone>{Zone::Face, Zone::Remove, Zone::Settings}));
    face.SetReachability(Reachability::Offline);
    EXPECT_EQ(face.ShownReachability(), Reachability::Offline);
}

} // namespace
