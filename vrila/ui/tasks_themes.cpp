/*
 * Maps each style name to a Qt look: "Windows" restores the style and palette captured from the
 * platform on first use, and every other name pairs a Fusion-based proxy style with a palette
 * built from one row of the colour table. ShownPalette picks the palette, and SwitchTheme applies
 * it to the whole application and records the name that CurrentThemeName reports. The contrast
 * helpers follow the WCAG 2 formulas, and ReadableOn searches lightness until a colour reaches a
 * wanted ratio against a background.
 */
#include "tasks_themes.h"

#include "tasks_settings.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleOption>
#include <QStyle>
#include <QStyleFactory>
#include <array>
#include <cmath>

namespace {
// One row per named style: the name shown in ThemeNames, then the raw RGB values MakePalette
// spreads over the palette roles.
struct ThemeColors
{
    const char *name;
    QRgb window, windowText, base, alternate, text, button, buttonText, highlight, highlightedText, link;
};

// Each style is a palette of our own on the Fusion style: light ones with dark text and dark
// ones with light text, each with its own accent.
constexpr std::array<ThemeColors, 19> themes{{
    {"Amakrits", 0x3a2e28, 0xf2e6da, 0x2b221e, 0x33291f, 0xf5ebe0, 0x4a3a30, 0xf2e6da, 0xd9822b, 0x1a1a1a, 0xf0a860},
    {"Amethyst Kamri", 0xe9e2f0, 0x2a1f36, 0xfbf9fd, 0xf2edf7, 0x231a2e, 0xd9cde6, 0x2a1f36, 0x8a5cb8, 0xffffff, 0x6b3fa0},
    {"Aqua Graphite", 0x35393d, 0xe6eaee, 0x2a2d30, 0x303437, 0xeef1f4, 0x44494e, 0xe6eaee, 0x2fa8c4, 0x0f1214, 0x5cc8e0},
    {"Aqua Light Slate", 0xdfe5ea, 0x1f2a33, 0xf8fafb, 0xeef2f5, 0x1a242c, 0xcdd6de, 0x1f2a33, 0x2b9bbd, 0xffffff, 0x1b7a98},
    {"Auric", 0x2d2a24, 0xf3e9c9, 0x23211c, 0x2a2721, 0xf7efd4, 0x3d3830, 0xf3e9c9, 0xc9a227, 0x1a1606, 0xe3c25a},
    {"Carbon", 0x262626, 0xe8e8e8, 0x1c1c1c, 0x222222, 0xededed, 0x333333, 0xe8e8e8, 0x5a8fd0, 0xffffff, 0x7fb0f0},
    {"Charcoal Dark Slate", 0x2f3436, 0xdfe6e3, 0x252a2b, 0x2b3031, 0xe5ece9, 0x3c4346, 0xdfe6e3, 0x5f8f84, 0xffffff, 0x8cc0b2},
    {"Cobalt XEMedia", 0x1f2a44, 0xe3e9f7, 0x172035, 0x1b253c, 0xe9eefa, 0x2a3858, 0xe3e9f7, 0x3d6fd6, 0xffffff, 0x7fa6f5},
    {"Cyan Dusk", 0x23383d, 0xdff2f4, 0x1b2c30, 0x203337, 0xe6f6f8, 0x2e4a50, 0xdff2f4, 0x1fa6b8, 0x071416, 0x57d0e0},
    {"Cyan Night", 0x16202b, 0xd8eef5, 0x101820, 0x141d26, 0xe0f3f8, 0x213040, 0xd8eef5, 0x14b8d6, 0x041014, 0x4fd6ef},
    {"Emerald Light Slate", 0xdfe6e2, 0x1c2a22, 0xf8fbf9, 0xedf3ef, 0x17241d, 0xcbd8d0, 0x1c2a22, 0x2e9b5f, 0xffffff, 0x1d7a48},
    {"Golden Graphite", 0x38383a, 0xeeeae0, 0x2c2c2e, 0x323234, 0xf2efe6, 0x47474a, 0xeeeae0, 0xd4a935, 0x17140a, 0xe8c25e},
    {"Iceberg Classico", 0xe4edf4, 0x1b2833, 0xfbfdff, 0xf0f5fa, 0x16222c, 0xd0dde8, 0x1b2833, 0x4b8fc7, 0xffffff, 0x2e6fa6},
    {"Lavender Classico", 0xebe7f3, 0x28223a, 0xfcfbfe, 0xf3f0f9, 0x221c33, 0xdad3e8, 0x28223a, 0x7c6bc4, 0xffffff, 0x5a48a6},
    {"Ruby Graphite", 0x36333a, 0xefe6e8, 0x2a282d, 0x302e33, 0xf4ecee, 0x46424a, 0xefe6e8, 0xc0344d, 0xffffff, 0xe86a80},
    {"Sapphire Kamri", 0xe2e8f3, 0x1a2540, 0xfafcff, 0xeef2f9, 0x151f36, 0xcdd7ea, 0x1a2540, 0x2f5fbf, 0xffffff, 0x1f4a9e},
    {"Slate Classico", 0xe3e5e8, 0x23272c, 0xfcfcfd, 0xf1f2f4, 0x1d2126, 0xd2d6db, 0x23272c, 0x5b6f87, 0xffffff, 0x3e5670},
    {"Smokey Quartz Kamri", 0xe8e2dc, 0x2e2620, 0xfcfaf8, 0xf3efeb, 0x28211b, 0xd8cec5, 0x2e2620, 0x8c6d55, 0xffffff, 0x6b4e38},
    {"Turquoise Gray", 0xe4e8e8, 0x1f2a2a, 0xffffff, 0xf1f4f4, 0x1a2424, 0xd3dada, 0x1f2a2a, 0x1aa39a, 0xffffff, 0x12807a},
}};

// The one name that is not in the table; ThemeNames lists it first and SwitchTheme treats it as a
// return to the platform's look.
const QString windowsName = QStringLiteral("Windows");

// Fusion outlines check boxes and radio buttons with a darker window colour, which vanishes on
// the dark styles; there the outline is taken from a lighter colour.
class TtasksStyle : public QProxyStyle
{
public:
    // Wraps the Fusion style made by the factory; QProxyStyle takes ownership of the base style it
    // is given.
    TtasksStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        // Item-view check boxes come here too: Fusion draws them as PE_IndicatorCheckBox.
        const bool indicator = element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton;
        // Uses the same lightness threshold of 128 that MakePalette uses for "dark", so only the
        // dark table rows get the changed outline.
        if (indicator && option && option->palette.color(QPalette::Window).lightness() < 128) {
            QStyleOptionButton copy;
            // Copies the base QStyleOption fields first, so the copy is filled even when the
            // option is not a button option; a real button option then overwrites it whole.
            static_cast<QStyleOption &>(copy) = *option;
            if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option))
                copy = *button;
            // Fusion outlines these indicators from a darker Window colour, so swapping in a
            // slightly darkened WindowText makes the outline light on a dark window.
            copy.palette.setColor(QPalette::Window, option->palette.color(QPalette::WindowText).darker(115));
            QProxyStyle::drawPrimitive(element, &copy, painter, widget);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

// Holds the name set by the last successful SwitchTheme; until then it reads "Windows".
QString &currentName()
{
    static QString name = windowsName;
    return name;
}

// The style and palette the platform gave us, so "Windows" can go back to them.
struct NativeLook
{
    QString style;
    QPalette palette;
};
// Captures the look once, on the first call; SwitchTheme calls it before changing anything, so the
// record shows the platform's style and palette rather than one of ours.
NativeLook &native()
{
    static NativeLook look = [] {
        NativeLook l;
        if (QApplication::style())
            l.style = QApplication::style()->name();
        l.palette = QApplication::palette();
        return l;
    }();
    return look;
}

// Roles the table does not hold are derived from it; for example Light, Midlight, Mid and Dark are
// shades of the button colour, from 150% lighter down to 160% darker.
QPalette MakePalette(const ThemeColors &c)
{
    QPalette p;
    const QColor window(c.window), text(c.text), base(c.base), button(c.button);
    // QColor lightness runs from 0 to 255, so a window below half lightness gets tooltip,
    // placeholder and disabled colours meant for light text.
    const bool dark = window.lightness() < 128;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, QColor(c.windowText));
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(c.alternate));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, QColor(c.buttonText));
    p.setColor(QPalette::Highlight, QColor(c.highlight));
    p.setColor(QPalette::HighlightedText, QColor(c.highlightedText));
    p.setColor(QPalette::Link, QColor(c.link));
    p.setColor(QPalette::ToolTipBase, dark ? button.lighter(120) : QColor(0xfffff0));
    p.setColor(QPalette::ToolTipText, dark ? QColor(c.windowText) : QColor(0x1a1a1a));
    p.setColor(QPalette::PlaceholderText, dark ? QColor(0x9a9a9a) : QColor(0x707070));
    p.setColor(QPalette::Light, button.lighter(150));
    p.setColor(QPalette::Midlight, button.lighter(120));
    p.setColor(QPalette::Mid, button.darker(130));
    p.setColor(QPalette::Dark, button.darker(160));
    p.setColor(QPalette::Shadow, QColor(0x101010));
    p.setColor(QPalette::BrightText, QColor(0xff4040));
    // Only the Disabled group gets a grey for the three text roles and a duller highlight, so
    // disabled widgets differ from active ones on every style.
    const QColor disabled = dark ? QColor(0x7a7a7a) : QColor(0x9a9a9a);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(c.highlight).darker(dark ? 150 : 110));
    return p;
}
} // namespace

