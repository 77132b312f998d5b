/*
 * Keeps the program's settings in process-wide variables and moves them to and from a file through
 * TqorSettings. SettingDefs ties each main-section key to its variable or window-place member, a
 * default and a usable range. RestoreDefaults sets the variables at static initialisation. Load
 * reads the file over them and then saves, and Save writes every program setting. The reminder and
 * appearance keys sit in sections of their own and are written only once they differ from their
 * defaults or are already stored. One object, created by getSettings on first use, owns the file;
 * the window's place is read and written apart from the rest.
 */
#include "tasks_settings.h"

#include "qor_utils.h"
#include "tasks_db.h"

#include <QFileInfo>
#include <algorithm>
#include <type_traits>
#include <memory>

namespace tasks {
// The %APPDATA% part stays in the text; getSettings and SettingsFolder pass it through
// PathFromSetting before use.
const QString DefaultSettingsFile = QStringLiteral("%APPDATA%\\VRILA\\config.ini");
const QString DefaultTheme = QStringLiteral("Turquoise Gray");

// Their values come from the table, below.
QString db_file;
int night_hours_from;
int night_hours_to;
QString theme;
int default_duedatetime;
int time_granularity;
bool close_minimizes;
bool remind_catch_up;
bool remind_sound;
QString remind_default_before;
bool theme_chosen;
} // namespace tasks

const QString ReminderSection = QStringLiteral("reminders");
const QString AppearanceSection = QStringLiteral("appearance");

namespace {
// The reminders' keys, apart from the main section so that its text stays as it always was.
struct TReminderDef
{
    QString Key;
    std::variant<int *, bool *> Field;
    // Compared with the field's value as an integer, so 1 stands for true.
    int Default;
};
const std::vector<TReminderDef> &ReminderDefs()
{
    using namespace tasks;
    static const std::vector<TReminderDef> defs = {
        {QStringLiteral("catch_up"), &remind_catch_up, 1},
        {QStringLiteral("sound"), &remind_sound, 1},
    };
    return defs;
}
int ReminderValue(const TReminderDef &def)
{
    // A bool field comes out as 0 or 1, which is what Default is compared against when Save
    // decides whether to write the key.
    return std::visit([](auto field) { return static_cast<int>(*field); }, def.Field);
}
const QString LastWatchedKey = QStringLiteral("watched_until");
// New tasks' reminder offsets: a text key of the reminders' section, beside the switches above.
const QString DefaultBeforeKey = QStringLiteral("default_before");
const QString DefaultBeforeDefault = QStringLiteral("0");
const QString ThemeChosenKey = QStringLiteral("theme_chosen");
const QString StoredTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// A key's text when the file holds it; null when it does not.
QString StoredText(const TqorSettings::TqorReading &file, const QString &key)
{
    // The default is a text no real value is expected to hold, so an absent key can be told apart
    // from one stored empty; an absent key gives a null QString.
    static const QString absent = QStringLiteral("\x01absent");
    const QString text = file.ReadString(key, absent);
    return text == absent ? QString() : text;
}
} // namespace

// Low and High bound only what UsableValue returns: time_granularity may lie between 1 and 1440
// minutes and the night hours between 0 and 23, while rows without bounds keep INT_MIN and
// INT_MAX.
const std::vector<TtasksSettingDef> &SettingDefs()
{
    using namespace tasks;
    // In the order the file lists them; the window's place follows once the window has closed.
    static const std::vector<TtasksSettingDef> defs = {
        {QStringLiteral("db_file"), &db_file, DefaultDatabaseFile()},
        {QStringLiteral("night_hours_from"), &night_hours_from, 22, 0, 23},
        {QStringLiteral("night_hours_to"), &night_hours_to, 7, 0, 23},
        {QStringLiteral("theme"), &theme, DefaultTheme},
        {QStringLiteral("default_duedatetime"), &default_duedatetime, 0},
        {QStringLiteral("time_granularity"), &time_granularity, 10, 1, 24 * 60},
        {QStringLiteral("close_minimizes"), &close_minimizes, true},
        {QStringLiteral("window_left"), &TtasksWindowPlace::Left, {}},
        {QStringLiteral("window_top"), &TtasksWindowPlace::Top, {}},
        {QStringLiteral("window_width"), &TtasksWindowPlace::Width, {}},
        {QStringLiteral("window_height"), &TtasksWindowPlace::Height, {}},
        {QStringLiteral("edittask_height"), &TtasksWindowPlace::EditTaskHeight, {}},
    };
    return defs;
}

