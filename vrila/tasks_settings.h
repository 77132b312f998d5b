#pragma once

#include "qor_settings.h"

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

extern const QString DefaultSettingsFile; // "%APPDATA%\VRILA\config.ini"
extern const QString DefaultDbFile;       // "%APPDATA%\VRILA\tasks.db"
extern const QString DefaultTheme;
} // namespace tasks

// One row per program setting: its key, where its value lives, its built-in default and the range
// in which it can be used (the file may hold anything; users of a value clamp it to this range).
struct TtasksSettingDef
{
    QString Key;
    std::variant<QString *, int *, bool *> Field;
    std::variant<QString, int, bool> Default;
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