// The order is "Windows" first, then the table's order, and a settings list built from it follows
// the same order.
QStringList ThemeNames()
{
    QStringList names{windowsName};
    for (const auto &theme : themes)
        names << QString::fromLatin1(theme.name);
    return names;
}

// Builds the whole list on each call and matches case-sensitively, so a name differing only in
// letter case is not a theme.
bool IsThemeName(const QString &name)
{
    return ThemeNames().contains(name);
}

bool FollowsDesktop(const QString &name, bool chosen)
{
    return name == tasks::DefaultTheme && !chosen;
}

QPalette ShownPalette(const QString &name, bool chosen, const QPalette &desktop)
{
    // Both "Windows" and the default theme the user has not picked show the desktop palette
    // unchanged.
    if (name == windowsName || FollowsDesktop(name, chosen))
        return desktop;
    for (const auto &theme : themes)
        if (name == QLatin1String(theme.name))
            return MakePalette(theme);
    // Falls back to the desktop palette for a name that is in neither the table nor the special
    // cases.
    return desktop;
}

QPalette ThemePalette(const QString &name)
{
    return ShownPalette(name, true, native().palette);
}

// Checks the name before touching anything, so an unknown name changes neither the style, the
// palette nor currentName.
bool SwitchTheme(const QString &name, bool chosen)
{
    if (!IsThemeName(name))
        return false;
    native(); // remember the platform's look before the first switch
    if (name == windowsName) {
        // The platform style is re-created by its recorded name; when none was recorded, the style
        // in place stays and only the palette goes back.
        if (!native().style.isEmpty())
            QApplication::setStyle(QStyleFactory::create(native().style));
        QApplication::setPalette(native().palette);
    } else {
        // Creates our proxy style only when it is not already the application style, so switching
        // between two of our themes swaps just the palette; QApplication takes ownership of the
        // new style.
        if (!dynamic_cast<TtasksStyle *>(QApplication::style()))
            QApplication::setStyle(new TtasksStyle);
        QApplication::setPalette(ShownPalette(name, chosen, native().palette));
    }
    currentName() = name;
    return true;
}

