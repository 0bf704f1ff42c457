#include "VisualStyles.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace {

// What a compiled-in style's palette is built from. The palette alone decides the colours of
// whatever the style sheet leaves alone, dialogs of Qt's own (QMessageBox, the combo box lists)
// among them, so every text role gets a colour that reads on its background.
struct PaletteColours {
    QRgb window;
    QRgb windowText;
    QRgb base;
    QRgb alternateBase;
    QRgb text;
    QRgb placeholderText;
    QRgb button;
    QRgb buttonText;
    QRgb highlight;
    QRgb highlightedText;
    QRgb toolTipBase;
    QRgb toolTipText;
    QRgb link;
    QRgb disabledText;
};

struct Look {
    const char* name;
    const char* baseStyle;
    // None for the system style, which keeps its base style's own palette and has no style sheet.
    std::optional<PaletteColours> colours;
};

const std::array Looks{
    Look{"Windows", "Windows", std::nullopt},
    Look{"Aqua Light Slate", "Fusion",
         PaletteColours{.window = 0xE3E9EF,
                        .windowText = 0x1F2A36,
                        .base = 0xFFFFFF,
                        .alternateBase = 0xEEF3F7,
                        .text = 0x1F2A36,
                        .placeholderText = 0x5D6B79,
                        .button = 0xD3DCE5,
                        .buttonText = 0x1F2A36,
                        .highlight = 0x0B7480,
                        .highlightedText = 0xFFFFFF,
                        .toolTipBase = 0x2C3A49,
                        .toolTipText = 0xE6FAFC,
                        .link = 0x0B6670,
                        .disabledText = 0x8493A2}},
    Look{"Glossy", "Fusion",
         PaletteColours{.window = 0x24262C,
                        .windowText = 0xECEEF2,
                        .base = 0x16181C,
                        .alternateBase = 0x1E2025,
                        .text = 0xECEEF2,
                        .placeholderText = 0x9299A4,
                        .button = 0x3A3E47,
                        .buttonText = 0xF2F3F5,
                        .highlight = 0x2563EB,
                        .highlightedText = 0xFFFFFF,
                        .toolTipBase = 0x0E0F12,
                        .toolTipText = 0xF2F3F5,
                        .link = 0x8AB4FF,
                        .disabledText = 0x6C717B}},
    Look{"Tablet Light", "Fusion",
         PaletteColours{.window = 0xF6F8F9,
                        .windowText = 0x1E2428,
                        .base = 0xFFFFFF,
                        .alternateBase = 0xF1F5F6,
                        .text = 0x1E2428,
                        .placeholderText = 0x66727B,
                        .button = 0xE6ECEF,
                        .buttonText = 0x1E2428,
                        .highlight = 0x00796B,
                        .highlightedText = 0xFFFFFF,
                        .toolTipBase = 0x37474F,
                        .toolTipText = 0xFFFFFF,
                        .link = 0x00695C,
                        .disabledText = 0x9AA5AD}},
    Look{"Windows10", "Fusion",
         PaletteColours{.window = 0xF2F2F2,
                        .windowText = 0x000000,
                        .base = 0xFFFFFF,
                        .alternateBase = 0xF7F7F7,
                        .text = 0x000000,
                        .placeholderText = 0x6D6D6D,
                        .button = 0xE1E1E1,
                        .buttonText = 0x000000,
                        .highlight = 0x0063B1,
                        .highlightedText = 0xFFFFFF,
                        .toolTipBase = 0xFFFFFF,
                        .toolTipText = 0x575757,
                        .link = 0x0063B1,
                        .disabledText = 0xA0A0A0}},
    Look{"Windows10 Blue", "Fusion",
         PaletteColours{.window = 0x0B2545,
                        .windowText = 0xE8F1FB,
                        .base = 0x06182F,
                        .alternateBase = 0x0A213F,
                        .text = 0xF0F6FF,
                        .placeholderText = 0x8CA6C6,
                        .button = 0x1B4A82,
                        .buttonText = 0xFFFFFF,
                        .highlight = 0x5AB0FF,
                        .highlightedText = 0x04152B,
                        .toolTipBase = 0xE8F1FB,
                        .toolTipText = 0x0B2545,
                        .link = 0x8CC8FF,
                        .disabledText = 0x5E7A9C}},
    Look{"Windows10 SlateGray", "Fusion",
         PaletteColours{.window = 0x36414C,
                        .windowText = 0xEEF1F4,
                        .base = 0x27303A,
                        .alternateBase = 0x2E3843,
                        .text = 0xEEF1F4,
                        .placeholderText = 0xA2ADB8,
                        .button = 0x4A5663,
                        .buttonText = 0xF3F5F7,
                        .highlight = 0x9DBBDB,
                        .highlightedText = 0x18212A,
                        .toolTipBase = 0x1E252C,
                        .toolTipText = 0xEEF1F4,
                        .link = 0xB7D0EA,
                        .disabledText = 0x7D8894}},
};

