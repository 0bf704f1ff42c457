#include "VisualStyles.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QSet>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const AllStyles[] = {
    "Windows",        "Aqua Light Slate",    "Glossy", "Tablet Light", "Windows10",
    "Windows10 Blue", "Windows10 SlateGray",
};
const auto CompiledInStyles =
    std::vector<const char*>(std::begin(AllStyles) + 1, std::end(AllStyles));

// What the eye sees of a colour with transparency laid over an opaque one.
QColor Over(const QColor& top, const QColor& bottom) {
    const double alpha = top.alphaF();
    return QColor::fromRgbF(
        static_cast<float>(alpha * top.redF() + (1 - alpha) * bottom.redF()),
        static_cast<float>(alpha * top.greenF() + (1 - alpha) * bottom.greenF()),
        static_cast<float>(alpha * top.blueF() + (1 - alpha) * bottom.blueF()));
}

// WCAG 2 relative luminance and contrast ratio.
double Luminance(const QColor& colour) {
    const auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

double Contrast(const QColor& text, const QColor& background) {
    const double la = Luminance(Over(text, background));
    const double lb = Luminance(background);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::string StyleName(const ::testing::TestParamInfo<const char*>& row) {
    std::string name = row.param;
    std::erase(name, ' ');
    return name;
}

// Every test starts from the system style, so that none depends on what the one before applied.
class VisualStylesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(VisualStyles::Apply(VisualStyles::SystemStyle)); }
};

class EveryStyle : public VisualStylesTest, public ::testing::WithParamInterface<const char*> {
protected:
    static QString Style() { return QString::fromLatin1(GetParam()); }
};
class EveryCompiledInStyle : public EveryStyle {};

TEST_F(VisualStylesTest, NamesListTheSystemStyleFirstThenTheCompiledInStyles) {
    QStringList expected;
    for (const char* name : AllStyles)
        expected.append(QString::fromLatin1(name));
    EXPECT_EQ(VisualStyles::Names(), expected);
    EXPECT_EQ(VisualStyles::SystemStyle, u"Windows"_qs);
}

TEST_F(VisualStylesTest, ExistsKnowsExactlyTheListedNames) {
    for (const QString& name : VisualStyles::Names())
        EXPECT_TRUE(VisualStyles::Exists(name)) << name.toStdString();
    const QString unknown[] = {
        u""_qs,
        u"windows10"_qs,  // names compare case-sensitively, as the settings file stores them
        u"Windows10 "_qs, // a trailing blank is part of the name
        u"Windows 10"_qs,
        u"Fusion"_qs, // a base style of Qt's is not one of the program's styles
    };
    for (const QString& name : unknown)
        EXPECT_FALSE(VisualStyles::Exists(name)) << '"' << name.toStdString() << '"';
}

TEST_P(EveryStyle, AppliesAndBecomesActive) {
    ASSERT_TRUE(VisualStyles::Apply(u"Glossy"_qs));
    ASSERT_TRUE(VisualStyles::Apply(Style()));
    EXPECT_EQ(VisualStyles::Active(), Style());
    EXPECT_EQ(qApp->styleSheet().isEmpty(), Style() == VisualStyles::SystemStyle);
}

TEST_P(EveryStyle, HasLegibleTextInEveryPaletteRole) {
    ASSERT_TRUE(VisualStyles::Apply(Style()));
    const QPalette palette = QApplication::palette();
    const struct {
        QPalette::ColorRole text;
        QPalette::ColorRole background;
    } pairs[] = {
        {QPalette::WindowText, QPalette::Window},
        {QPalette::Text, QPalette::Base},
        {QPalette::PlaceholderText, QPalette::Base},
        {QPalette::ButtonText, QPalette::Button},
        {QPalette::HighlightedText, QPalette::Highlight},
        {QPalette::ToolTipText, QPalette::ToolTipBase},
    };
    for (const auto& pair : pairs)
        EXPECT_GE(Contrast(palette.color(pair.text), palette.color(pair.background)), 4.5)
            << "roles " << pair.text << " on " << pair.background;
    // A disabled control must look different from an enabled one.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        EXPECT_NE(palette.color(QPalette::Disabled, role), palette.color(QPalette::Active, role))
            << "role " << role;
}

TEST_P(EveryStyle, ReachesWidgetsMadeBeforeAndAfterIt) {
    ASSERT_TRUE(VisualStyles::Apply(Style() == u"Glossy"_qs ? u"Tablet Light"_qs : u"Glossy"_qs));
    QLineEdit before;
    before.ensurePolished();
    const QColor previousBase = before.palette().color(QPalette::Base);

    ASSERT_TRUE(VisualStyles::Apply(Style()));
    QLineEdit after;
    after.ensurePolished();

    const QColor base = QApplication::palette().color(QPalette::Base);
    EXPECT_NE(base, previousBase);
    EXPECT_EQ(before.palette().color(QPalette::Base), base);
    EXPECT_EQ(after.palette().color(QPalette::Base), base);
    EXPECT_EQ(before.style(), QApplication::style());
    EXPECT_EQ(after.style(), QApplication::style());
}

