// Readable tag colours on every theme and desktop palette, which palette the default theme shows,
// and what "Check Now!" says in a packaged build.
#include "test_support_ui.h"

#include "qor_update_check.h"
#include "tasks_list_model.h"
#include "tasks_tags_view.h"
#include "tasks_settings.h"
#include "tasks_themes.h"
#include "tasks_update_check.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {
// How far apart two colours' hues lie on the colour wheel (0 .. 0.5).
double HueDistance(const QColor &a, const QColor &b)
{
    const double d = std::abs(a.toHsl().hslHueF() - b.toHsl().hslHueF());
    return std::min(d, 1.0 - d);
}

// Desktops' palettes as KDE's Breeze gives them, light and dark.
QPalette Desktop(QRgb window, QRgb windowText, QRgb base, QRgb alternate, QRgb text, QRgb button, QRgb highlight)
{
    QPalette p{QColor(button), QColor(window)};
    p.setColor(QPalette::WindowText, QColor(windowText));
    p.setColor(QPalette::Base, QColor(base));
    p.setColor(QPalette::AlternateBase, QColor(alternate));
    p.setColor(QPalette::Text, QColor(text));
    p.setColor(QPalette::ButtonText, QColor(windowText));
    p.setColor(QPalette::Highlight, QColor(highlight));
    return p;
}
QPalette BreezeLight()
{
    return Desktop(0xeff0f1, 0x232629, 0xfcfcfc, 0xeff0f1, 0x232629, 0xfcfcfc, 0x3daee9);
}
QPalette BreezeDark()
{
    return Desktop(0x232629, 0xeff0f1, 0x1b1e20, 0x232629, 0xeff0f1, 0x31363b, 0x3daee9);
}
} // namespace

TEST(ReadableOn, ColoursBelowThreeToOneMoveJustEnoughKeepingTheirHue)
{
    struct Case
    {
        const char *name;
        QColor color, background;
        bool changes;
    } cases[] = {
        {"blue on black", QColor(0, 0, 255), Qt::black, true},
        {"yellow on white", QColor(255, 255, 0), Qt::white, true},
        {"navy on a dark theme's base", QColor(0, 0, 128), QColor(0x1c1c1c), true},
        {"pale green on white", QColor(0xc0dcc0), Qt::white, true},
        {"black on white stays", Qt::black, Qt::white, false},
        {"red on white stays (4:1)", QColor(255, 0, 0), Qt::white, false},
        {"yellow on black stays", QColor(255, 255, 0), Qt::black, false},
        {"invalid stays invalid", QColor(), Qt::white, false},
    };
    for (const Case &c : cases) {
        const QColor drawn = ReadableOn(c.color, c.background);
        if (!c.changes) {
            EXPECT_EQ(drawn, c.color) << c.name;
            continue;
        }
        EXPECT_NE(drawn, c.color) << c.name;
        EXPECT_GE(ContrastRatio(drawn, c.background), 3.0) << c.name;
        EXPECT_LT(ContrastRatio(drawn, c.background), 3.1) << c.name << ": more change than needed";
        EXPECT_LT(HueDistance(drawn, c.color), 0.01) << c.name;
    }
    // Known figures of the WCAG formula.
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(QColor(255, 0, 0), Qt::white), 4.0, 0.01);
}

TEST(ReadableOn, AnyColourOnAnyBackgroundReachesThreeToOneWithTheLeastChange)
{
    QRandomGenerator random(23);
    for (int i = 0; i < 2000; ++i) {
        const QColor color = QColor::fromRgb(random.bounded(0x1000000));
        const QColor background = QColor::fromRgb(random.bounded(0x1000000));
        const QColor drawn = ReadableOn(color, background);
        const double before = ContrastRatio(color, background);
        const QString what = color.name() + QStringLiteral(" on ") + background.name();
        if (before >= 3.0) {
            EXPECT_EQ(drawn, color) << what.toStdString();
            continue;
        }
        // Black or white reach 3:1 on every background up to about mid grey; there only the
        // better of the two can be had.
        const double best = std::max(ContrastRatio(Qt::white, background), ContrastRatio(Qt::black, background));
        if (best < 3.0) {
            EXPECT_GE(ContrastRatio(drawn, background), best - 0.05) << what.toStdString();
            continue;
        }
        EXPECT_GE(ContrastRatio(drawn, background), 3.0) << what.toStdString();
        // One step less of lightness change (as 8 bits show it) falls short.
        const float l0 = color.toHsl().lightnessF(), l1 = drawn.toHsl().lightnessF();
        const float back = l1 + (l0 > l1 ? 2.0f : -2.0f) / 255.0f;
        const QColor less = QColor::fromHslF(color.toHsl().hslHueF(), color.toHsl().hslSaturationF(), back);
        if ((l0 - back) * (l1 - back) < 0) { // still between the original and the result
            EXPECT_LT(ContrastRatio(less, background), 3.0) << what.toStdString();
        }
        if (color.toHsl().hslSaturationF() > 0.2f && l1 > 0.05f && l1 < 0.95f) {
            EXPECT_LT(HueDistance(drawn, color), 0.02) << what.toStdString();
        }
    }
}