namespace {
bool IsProgramSetting(const TtasksSettingDef &def)
{
    // Window-place rows hold member pointers, not variable pointers, so they are not loaded, saved
    // or reset with the program settings.
    return !std::holds_alternative<int TtasksWindowPlace::*>(def.Field);
}

// Every program setting back to its built-in value.
bool RestoreDefaults()
{
    tasks::remind_default_before = DefaultBeforeDefault;
    tasks::theme_chosen = false;
    for (const TReminderDef &def : ReminderDefs())
        std::visit([&](auto field) { *field = static_cast<std::remove_pointer_t<decltype(field)>>(def.Default); }, def.Field);
    for (const TtasksSettingDef &def : SettingDefs()) {
        std::visit(
            [&](auto field) {
                using Field = decltype(field);
                if constexpr (std::is_pointer_v<Field>)
                    *field = std::get<std::remove_pointer_t<Field>>(def.Default);
            },
            def.Field);
    }
    return true;
}

// The variables hold their defaults from the start of the process.
const bool defaultsSet = RestoreDefaults();
} // namespace

// The row is found by the variable's address, so clamping works only for the int variables listed
// in SettingDefs; any other int comes back as it is. For example, time_granularity stored as 0 is
// used as 1, and stored as 2000 it is used as 1440.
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
    // Called from the constructor, Load resolves to this class's override, so the file is read
    // into the variables as the object is made.
    Load();
}

void TtasksSettings::Load()
{
    TqorSettings::Load();
    const TqorReading file = Read();
    for (const TtasksSettingDef &def : SettingDefs()) {
        std::visit(
            [&](auto field) {
                using Field = decltype(field);
                if constexpr (std::is_same_v<Field, QString *>)
                    *field = file.ReadString(def.Key, *field);
                else if constexpr (std::is_same_v<Field, int *>)
                    *field = file.ReadInteger(def.Key, *field);
                else if constexpr (std::is_same_v<Field, bool *>)
                    *field = file.ReadBool(def.Key, *field);
            },
            def.Field);
    }
    const TqorReading reminders = Read(ReminderSection);
    for (const TReminderDef &def : ReminderDefs())
        std::visit(
            [&](auto field) {
                using Field = decltype(field);
                if constexpr (std::is_same_v<Field, int *>)
                    *field = reminders.ReadInteger(def.Key, *field);
                else
                    *field = reminders.ReadBool(def.Key, *field);
            },
            def.Field);
    tasks::remind_default_before = reminders.ReadString(DefaultBeforeKey, tasks::remind_default_before);
    tasks::theme_chosen = Read(AppearanceSection).ReadBool(ThemeChosenKey, tasks::theme_chosen);
    // Saving right after loading writes every program setting back, so the file then lists each
    // main-section key, defaults included.
    Save();
}