TEST_F(VisualStylesTest, AnUnknownNameIsRefusedAndChangesNothing) {
    ASSERT_TRUE(VisualStyles::Apply(u"Windows10 Blue"_qs));
    const QStyle* style = QApplication::style();
    const QString sheet = qApp->styleSheet();
    const QColor window = QApplication::palette().color(QPalette::Window);

    for (const QString& name : {u""_qs, u"windows10 blue"_qs, u"Windows11"_qs}) {
        EXPECT_FALSE(VisualStyles::Apply(name)) << '"' << name.toStdString() << '"';
        EXPECT_EQ(VisualStyles::Active(), u"Windows10 Blue"_qs);
        EXPECT_EQ(QApplication::style(), style);
        EXPECT_EQ(qApp->styleSheet(), sheet);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), window);
    }
}

TEST_F(VisualStylesTest, TheSystemStyleIsQtsWindowsStyleWithItsOwnPaletteAndNoSheet) {
    ASSERT_TRUE(VisualStyles::Apply(u"Windows10 SlateGray"_qs));
    ASSERT_TRUE(VisualStyles::Apply(VisualStyles::SystemStyle));

    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    EXPECT_EQ(QApplication::style()->name(), u"windows"_qs);
    const std::unique_ptr<QStyle> reference(QStyleFactory::create(u"Windows"_qs));
    const QPalette standard = reference->standardPalette();
    const QPalette palette = QApplication::palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto colorRole = static_cast<QPalette::ColorRole>(role);
        if (colorRole == QPalette::NoRole || colorRole == QPalette::PlaceholderText)
            continue;
        // Also the roles that the standard palette leaves open: the platform theme fills none.
        EXPECT_EQ(palette.color(colorRole), standard.color(colorRole)) << "role " << role;
    }
    EXPECT_EQ(palette.color(QPalette::PlaceholderText),
              standard.color(QPalette::Disabled, QPalette::Text));
}

TEST_F(VisualStylesTest, CompiledInStylesHaveDistinctSheetsAndPalettes) {
    QSet<QString> sheets;
    QSet<QRgb> windows;
    for (const char* name : CompiledInStyles) {
        ASSERT_TRUE(VisualStyles::Apply(QString::fromLatin1(name)));
        EXPECT_FALSE(qApp->styleSheet().trimmed().isEmpty()) << name;
        sheets.insert(qApp->styleSheet());
        windows.insert(QApplication::palette().color(QPalette::Window).rgb());
    }
    EXPECT_EQ(static_cast<std::size_t>(sheets.size()), CompiledInStyles.size());
    EXPECT_EQ(static_cast<std::size_t>(windows.size()), CompiledInStyles.size());
}

TEST_P(EveryCompiledInStyle, GivesThePageControlTabsOf30Pixels) {
    ASSERT_TRUE(VisualStyles::Apply(Style()));
    QTabWidget pageControl;
    pageControl.setObjectName(u"PageControl"_qs);
    pageControl.addTab(new QWidget, u"Sessions    "_qs);
    pageControl.addTab(new QWidget, u"Office   "_qs);
    // The tab bar measures its tabs again when it is shown, as the main window's is.
    pageControl.show();

    EXPECT_EQ(pageControl.tabBar()->tabRect(0).height(), 30);
    EXPECT_EQ(pageControl.tabBar()->tabRect(1).height(), 30);
}

// The custom title bar and the side menu's title look the same whatever style is active.
TEST_P(EveryCompiledInStyle, KeepsTheFixedColours) {
    QWidget window;
    QWidget titleBar(&window);
    titleBar.setObjectName(u"TitleBarPanel1"_qs);
    QLabel caption(u"Corvisto  Manager"_qs, &titleBar);
    QToolButton menuButton(&titleBar);
    QWidget sideMenuHeader(&window);
    sideMenuHeader.setObjectName(u"pnlToolbar"_qs);
    QLabel sideMenuTitle(u"Corvisto"_qs, &sideMenuHeader);
    sideMenuTitle.setObjectName(u"lblTitle"_qs);

    ASSERT_TRUE(VisualStyles::Apply(Style()));
    for (QWidget* widget : window.findChildren<QWidget*>())
        widget->ensurePolished();

    const QColor white(0xFFFFFF);
    EXPECT_EQ(titleBar.palette().color(titleBar.backgroundRole()), white);
    EXPECT_EQ(caption.palette().color(QPalette::Active, QPalette::WindowText), QColor(0x010101));
    EXPECT_EQ(caption.palette().color(QPalette::Inactive, QPalette::WindowText), QColor(0x999999));
    EXPECT_EQ(menuButton.palette().color(menuButton.backgroundRole()), white);
    EXPECT_EQ(menuButton.palette().color(QPalette::Active, QPalette::ButtonText), QColor(0x010101));
    EXPECT_EQ(sideMenuTitle.palette().color(QPalette::Active, QPalette::WindowText), white);
}

INSTANTIATE_TEST_SUITE_P(VisualStyles, EveryStyle, ::testing::ValuesIn(AllStyles), StyleName);

INSTANTIATE_TEST_SUITE_P(VisualStyles, EveryCompiledInStyle, ::testing::ValuesIn(CompiledInStyles),
                         StyleName);

} // namespace