QString CurrentThemeName()
{
    return currentName();
}

// Loads an SVG from the resource folder, for example "new_24" gives ":/icons/new_24.svg"; the name
// is not checked, so a missing file gives an icon with nothing in it.
QIcon Glyph(const QString &name)
{
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(name));
}

double RelativeLuminance(const QColor &color)
{
    // The sRGB transfer curve: each 0..1 channel is turned into linear light before the weighted
    // sum.
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double ContrastRatio(const QColor &a, const QColor &b)
{
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    // Adds 0.05 to each luminance so black never divides by zero; white on black gives (1 + 0.05)
    // / (0 + 0.05) = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor &color, const QColor &background, double minRatio)
{
    // An invalid colour or background is passed through untouched, as is a colour that already
    // meets the ratio.
    if (!color.isValid() || !background.isValid() || ContrastRatio(color, background) >= minRatio)
        return color;
    float hue = 0, saturation = 0, lightness = 0, alpha = 1;
    // Works in HSL so that hue, saturation and alpha stay fixed while only lightness moves.
    color.toHsl().getHslF(&hue, &saturation, &lightness, &alpha);
    // As painted: 8 bits a channel, so the ratio is checked on what the screen gets.
    auto at = [&](double l) { return QColor(QColor::fromHslF(hue, saturation, float(l), alpha).rgba()); };
    auto reaches = [&](double l) { return ContrastRatio(at(l), background) >= minRatio; };
    // Luminance grows with lightness at a fixed hue and saturation: halve the way to the end
    // that stands out until the step is below what 8 bits show.
    struct Way
    {
        double lightness;
        bool reached;
    };
    // Returns the lightness nearest the original that reaches the ratio towards the given end, or
    // that end marked not reached when even full white or black falls short.
    auto search = [&](double end) -> Way {
        if (!reaches(end))
            return {end, false};
        double near = lightness, far = end;
        // The search keeps near on the failing side and far on the reaching side; 24 halvings
        // shrink a gap of at most 1 to about 6e-8, far below one 8-bit step of 1/255.
        for (int i = 0; i < 24; ++i) {
            const double mid = (near + far) / 2;
            (reaches(mid) ? far : near) = mid;
        }
        return {far, true};
    };
    // Both directions are tried, because against a mid-grey background either a lighter or a
    // darker colour can reach the ratio.
    const Way lighter = search(1.0), darker = search(0.0);
    // Picks the smaller change, with ties going lighter; for example, from lightness 0.5 with
    // lighter reaching at 0.7 and darker at 0.2, the changes are 0.2 and 0.3, so 0.7 wins.
    if (lighter.reached && darker.reached)
        return at(lighter.lightness - lightness <= lightness - darker.lightness ? lighter.lightness : darker.lightness);
    if (lighter.reached || darker.reached)
        return at(lighter.reached ? lighter.lightness : darker.lightness);
    // Lightness 1 is white and lightness 0 is black for any hue, so this returns whichever of the
    // two contrasts more, with white winning a tie.
    return ContrastRatio(at(1.0), background) >= ContrastRatio(at(0.0), background) ? at(1.0) : at(0.0);
}