void TtasksSettings::Save()
{
    TqorSettings::Save();
    TqorEntries values;
    for (const TtasksSettingDef &def : SettingDefs()) {
        // Window keys are left as stored; StoreWindowPlace is what writes them.
        if (!IsProgramSetting(def))
            continue;
        const QString text = std::visit(
            [](auto field) -> QString {
                using Field = decltype(field);
                if constexpr (std::is_same_v<Field, QString *>)
                    return *field;
                else if constexpr (std::is_same_v<Field, int *>)
                    return IntegerText(*field);
                else if constexpr (std::is_same_v<Field, bool *>)
                    return BoolText(*field);
                else
                    return QString();
            },
            def.Field);
        values.append({def.Key, text});
    }
    WriteStrings(values);
    // A reminder key joins the file once it differs from its default, and then stays.
    const TqorReading stored = Read(ReminderSection);
    TqorEntries reminders;
    for (const TReminderDef &def : ReminderDefs()) {
        const int value = ReminderValue(def);
        // A key is written when it differs from its default or is already in the file. Turning the
        // sound off writes sound=0, and turning it back on writes sound=1, because the key is
        // stored by then.
        if (value != def.Default || !StoredText(stored, def.Key).isNull())
            reminders.append({def.Key, IntegerText(value)});
    }
    if (tasks::remind_default_before != DefaultBeforeDefault || !StoredText(stored, DefaultBeforeKey).isNull())
        reminders.append({DefaultBeforeKey, tasks::remind_default_before});
    // With nothing to write, the reminders' section is not touched, so a file whose reminders
    // never changed gains no such section.
    if (!reminders.isEmpty())
        WriteStrings(reminders, ReminderSection);
    if (tasks::theme_chosen || !StoredText(Read(AppearanceSection), ThemeChosenKey).isNull())
        WriteStrings({{ThemeChosenKey, BoolText(tasks::theme_chosen)}}, AppearanceSection);
    // Runs once, after all sections are set, so the file is rewritten a single time per save.
    UpdateFile();
}

QDateTime ReadRemindersWatched()
{
    const QString text = StoredText(getSettings().Read(ReminderSection), LastWatchedKey);
    // Text not in StoredTimeFormat gives an invalid QDateTime, as an absent key does.
    return text.isNull() ? QDateTime() : QDateTime::fromString(text, StoredTimeFormat);
}

void StoreRemindersWatched(const QDateTime &watched)
{
    // An invalid time is not stored, so the previous watched time stays.
    if (!watched.isValid())
        return;
    TtasksSettings &settings = getSettings();
    settings.WriteStrings({{LastWatchedKey, watched.toString(StoredTimeFormat)}}, ReminderSection);
    settings.UpdateFile();
}

TtasksSettings &getSettings(const QString &fileName)
{
    if (!settingsObject) {
        // The file name counts only at the first call; later calls return the existing object
        // whatever they pass.
        settingsPath = fileName.isEmpty() ? PathFromSetting(tasks::DefaultSettingsFile) : fileName;
        // If the constructor throws, settingsObject stays empty and the next call tries again,
        // though settingsPath already holds the path of this attempt.
        settingsObject = std::make_unique<TtasksSettings>(settingsPath);
    }
    return *settingsObject;
}

QString SettingsFolder()
{
    // Answers from the path alone, without creating the settings object or reading the file.
    const QString path = settingsPath.isEmpty() ? PathFromSetting(tasks::DefaultSettingsFile) : settingsPath;
    return QFileInfo(path).absolutePath();
}

void freeSettings(bool restoreDefaults)
{
    settingsObject.reset();
    settingsPath.clear();
    // Without restoreDefaults, the variables keep the values last loaded or set.
    if (restoreDefaults)
        RestoreDefaults();
}

TtasksWindowPlace ReadWindowPlace(const TtasksWindowPlace &own)
{
    // Reads through getSettings, so it creates and loads the settings object if none exists yet.
    const TqorSettings::TqorReading file = getSettings().Read();
    TtasksWindowPlace place = own;
    for (const TtasksSettingDef &def : SettingDefs())
        if (const auto *member = std::get_if<int TtasksWindowPlace::*>(&def.Field))
            place.*(*member) = file.ReadInteger(def.Key, own.*(*member));
    return place;
}

void StoreWindowPlace(const TtasksWindowPlace &place)
{
    TtasksSettings &settings = getSettings();
    TqorSettings::TqorEntries values;
    for (const TtasksSettingDef &def : SettingDefs())
        if (const auto *member = std::get_if<int TtasksWindowPlace::*>(&def.Field))
            values.append({def.Key, TqorSettings::IntegerText(place.*(*member))});
    settings.WriteStrings(values);
    settings.UpdateFile();
}
