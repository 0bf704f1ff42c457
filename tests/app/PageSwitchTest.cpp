#include "PageSwitch.h"

#include "ViewerPlaces.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <vector>

namespace {

// A page control with a dashboard and session pages, and cards, kept as plain state: where each
// viewer window is and which face each card shows. It reports to a PageSwitch the way the main
// window does, and lets the switch move windows.
class Desk : public ViewerPlaces {
public:
    enum class Place { Tab, Card, Gone };
    struct Session {
        bool open = false;
        bool hasCard = true;
        Place window = Place::Gone;
        bool previewFace = false;
    };

    explicit Desk(const QStringList& names, const QStringList& withoutCard = {}) {
        for (const QString& name : names)
            sessions[name].hasCard = !withoutCard.contains(name);
    }

    void MoveHome(const QString& name) override {
        Session& session = sessions.at(name);
        session.window = Place::Tab;
        session.previewFace = false;
    }
    bool MoveToCard(const QString& name) override {
        Session& session = sessions.at(name);
        if (!session.hasCard)
            return false;
        session.window = Place::Card;
        session.previewFace = true;
        return true;
    }

    // A card's click: the new page is made current while the tab is being built, and the session
    // counts as open once its window is embedded.
    void Open(const QString& name) {
        pages.push_back(name);
        MakeCurrent(name);
        Session& session = sessions.at(name);
        session.open = true;
        session.window = Place::Tab;
        pageSwitch.Opened(name);
    }
    void Show(const std::optional<QString>& page) {
        if (page != current)
            MakeCurrent(page);
    }
    // The tab menu's or the toolbar's Close: the page is hidden, and a hidden current page passes
    // the turn to its right neighbour, else its left one, as the tab strip does.
    void Close(const QString& name) {
        pageSwitch.Closing(name);
        Session& session = sessions.at(name);
        session.open = false;
        session.window = Place::Gone;
        const auto at = std::find(pages.begin(), pages.end(), name);
        const auto next = pages.erase(at);
        if (current != name)
            return;
        if (next != pages.end())
            MakeCurrent(*next);
        else if (next != pages.begin())
            MakeCurrent(*std::prev(next));
        else
            MakeCurrent(std::nullopt);
    }

    // The rule, as a list of what breaks it (empty when it holds).
    QStringList Broken() const {
        QStringList broken;
        for (const auto& [name, session] : sessions) {
            if (session.open && session.window == Place::Gone)
                broken << name + u" is open but its window is nowhere"_qs;
            if (session.previewFace != (session.window == Place::Card))
                broken << name + u"'s card face does not match where its window is"_qs;
            if (!session.open && session.window != Place::Gone)
                broken << name + u" is closed but its window is still placed"_qs;
            if (session.open && current == name && session.window != Place::Tab)
                broken << name + u"'s page is current without its window"_qs;
        }
        return broken;
    }

    QString Describe() const {
        QStringList parts;
        for (const auto& [name, session] : sessions) {
            const char* place = session.window == Place::Tab    ? "tab"
                                : session.window == Place::Card ? "card"
                                                                : "closed";
            parts << name + u':' + QString::fromLatin1(place);
        }
        return parts.join(u' ');
    }

    std::map<QString, Session> sessions;
    std::vector<QString> pages;
    std::optional<QString> current;
    PageSwitch pageSwitch{*this};

private:
    void MakeCurrent(const std::optional<QString>& page) {
        current = page;
        pageSwitch.Shown(page);
    }
};

// Steps: "open X", "tab X" (the user picks X's tab), "dashboard", "close X".
void Walk(Desk& desk, const QStringList& steps) {
    for (const QString& step : steps) {
        const QStringList words = step.split(u' ');
        if (words[0] == u"open")
            desk.Open(words[1]);
        else if (words[0] == u"tab")
            desk.Show(words[1]);
        else if (words[0] == u"dashboard")
            desk.Show(std::nullopt);
        else if (words[0] == u"close")
            desk.Close(words[1]);
        ASSERT_EQ(desk.Broken(), QStringList()) << "after " << step.toStdString();
    }
}

TEST(PageSwitchTest, WindowsEndUpWhereTheySequenceLeavesThem) {
    struct Row {
        const char* why;
        QStringList steps;
        QString places;
    };
    const Row rows[] = {
        {"leaving a tab for the dashboard shows its picture in its card",
         {u"open a"_qs, u"dashboard"_qs},
         u"a:card b:closed c:closed"_qs},
        {"the session looked at closes: its card gets its own face back, nothing previews it",
         {u"open a"_qs, u"dashboard"_qs, u"tab a"_qs, u"close a"_qs},
         u"a:closed b:closed c:closed"_qs},
        {"closing a previewed session from the dashboard clears its card",
         {u"open a"_qs, u"dashboard"_qs, u"close a"_qs},
         u"a:closed b:closed c:closed"_qs},
        {"a tab made current by a close brings its window home",
         {u"open a"_qs, u"dashboard"_qs, u"open b"_qs, u"close b"_qs},
         u"a:tab b:closed c:closed"_qs},
        {"a tab picked straight after another tab brings its window home",
         {u"open a"_qs, u"open b"_qs, u"tab a"_qs, u"dashboard"_qs, u"tab b"_qs, u"tab a"_qs},
         u"a:tab b:tab c:closed"_qs},
        {"several cards preview at once",
         {u"open a"_qs, u"open b"_qs, u"dashboard"_qs, u"tab a"_qs, u"dashboard"_qs},
         u"a:card b:card c:closed"_qs},
        {"a session without a card keeps its window in its tab",
         {u"open c"_qs, u"dashboard"_qs},
         u"a:closed b:closed c:tab"_qs},
        {"opened again after a close, a session starts in its tab",
         {u"open a"_qs, u"dashboard"_qs, u"close a"_qs, u"open a"_qs, u"dashboard"_qs, u"tab a"_qs},
         u"a:tab b:closed c:closed"_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        Desk desk({u"a"_qs, u"b"_qs, u"c"_qs}, {u"c"_qs});
        Walk(desk, row.steps);
        EXPECT_EQ(desk.Describe(), row.places);
    }
}

TEST(PageSwitchTest, TheRuleHoldsThroughALongRandomSequence) {
    const QStringList names = {u"a"_qs, u"b"_qs, u"c"_qs};
    Desk desk(names, {u"c"_qs});
    std::mt19937 random(20261216);
    int previews = 0;
    for (int step = 0; step < 20000; ++step) {
        const QString name = names[static_cast<int>(random() % names.size())];
        const bool open = desk.sessions.at(name).open;
        QString command;
        switch (random() % 4) {
        case 0:
            // Cards are on the dashboard, so that is where sessions are opened from.
            command = open || desk.current ? u"dashboard"_qs : u"open "_qs + name;
            break;
        case 1:
            command = open ? u"tab "_qs + name : u"dashboard"_qs;
            break;
        case 2:
            command = u"dashboard"_qs;
            break;
        default:
            command = open ? u"close "_qs + name : u"dashboard"_qs;
            break;
        }
        Walk(desk, {command});
        if (HasFatalFailure())
            FAIL() << "at step " << step << ": " << desk.Describe().toStdString();
        for (const auto& [_, session] : desk.sessions)
            previews += session.window == Desk::Place::Card ? 1 : 0;
    }
    EXPECT_GT(previews, 0) << "the sequence reached the preview at all";
}

} // namespace
