#pragma once

#include "qor_settings.h"

#include <QDateTime>
#include <QString>
#include <climits>
#include <variant>
#include <vector>

// The program's settings: process-wide values, read at the moment they are needed.
namespace tasks {
extern QString db_file;
extern int night_hours_from;
extern int night_hours_to;
extern QString theme;
extern int default_duedatetime;
extern int time_granularity;
extern bool close_minimizes;
// The reminders' own section of the file.
extern bool remind_catch_up; // announce what fell due unwatched (sleep, a frozen or closed program)
extern bool remind_sound;    // the reminder's sound
extern QString remind_default_before; // new tasks' reminder offsets ("0,15"; "0": at the due time only)
// The appearance's own section: whether the user picked the theme in the settings window. Until
// then the default theme takes the desktop's colours; a picked one keeps its own.
extern bool theme_chosen;

extern const QString DefaultSettingsFile; // "%APPDATA%\VRILA\config.ini"
extern const QString DefaultTheme;
} // namespace tasks

// The main window's place, kept in the settings file once the window has closed.
struct TtasksWindowPlace
{
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int EditTaskHeight = 0; // the editor's height
};

// One row per key of the settings file: its key, where its value lives, its built-in default and
// the range in which it can be used (the file may hold anything; users of a value clamp it to this
// range). A program setting lives in its variable, is loaded and saved with the others and starts
// with its default; a key of the window's place lives in TtasksWindowPlace, has no default of its
// own (the window picks one on its screen) and is written only by the window.
struct TtasksSettingDef
{
    QString Key;
    std::variant<QString *, int *, bool *, int TtasksWindowPlace::*> Field;
    std::variant<std::monostate, QString, int, bool> Default;
    int Low = INT_MIN;
    int High = INT_MAX;
};
const std::vector<TtasksSettingDef> &SettingDefs();
// An integer setting as it may be used, within its row's range.
int UsableValue(const int &field);

class TtasksSettings : public TqorSettings
{
public:
    explicit TtasksSettings(const QString &fileName);
    void Load() override;
    void Save() override;
};

// The single settings object; created (and the file loaded) at the first successful call.
// A failed creation leaves none behind, so the next call tries again.
TtasksSettings &getSettings(const QString &fileName = QString());
// The data folder, where the settings file is: log and default database live there too.
QString SettingsFolder();
// Drops the settings object and restores the built-in values (tests, and program end).
void freeSettings(bool restoreDefaults = false);

// The section of the reminders' keys; each is written only once it differs from its default.
extern const QString ReminderSection;
// The section of the appearance's keys, written only once they differ from their defaults.
extern const QString AppearanceSection;
// Up to when the last run announced reminders (null: never stored, or not a time).
QDateTime ReadRemindersWatched();
void StoreRemindersWatched(const QDateTime &watched);

// The window's stored place as the file holds it now; a key not stored yet, or not a number, keeps
// the value of `own`, the place the window picks itself.
TtasksWindowPlace ReadWindowPlace(const TtasksWindowPlace &own);
// Writes the place's keys in one rewrite of the file, at once.
void StoreWindowPlace(const TtasksWindowPlace &place);
