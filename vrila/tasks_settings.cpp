#include "tasks_settings.h"

#include "qor_utils.h"

#include <QFileInfo>
#include <memory>

namespace tasks {
const QString DefaultSettingsFile = QStringLiteral("%APPDATA%\\VRILA\\config.ini");
const QString DefaultDbFile = QStringLiteral("%APPDATA%\\VRILA\\tasks.db");
const QString DefaultTheme = QStringLiteral("Turquoise Gray");

QString db_file = DefaultDbFile;
int night_hours_from = 22;
int night_hours_to = 7;
QString theme = DefaultTheme;
int default_duedatetime = 0;
int time_granularity = 10;
bool close_minimizes = true;
} // namespace tasks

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
    using namespace tasks;
    db_file = ReadString(QStringLiteral("db_file"), db_file);
    night_hours_from = ReadInteger(QStringLiteral("night_hours_from"), night_hours_from);
    night_hours_to = ReadInteger(QStringLiteral("night_hours_to"), night_hours_to);
    theme = ReadString(QStringLiteral("theme"), theme);
    default_duedatetime = ReadInteger(QStringLiteral("default_duedatetime"), default_duedatetime);
    time_granularity = ReadInteger(QStringLiteral("time_granularity"), time_granularity);
    close_minimizes = ReadBool(QStringLiteral("close_minimizes"), close_minimizes);
    Save();
}

void TtasksSettings::Save()
{
    TqorSettings::Save();
    using namespace tasks;
    WriteStrings({
        {QStringLiteral("db_file"), db_file},
        {QStringLiteral("night_hours_from"), IntegerText(night_hours_from)},
        {QStringLiteral("night_hours_to"), IntegerText(night_hours_to)},
        {QStringLiteral("theme"), theme},
        {QStringLiteral("default_duedatetime"), IntegerText(default_duedatetime)},
        {QStringLiteral("time_granularity"), IntegerText(time_granularity)},
        {QStringLiteral("close_minimizes"), BoolText(close_minimizes)},
    });
    UpdateFile();
}

TtasksSettings &getSettings(const QString &fileName)
{
    if (!settingsObject) {
        settingsPath = fileName.isEmpty() ? PathFromSetting(tasks::DefaultSettingsFile) : fileName;
        settingsObject = std::make_unique<TtasksSettings>(settingsPath);
    }
    return *settingsObject;
}

QString SettingsFolder()
{
    const QString path = settingsPath.isEmpty() ? PathFromSetting(tasks::DefaultSettingsFile) : settingsPath;
    return QFileInfo(path).absolutePath();
}

void freeSettings(bool restoreDefaults)
{
    settingsObject.reset();
    settingsPath.clear();
    if (restoreDefaults) {
        using namespace tasks;
        db_file = DefaultDbFile;
        night_hours_from = 22;
        night_hours_to = 7;
        theme = DefaultTheme;
        default_duedatetime = 0;
        time_granularity = 10;
        close_minimizes = true;
    }
}
