/*
 * Keeps the program settings as process-wide globals that one table of rows describes, and moves
 * them between those globals and the settings file through TqorSettings. Load reads each row's key
 * into its global, falling back to the global's current value, then saves so the file holds every
 * key. getSettings creates the single settings object on its first call, which loads at once.
 * freeSettings drops that object and can put the built-in values back.
 */
#include "tasks_settings.h"

#include "qor_utils.h"

#include <QFileInfo>
#include <algorithm>
#include <type_traits>
#include <memory>

namespace tasks {
const QString DefaultSettingsFile = QStringLiteral("%APPDATA%\\VRILA\\config.ini");
const QString DefaultDbFile = QStringLiteral("%APPDATA%\\VRILA\\tasks.db");
const QString DefaultTheme = QStringLiteral("Turquoise Gray");

// These start equal to each row's default, so a key missing from the file keeps the built-in
// value, because Load falls back to the current value.
QString db_file = DefaultDbFile;
int night_hours_from = 22;
int night_hours_to = 7;
QString theme = DefaultTheme;
int default_duedatetime = 0;
int time_granularity = 10;
bool close_minimizes = true;
} // namespace tasks

const std::vector<TtasksSettingDef> &SettingDefs()
{
    using namespace tasks;
    // In the order the file lists them.
    static const std::vector<TtasksSettingDef> defs = {
        {QStringLiteral("db_file"), &db_file, DefaultDbFile},
        {QStringLiteral("night_hours_from"), &night_hours_from, 22, 0, 23},
        {QStringLiteral("night_hours_to"), &night_hours_to, 7, 0, 23},
        {QStringLiteral("theme"), &theme, DefaultTheme},
        {QStringLiteral("default_duedatetime"), &default_duedatetime, 0},
        {QStringLiteral("time_granularity"), &time_granularity, 10, 1, 24 * 60},
        {QStringLiteral("close_minimizes"), &close_minimizes, true},
    };
    return defs;
}

// The row is found by address, so the argument must be the global itself, such as
// tasks::time_granularity, and not a copy; a copy matches no row and comes back unclamped.
// Example: time_granularity 0 gives 1 and 2000 gives 1440, while rows without a range clamp to
// INT_MIN..INT_MAX and change nothing.
int UsableValue(const int &field)
{
    for (const TtasksSettingDef &def : SettingDefs())
        if (const auto *target = std::get_if<int *>(&def.Field); target && *target == &field)
            return std::clamp(field, def.Low, def.High);
    return field;
}

namespace {
std::unique_ptr<TtasksSettings> settingsObject;
QString settingsPath;
} // namespace

TtasksSettings::TtasksSettings(const QString &fileName) : TqorSettings(fileName)
{
    Load();
}

void TtasksSettings::Load()
{
    TqorSettings::Load();
    const TqorReading file = Read();
    for (const TtasksSettingDef &def : SettingDefs()) {
        std::visit(
            [&](auto *field) {
                using T = std::remove_pointer_t<decltype(field)>;
                if constexpr (std::is_same_v<T, QString>)
                    *field = file.ReadString(def.Key, *field);
                else if constexpr (std::is_same_v<T, int>)
                    *field = file.ReadInteger(def.Key, *field);
                else
                    *field = file.ReadBool(def.Key, *field);
            },
            def.Field);
    }
    // Saving straight after reading writes any missing keys into the file with the values now in
    // use.
    Save();
}

void TtasksSettings::Save()
{
    TqorSettings::Save();
    TqorEntries values;
    for (const TtasksSettingDef &def : SettingDefs()) {
        const QString text = std::visit(
            [](auto *field) -> QString {
                using T = std::remove_pointer_t<decltype(field)>;
                if constexpr (std::is_same_v<T, QString>)
                    return *field;
                else if constexpr (std::is_same_v<T, int>)
                    return IntegerText(*field);
                else
                    return BoolText(*field);
            },
            def.Field);
        values.append({def.Key, text});
    }
    WriteStrings(values);
    UpdateFile();
}

TtasksSettings &getSettings(const QString &fileName)
{
    if (!settingsObject) {
        // Only the first call picks the path; later arguments are ignored until freeSettings
        // clears the object.
        settingsPath = fileName.isEmpty() ? PathFromSetting(tasks::DefaultSettingsFile) : fileName;
        settingsObject = std::make_unique<TtasksSettings>(settingsPath);
    }
    return *settingsObject;
}

QString SettingsFolder()
{
    // This also works before getSettings has run, using the folder of the default file.
    const QString path = settingsPath.isEmpty() ? PathFromSetting(tasks::DefaultSettingsFile) : settingsPath;
    return QFileInfo(path).absolutePath();
}

void freeSettings(bool restoreDefaults)
{
    settingsObject.reset();
    settingsPath.clear();
    if (restoreDefaults) {
        // Each row's Default must hold the same type as its Field, or std::get throws; every row
        // in the table pairs them that way.
        for (const TtasksSettingDef &def : SettingDefs())
            std::visit([&](auto *field) { *field = std::get<std::remove_pointer_t<decltype(field)>>(def.Default); }, def.Field);
    }
}
