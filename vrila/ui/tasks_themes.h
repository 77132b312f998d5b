#pragma once

#include <QIcon>
#include <QPalette>
#include <QString>
#include <QStringList>

// "Windows" (the platform's own look) first, then the program's own named styles.
QStringList ThemeNames();
bool IsThemeName(const QString &name);
// The palette of a named style as the user picked it; "Windows" gives the platform's palette.
QPalette ThemePalette(const QString &name);
// The default theme, while the user has not picked a theme (chosen: the appearance's
// theme_chosen setting), takes the desktop's palette, dark or light; every other theme, and the
// default once picked, keeps its own colours.
bool FollowsDesktop(const QString &name, bool chosen);
// The palette the window shows for the theme setting on a desktop with the given palette.
QPalette ShownPalette(const QString &name, bool chosen, const QPalette &desktop);
// Switches the whole application (the program's style, with the palette ShownPalette gives);
// false (and nothing changes) for a name it does not have.
bool SwitchTheme(const QString &name, bool chosen);
QString CurrentThemeName();

// WCAG 2 relative luminance (0 black .. 1 white) and the contrast ratio of two colours (1 .. 21).
double RelativeLuminance(const QColor &color);
double ContrastRatio(const QColor &a, const QColor &b);
// color lightened or darkened just enough to stand minRatio against background, its hue and
// saturation kept; unchanged when it already does. Where neither way reaches minRatio, the
// lightness of the two that stands out most.
QColor ReadableOn(const QColor &color, const QColor &background, double minRatio = 3.0);

// One of the program's 24 by 24 glyphs, by its name.
QIcon Glyph(const QString &name);