TEST(TagBandsOn, DarkThemeBandsStayDistinctAndTheirTextReadable)
{
    const QRect cell(0, 0, 200, 24);
    const QList<QColor> tags{QColor(0, 0, 255), QColor(255, 255, 0), QColor(255, 0, 0), QColor(0, 128, 0),
                             Qt::white, Qt::black};
    const std::pair<const char *, QPalette> darks[] = {
        {"Carbon", ThemePalette(QStringLiteral("Carbon"))},
        {"Cyan Night", ThemePalette(QStringLiteral("Cyan Night"))},
        {"Cobalt XEMedia", ThemePalette(QStringLiteral("Cobalt XEMedia"))},
        {"Amakrits", ThemePalette(QStringLiteral("Amakrits"))},
        {"a dark desktop", BreezeDark()},
    };
    for (const auto &[theme, palette] : darks) {
        const QColor base = palette.color(QPalette::Base), text = palette.color(QPalette::Text);
        QList<QRgb> fills;
        for (const QColor &tag : tags) {
            const auto bands = TagBandsOn({tag}, cell, true, palette);
            ASSERT_EQ(bands.size(), 1u);
            const std::string what = std::string(theme) + " " + tag.name().toStdString();
            EXPECT_GE(ContrastRatio(text, bands[0].Fill), 4.5) << what;
            EXPECT_GE(ContrastRatio(QColor(128, 128, 128), bands[0].Fill), 3.0) << what << ": unplanned grey";
            EXPECT_GE(ContrastRatio(QColor(255, 0, 0), bands[0].Fill), 3.0) << what << ": overdue red";
            EXPECT_GE(ContrastRatio(bands[0].Edge, base), 3.0) << what;
            EXPECT_FALSE(fills.contains(bands[0].Fill.rgb())) << what << ": same band as another tag";
            fills << bands[0].Fill.rgb();
        }
    }
    // On a neutral base the coloured tags' bands show their own hue, not one grey.
    const QPalette carbon = ThemePalette(QStringLiteral("Carbon"));
    for (int i = 0; i < 4; ++i) {
        const QColor fill = TagBandsOn({tags[i]}, cell, false, carbon)[0].Fill;
        EXPECT_LT(HueDistance(fill, tags[i]), 0.03) << tags[i].name().toStdString();
        EXPECT_GT(fill.toHsl().hslSaturationF(), 0.3f) << tags[i].name().toStdString();
    }
    // A light theme or desktop keeps the described pale band; only an edge too faint is darkened.
    for (const QPalette &light : {ThemePalette(QStringLiteral("Turquoise Gray")), BreezeLight()}) {
        const std::string what = light.color(QPalette::Base).name().toStdString();
        for (const QColor &tag : tags) {
            const auto plain = TagBands({tag}, cell, true);
            const auto drawn = TagBandsOn({tag}, cell, true, light);
            EXPECT_EQ(drawn[0].Fill, plain[0].Fill) << what << " " << tag.name().toStdString();
            EXPECT_GE(ContrastRatio(drawn[0].Edge, light.color(QPalette::Base)), 3.0) << what << " " << tag.name().toStdString();
            EXPECT_GE(ContrastRatio(light.color(QPalette::Text), drawn[0].Fill), 4.5) << what << " " << tag.name().toStdString();
        }
    }
}

