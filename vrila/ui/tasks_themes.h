#pragma once

#include <QIcon>
#include <QPalette>
#include <QString>
#include <QStringList>

// "Windows" (the platform's own look) first, then the program's own named styles.
QStringList ThemeNames();
bool IsThemeName(const QString &name);
// The palette of a named style; "Windows" gives the platform's palette.
QPalette ThemePalette(const QString &name);
// Switches the whole application; false (and nothing changes) for a name it does not have.
bool SwitchTheme(const QString &name);
QString CurrentThemeName();

// One of the program's 24 by 24 glyphs, by its name.
QIcon Glyph(const QString &name);
