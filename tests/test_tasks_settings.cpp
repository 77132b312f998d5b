/*
 * Tests the program's settings file. The first getSettings call creates the data folder and writes
 * the default text. Later loads repair odd values and rewrite each line in place while keeping
 * unknown keys. A path that cannot be written raises EqorSettingsError on every attempt.
 * freeSettings(true) is called before a file is rewritten, so that the next getSettings reads it
 * again. The window's place and the theme-chosen flag go through the same table, but they are
 * written only when something stores them.
 */
#include "qor_utils.h"
#include "tasks_settings.h"
#include "test_support.h"

#include <QDir>
#include <QFile>


using ProgramSettingsTest = DataFolderTest;

TEST_F(ProgramSettingsTest, FirstStartCreatesFolderAndTheEightLines)
{
    // The fixture starts without the data folder, and that is what makes this call a first start.
    ASSERT_FALSE(QDir(DataPath()).exists());
    getSettings();
    EXPECT_TRUE(QDir(DataPath()).exists());
    EXPECT_EQ(ReadFile(DataPath(QStringLiteral("config.ini"))), DefaultSettingsText);
}

TEST_F(ProgramSettingsTest, LoadRepairsValuesAndKeepsForeignKeys)
{
    // Key names in mixed case, a word where a number belongs, a hexadecimal number, "yes" for a
    // flag, a quoted path and a foreign key.
    WriteFile(DataPath(QStringLiteral("config.ini")),
              "[MAIN]\n"
              "TIME_GRANULARITY=ten\n"
              "Night_Hours_From=0x10\n"
              "close_minimizes=yes\n"
              "window_left=12\n"
              "db_file=\"%APPDATA%\\VRILA\\Задачи.db\"\n"
              "night_hours_to=5\n"
              "default_duedatetime=3\n"
              "my_own=kept\n");
    getSettings();
    // The word "ten" still ends as 10, and 0x10 is read as hexadecimal, giving 16.
    EXPECT_EQ(tasks::time_granularity, 10);
    EXPECT_EQ(tasks::night_hours_from, 16);
    EXPECT_EQ(tasks::night_hours_to, 5);
    // "yes" reads as true and is written back as 1.
    EXPECT_TRUE(tasks::close_minimizes);
    EXPECT_EQ(tasks::default_duedatetime, 3);
    // The surrounding quotes are stripped, and the %APPDATA% placeholder stays unexpanded in the
    // value.
    EXPECT_EQ(tasks::db_file, QStringLiteral("%APPDATA%\\VRILA\\Задачи.db"));
    EXPECT_EQ(tasks::theme, QStringLiteral("Turquoise Gray"));
    // Lines stay where they were, rewritten in the program's form; the missing theme is appended.
    EXPECT_EQ(QString::fromUtf8(ReadFile(DataPath(QStringLiteral("config.ini")))),
              QStringLiteral("[MAIN]\n"
                             "time_granularity=10\n"
                             "night_hours_from=16\n"
                             "close_minimizes=1\n"
                             "window_left=12\n"
                             "db_file=%APPDATA%\\VRILA\\Задачи.db\n"
                             "night_hours_to=5\n"
                             "default_duedatetime=3\n"
                             "my_own=kept\n"
                             "theme=Turquoise Gray\n"));
}

TEST_F(ProgramSettingsTest, CloseMinimizesOfTwoReadsTrueAndZeroFalse)
{
    // The section name in lower case is accepted too, and 2 shows that a nonzero number other than
    // 1 counts as true.
    WriteFile(DataPath(QStringLiteral("config.ini")), "[main]\nclose_minimizes=2\n");
    getSettings();
    EXPECT_TRUE(tasks::close_minimizes);
    // Drops the loaded settings so that the next getSettings reads the file written below.
    freeSettings(true);
    WriteFile(DataPath(QStringLiteral("config.ini")), "[main]\nclose_minimizes=0\n");
    getSettings();
    EXPECT_FALSE(tasks::close_minimizes);
}