QString ActiveName;

const Look* Find(const QString& name) {
    const auto found = std::find_if(Looks.begin(), Looks.end(), [&name](const Look& look) {
        return name == QLatin1String(look.name);
    });
    return found == Looks.end() ? nullptr : &*found;
}

// QApplication fills every role that a palette leaves open from the platform theme, which would
// mix another look into a style (the theme's light blue highlight under white text, for one).
QPalette Pinned(QPalette palette) {
    for (int group = 0; group < QPalette::NColorGroups; ++group)
        for (int role = 0; role < QPalette::NColorRoles; ++role)
            if (role != QPalette::NoRole) {
                const auto colorGroup = static_cast<QPalette::ColorGroup>(group);
                const auto colorRole = static_cast<QPalette::ColorRole>(role);
                palette.setBrush(colorGroup, colorRole, palette.brush(colorGroup, colorRole));
            }
    return palette;
}

QPalette SystemPalette(const QStyle& style) {
    QPalette palette = Pinned(style.standardPalette());
    // The standard palette's own placeholder colour is its text colour; Windows shows cue banners
    // in its grey text, the colour of disabled text.
    palette.setColor(QPalette::PlaceholderText, palette.color(QPalette::Disabled, QPalette::Text));
    return palette;
}

QPalette MakePalette(const PaletteColours& colours) {
    // Derives the bevel shades (light, midlight, mid, dark, shadow) from the button colour.
    QPalette palette{QColor(colours.button), QColor(colours.window)};
    const std::pair<QPalette::ColorRole, QRgb> roles[] = {
        {QPalette::Window, colours.window},
        {QPalette::WindowText, colours.windowText},
        {QPalette::Base, colours.base},
        {QPalette::AlternateBase, colours.alternateBase},
        {QPalette::Text, colours.text},
        {QPalette::PlaceholderText, colours.placeholderText},
        {QPalette::Button, colours.button},
        {QPalette::ButtonText, colours.buttonText},
        {QPalette::BrightText, colours.highlightedText},
        {QPalette::Highlight, colours.highlight},
        {QPalette::HighlightedText, colours.highlightedText},
        {QPalette::ToolTipBase, colours.toolTipBase},
        {QPalette::ToolTipText, colours.toolTipText},
        {QPalette::Link, colours.link},
        {QPalette::LinkVisited, colours.link},
    };
    for (const auto& [role, rgb] : roles)
        palette.setColor(role, QColor(rgb));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                            QPalette::PlaceholderText, QPalette::HighlightedText})
        palette.setColor(QPalette::Disabled, role, QColor(colours.disabledText));
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(colours.button));
    return Pinned(palette);
}

QString ReadResource(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly | QIODevice::Text);
    return QString::fromUtf8(file.readAll());
}

// A style's own sheet followed by the rules that every compiled-in style shares, last so that they
// win over a style's rule of the same weight.
QString StyleSheetOf(const Look& look) {
    return ReadResource(QStringLiteral(":/styles/%1.qss").arg(QLatin1String(look.name))) +
           ReadResource(QStringLiteral(":/styles/Common.qss"));
}

} // namespace

const QString VisualStyles::SystemStyle = QStringLiteral("Windows");

QStringList VisualStyles::Names() {
    QStringList names;
    for (const Look& look : Looks)
        names.append(QLatin1String(look.name));
    return names;
}

bool VisualStyles::Exists(const QString& name) {
    return Find(name) != nullptr;
}

bool VisualStyles::Apply(const QString& name) {
    const Look* look = Find(name);
    if (look == nullptr)
        return false;
    // Both base styles are built into Qt Widgets, so the factory always has them.
    QStyle* style = QStyleFactory::create(QLatin1String(look->baseStyle));
    QApplication::setStyle(style);
    QApplication::setPalette(look->colours ? MakePalette(*look->colours) : SystemPalette(*style));
    qApp->setStyleSheet(look->colours ? StyleSheetOf(*look) : QString());
    ActiveName = name;
    return true;
}

QString VisualStyles::Active() {
    return ActiveName;
}