// Which palette the window shows: the default theme takes the desktop's, light or dark, until the
// user has picked a theme; a picked default and every other theme keep their own colours.
TEST(ShownPalette, TheDefaultFollowsTheDesktopUntilPickedAndTheOtherThemesKeepTheirColours)
{
    const QPalette light = BreezeLight(), dark = BreezeDark();
    enum Shows { Desktop, Own };
    struct Case
    {
        const char *theme;
        bool chosen;
        Shows shows;
        QRgb window, base; // its own colours
    } cases[] = {
        {"Turquoise Gray", false, Desktop, 0, 0},
        {"Turquoise Gray", true, Own, 0xe4e8e8, 0xffffff},
        {"Carbon", false, Own, 0x262626, 0x1c1c1c},
        {"Carbon", true, Own, 0x262626, 0x1c1c1c},
        {"Iceberg Classico", false, Own, 0xe4edf4, 0xfbfdff},
        {"Cyan Night", true, Own, 0x16202b, 0x101820},
        {"Windows", false, Desktop, 0, 0},
        {"Windows", true, Desktop, 0, 0},
    };
    EXPECT_EQ(tasks::DefaultTheme, QStringLiteral("Turquoise Gray"));
    for (const Case &c : cases) {
        const QString theme = QString::fromLatin1(c.theme);
        for (const bool darkDesktop : {false, true}) {
            const QPalette &desktop = darkDesktop ? dark : light;
            const std::string what = std::string(c.theme) + (c.chosen ? ", chosen, " : ", not chosen, ")
                                     + (darkDesktop ? "dark desktop" : "light desktop");
            const QPalette shown = ShownPalette(theme, c.chosen, desktop);
            EXPECT_EQ(FollowsDesktop(theme, c.chosen), c.shows == Desktop && theme != QStringLiteral("Windows")) << what;
            if (c.shows == Desktop) {
                EXPECT_EQ(shown, desktop) << what;
                continue;
            }
            EXPECT_EQ(shown.color(QPalette::Window), QColor(c.window)) << what;
            EXPECT_EQ(shown.color(QPalette::Base), QColor(c.base)) << what;
            EXPECT_EQ(shown.color(QPalette::Base), ThemePalette(theme).color(QPalette::Base)) << what;
        }
    }
}

using TagNameTest = UiTest;

// A tag's name is drawn in its colour: blue names on a dark theme's base and yellow ones on a
// light one are lightened or darkened to 3:1, and the stored colour stays as it was.
TEST_F(TagNameTest, TagNamesAreReadableOnEveryThemeWithTheStoredColourKept)
{
    AddTag(QStringLiteral("a blue"), 0xFF0000); // colour codes are BGR
    AddTag(QStringLiteral("b yellow"), 0x00FFFF);
    AddTag(QStringLiteral("c red"), 0x0000FF);
    // Every theme as picked, and the default's desktop palettes.
    QList<std::pair<QString, QPalette>> palettes{{QStringLiteral("light desktop"), BreezeLight()},
                                                 {QStringLiteral("dark desktop"), BreezeDark()}};
    for (const QString &theme : ThemeNames())
        palettes.append({theme, ThemePalette(theme)});
    for (const auto &[theme, palette] : palettes) {
        QTreeView tree;
        tree.setPalette(palette);
        ItasksTagsControlerRef tags = std::make_shared<TtasksTagsView>(&tree);
        LoadTags(*tags);
        ASSERT_EQ(tree.model()->rowCount(), 3);
        const QColor base = tree.palette().color(QPalette::Base);
        const QColor stored[] = {QColor(0, 0, 255), QColor(255, 255, 0), QColor(255, 0, 0)};
        for (int row = 0; row < 3; ++row) {
            const QColor drawn = tree.model()->index(row, 0).data(Qt::ForegroundRole).value<QColor>();
            const std::string what = theme.toStdString() + " " + stored[row].name().toStdString();
            EXPECT_GE(ContrastRatio(drawn, base), 3.0) << what;
            EXPECT_LT(HueDistance(drawn, stored[row]), 0.01) << what;
            if (ContrastRatio(stored[row], base) >= 3.0) {
                EXPECT_EQ(drawn, stored[row]) << what;
            }
        }
    }
    EXPECT_EQ(Value(QStringLiteral("select group_concat(color, ',') from (select color from tags order by title)")),
              QStringLiteral("16711680,65535,255"));
}

class PackagedUpdateTest : public UiTest
{
};

TEST_F(PackagedUpdateTest, CheckNowInAPackageSaysTheSystemUpdatesItAndAsksNoService)
{
    // An update host that answers nothing: a packaged build must not even try it.
    QTemporaryDir config;
    QFile ini(config.filePath(QStringLiteral("update.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[main]\nupdate_host=127.0.0.1:9\n");
    ini.close();
    TqorUpdateCheck check(QStringLiteral("vrila"), QStringLiteral("1.0.0.0"), config.path());
    ASSERT_FALSE(check.UpdateHost().isEmpty());
    FUser.Unattended = true;
    QWidget window;
    CheckForUpdatesNow(&window, &check, true);
    ASSERT_EQ(FUser.Shown.size(), 1);
    EXPECT_TRUE(FUser.Shown.first().contains(QStringLiteral("package manager"))) << FUser.Shown.first().toStdString();
    EXPECT_TRUE(window.isEnabled()); // nothing is waited for
}