TEST_F(ProgramSettingsTest, UnwritablePathFailsEveryTimeAndLeavesNoObject)
{
    // Neither parent folder exists, and the assertion at the end shows that loading does not
    // create them.
    const QString path = AppData() + QStringLiteral("/missing/parent/config.ini");
    // A second attempt has to fail the same way, so a failed load leaves no object behind that a
    // later call could return.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            getSettings(path);
            FAIL() << "no error";
        } catch (const EqorSettingsError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Unable to write to %1").arg(path));
        }
    }
    EXPECT_FALSE(QDir(AppData() + QStringLiteral("/missing")).exists());
}

// The window's place goes through the settings table like every other key, but only the window
// writes it: never a first start, never the program's own save.
TEST_F(ProgramSettingsTest, WindowPlaceIsKeptUnderItsKeysAndOnlyWhenStored)
{
    getSettings();
    auto text = [](const TtasksWindowPlace &p) {
        return QStringLiteral("%1,%2,%3,%4,%5").arg(p.Left).arg(p.Top).arg(p.Width).arg(p.Height).arg(p.EditTaskHeight);
    };
    const TtasksWindowPlace own{1, 2, 3, 4, 5};
    // Before anything is stored, every field falls back to the value the caller passes in.
    EXPECT_EQ(text(ReadWindowPlace(own)), QStringLiteral("1,2,3,4,5")); // nothing stored yet

    // Negative coordinates are allowed, and they are appended after the default lines in the order
    // left, top, width, height, editor height.
    StoreWindowPlace({-10, 20, 600, 650, 300});
    const QByteArray stored = DefaultSettingsText
                              + "window_left=-10\nwindow_top=20\nwindow_width=600\nwindow_height=650\nedittask_height=300\n";
    EXPECT_EQ(ReadFile(DataPath(QStringLiteral("config.ini"))), stored);
    EXPECT_EQ(text(ReadWindowPlace(own)), QStringLiteral("-10,20,600,650,300"));
    // Saving all settings again must leave the window lines exactly as StoreWindowPlace wrote
    // them.
    getSettings().Save();
    EXPECT_EQ(ReadFile(DataPath(QStringLiteral("config.ini"))), stored);

    // A hand-edited value that is no number leaves the window's own.
    getSettings().WriteString(QStringLiteral("window_top"), QStringLiteral("ten"));
    // Only the field that no longer parses falls back to the caller's 2, and the four stored
    // numbers still apply.
    EXPECT_EQ(text(ReadWindowPlace(own)), QStringLiteral("-10,2,600,650,300"));
}

// Whether the user picked the theme lives in a section of its own: a file from before it, or one
// where the user never picked, loads and saves byte for byte; a stored value stays, even 0.
TEST_F(ProgramSettingsTest, ThemePickIsReadFromItsOwnSectionAndFilesStayAsTheyWere)
{
    // A default file with another theme and no [appearance] section, as written before the flag
    // existed.
    const QByteArray carbon = QByteArray(DefaultSettingsText).replace("theme=Turquoise Gray", "theme=Carbon");
    const struct
    {
        const char *name;
        QByteArray file;
        bool chosen;
    } cases[] = {
        {"first start's file", DefaultSettingsText, false},
        {"another theme, from before the key", carbon, false},
        {"picked", DefaultSettingsText + "[appearance]\ntheme_chosen=1\n", true},
        {"set back by hand", DefaultSettingsText + "[appearance]\ntheme_chosen=0\n", false},
    };
    for (const auto &c : cases) {
        // Each case starts from a fresh load, so the previous case's object cannot answer.
        freeSettings(true);
        WriteFile(DataPath(QStringLiteral("config.ini")), c.file);
        getSettings();
        EXPECT_EQ(tasks::theme_chosen, c.chosen) << c.name;
        getSettings().Save();
        // The save reproduces each input exactly. No [appearance] section is added when the flag
        // is false and none was there, and a stored 0 stays.
        EXPECT_EQ(ReadFile(DataPath(QStringLiteral("config.ini"))), c.file) << c.name;
    }
}
