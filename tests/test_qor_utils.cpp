/*
 * Tests for the shared helpers, checked against fixed worked values: random ids, version text,
 * rounding of date-times (including the days clocks change), colour lightening, path handling,
 * trimming, command-line parameters, placeholder expansion, the database's date text and starting
 * a program elevated. ExpandEnvVars fills a table of variables once and keeps it, so every test
 * that changes the environment goes through the ExpandEnvVarsTest fixture. That fixture records
 * each variable before changing it, puts it back afterwards and clears the table both before and
 * after each test. Date cases are built with plain QDateTime values in local time, except the
 * daylight-saving test, which sets its own zone through LocalZone.
 */
#include "qor_params.h"
#include "qor_settings.h"
#include "qor_utils.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <unistd.h>
#include <QSet>
#include <QThread>
#include <atomic>
#include <ctime>
#include <vector>

// 2000 ids of 16 letters give 32000 drawn characters, so a letter that never turns up points to a
// narrowed or skewed alphabet rather than to chance.
TEST(NewId, SixteenLettersFromAToYInBothCases)
{
    const QRegularExpression alphabet(QStringLiteral("^[A-Ya-y]{16}$"));
    QSet<QChar> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString id = NewId();
        ASSERT_TRUE(alphabet.match(id).hasMatch()) << id.toStdString();
        for (QChar c : id)
            seen.insert(c);
    }
    EXPECT_EQ(seen.size(), 50); // all 25 letters of each case turn up, and no Z or z
}

// Each of the four threads fills only its own list, so the test itself needs no lock; any clash
// inside NewId would show as an invalid id or as a duplicate across threads.
TEST(NewId, ConcurrentDrawsStayValidAndDistinct)
{
    const QRegularExpression alphabet(QStringLiteral("^[A-Ya-y]{16}$"));
    std::vector<QStringList> perThread(4);
    std::vector<QThread *> threads;
    for (auto &ids : perThread)
        threads.push_back(QThread::create([&ids] {
            for (int i = 0; i < 2000; ++i)
                ids << NewId();
        }));
    for (QThread *t : threads)
        t->start();
    // Each thread is waited for before it is deleted, because a QThread must not be destroyed
    // while it is still running.
    for (QThread *t : threads) {
        t->wait();
        delete t;
    }
    QSet<QString> all;
    for (const auto &ids : perThread)
        for (const QString &id : ids) {
            ASSERT_TRUE(alphabet.match(id).hasMatch());
            all.insert(id);
        }
    // 4 threads × 2000 draws: a single repeated id anywhere brings the set below 8000.
    EXPECT_EQ(all.size(), 8000);
}

TEST(Versions, IsNewerVersionCases)
{
    struct Case { const char *current, *offered; bool newer; };
    const Case cases[] = {
        {"1.9.0.0", "1.10.0.0", true}, {"1.2.3.4", "1.2.3.4", false}, {"1.2", "1.2.0.1", true},
        {"", "9.9.9.9", false},         {"1.0.0.0", "", false},        {"2.0.0.0", "1.9.9.9", false},
        {"1.0.0.9", "1.0.1.0", true},   {"1.x.0.0", "1.1", true},      {"1.0.0.0.7", "1.0.0.0.9", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsNewerVersion(QString::fromLatin1(c.current), QString::fromLatin1(c.offered)), c.newer)
            << c.current << " -> " << c.offered;
}

TEST(Versions, ParseVersionFillsMissingAndBadPartsWithZero)
{
    // "3.a..7.9": "a" and the empty part become 0, and the fifth part 9 is dropped, giving {3, 0,
    // 0, 7}.
    EXPECT_EQ(ParseVersion(QStringLiteral("3.a..7.9")), (std::array<int, 4>{3, 0, 0, 7}));
    // The blank splits the text here as a dot does.
    EXPECT_EQ(ParseVersion(QStringLiteral("4 5")), (std::array<int, 4>{4, 5, 0, 0}));
}

TEST(Versions, BothProgramFilesCarryTheBuildVersion)
{
    // VRILA_EXE, UPDATER_EXE and VRILA_PROJECT_VERSION are compile-time macros; a file that cannot
    // be read gives an empty version, not an error.
    EXPECT_EQ(GetFileVersion(QStringLiteral(VRILA_EXE)), QStringLiteral(VRILA_PROJECT_VERSION));
    EXPECT_EQ(GetFileVersion(QStringLiteral(UPDATER_EXE)), QStringLiteral(VRILA_PROJECT_VERSION));
    EXPECT_EQ(GetAppVersion(), QStringLiteral(VRILA_PROJECT_VERSION));
    EXPECT_EQ(GetFileVersion(QStringLiteral("/nonexistent/program")), QString());
}

TEST(RoundDateTime, WorkedValues)
{
    struct Case { TqorDateUnit unit; int step; QDateTime in, out; };
    const QDate d(2024, 3, 10);
    auto t = [&](int h, int m, int s = 0, int ms = 0) { return QDateTime(d, QTime(h, m, s, ms)); };
    // Rounding goes to the nearest multiple of the step, counted from midnight. For example,
    // 10:05:30 is 5.5 minutes past 10:00, which is more than half of 10, so it goes to 10:10.
    // 23:55:20 rounds into the next day. 8:00:44.900 is 14.9 s past :30, short of 15, so it goes
    // down. 13:00 in two-hour steps is exactly half, so it goes up.
    const Case cases[] = {
        {TqorDateUnit::Minutes, 10, t(10, 5, 30), t(10, 10)},
        {TqorDateUnit::Minutes, 10, t(10, 4, 59), t(10, 0)},
        {TqorDateUnit::Minutes, 10, t(10, 14, 59), t(10, 10)},
        {TqorDateUnit::Minutes, 10, t(23, 55, 20), QDateTime(d.addDays(1), QTime(0, 0))},
        {TqorDateUnit::Minutes, 10, t(10, 10), t(10, 10)},       // an exact multiple never slips back
        {TqorDateUnit::Minutes, 10, t(10, 5), t(10, 10)},        // 10:05:00 is exactly half: up
        {TqorDateUnit::Minutes, 10, t(12, 4, 59, 999), t(12, 0)},
        {TqorDateUnit::Minutes, 15, t(10, 7, 59), t(10, 0)},
        {TqorDateUnit::Minutes, 15, t(10, 8), t(10, 15)},        // 7.5 of 15 compared exactly
        {TqorDateUnit::Minutes, 1, t(9, 59, 59), t(9, 59)},
        {TqorDateUnit::Minutes, 0, t(9, 59, 59), t(9, 59)},      // a step below 1 counts as 1
        {TqorDateUnit::Seconds, 30, t(8, 0, 44, 900), t(8, 0, 30)},
        {TqorDateUnit::Hours, 2, t(13, 0), t(14, 0)},
        {TqorDateUnit::Days, 1, t(12, 0), QDateTime(d, QTime(0, 0))},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RoundDateTime(c.unit, c.step, c.in), c.out) << c.in.toString().toStdString();
    // A null input gives a null result rather than a rounded midnight.
    EXPECT_TRUE(RoundDateTime(TqorDateUnit::Minutes, 10, QDateTime()).isNull());
}


TEST(RoundDateTime, WallClockAcrossDaylightSaving)
{
    // Berlin's rules: 02:00 to 03:00 is skipped on 2026-03-29, 02:00 to 03:00 repeated on 2026-10-25.
    const LocalZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const QDate spring(2026, 3, 29);
    // Built from UTC because a local 02:34 on that day is ambiguous: 00:34 UTC is the first 02:34
    // (CEST, +7200), and one hour later is the second (CET, +3600).
    const QDateTime firstOfTwo = QDateTime(QDate(2026, 10, 25), QTime(0, 34), Qt::UTC).toLocalTime(); // 02:34 CEST
    struct Case { int step; QDateTime in; const char *out; int offset; };
    // With 45-minute steps from midnight, 01:55 lies 25 minutes after 01:30 and 20 before 02:15,
    // so it goes to 02:15; that time is skipped that day, so the result is 03:00 CEST.
    const Case cases[] = {
        {10, QDateTime(spring, QTime(1, 55)), "2026-03-29 03:00", 7200},   // 02:00 does not exist that day
        {45, QDateTime(spring, QTime(1, 55)), "2026-03-29 03:00", 7200},   // nor does 02:15
        {10, QDateTime(spring, QTime(3, 4)), "2026-03-29 03:00", 7200},
        // In the repeated hour a rounded time stays in the 02:30 it came from. The cases alternate: the
        // C library's guess for a doubtful local time follows its last answer.
        {10, firstOfTwo.addSecs(3600), "2026-10-25 02:30", 3600},
        {10, firstOfTwo, "2026-10-25 02:30", 7200},
        {10, firstOfTwo.addSecs(3600), "2026-10-25 02:30", 3600},
    };
    for (const Case &c : cases) {
        const QDateTime out = RoundDateTime(TqorDateUnit::Minutes, c.step, c.in);
        EXPECT_TRUE(out.isValid()) << c.in.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(out.toString(QStringLiteral("yyyy-MM-dd HH:mm")), QString::fromLatin1(c.out));
        // The offset check tells the two 02:30s apart; their wall-clock text alone is the same.
        EXPECT_EQ(out.offsetFromUtc(), c.offset) << c.in.toString(Qt::ISODate).toStdString();
    }

    // A value in another time spec is rounded in its own clock and stays in it.
    const QDateTime utc(spring, QTime(10, 5, 30), Qt::UTC);
    // 10:05:30 UTC rounds to 10:10 UTC: no conversion to local time happens on the way.
    EXPECT_EQ(RoundDateTime(TqorDateUnit::Minutes, 10, utc), QDateTime(spring, QTime(10, 10), Qt::UTC));
    EXPECT_EQ(RoundDateTime(TqorDateUnit::Minutes, 10, utc).timeSpec(), Qt::UTC);
}

TEST(LightenColor, AddsToEachChannelAndClamps)
{
    // The low byte is red: each channel gets +240 and clamps at 255, so (255, 0, 0) becomes (255,
    // 240, 240).
    EXPECT_EQ(LightenColor(0x0000FF, 240), 0xF0F0FF);    // pure red: (255, 240, 240)
    EXPECT_EQ(LightenColor(0x0000FF, 100), 0x6464FF);
    // −300 takes every channel below 0, and each clamps to 0.
    EXPECT_EQ(LightenColor(0x0000FF, -300), 0);
    EXPECT_EQ(LightenColor(0x102030, 16), 0x203040);
    EXPECT_EQ(LightenColor(static_cast<int>(0xFF000008u), 0), 0x000008); // the top byte never survives
}

TEST(Paths, SiblingFileAndTrailingDelimiter)
{
    // The last path component is replaced; at the root, the leading "/" is kept.
    EXPECT_EQ(SiblingFile(QStringLiteral("/opt/apps/vrila"), QStringLiteral("updater")), QStringLiteral("/opt/apps/updater"));
    EXPECT_EQ(SiblingFile(QStringLiteral("/vrila"), QStringLiteral("updater")), QStringLiteral("/updater"));
    // A backslash is taken as a delimiter on every platform, but the join uses the native
    // separator, so the expected value depends on the platform.
    EXPECT_EQ(SiblingFile(QStringLiteral("C:\\Apps\\vrila.exe"), QStringLiteral("updater.exe")),
              QStringLiteral("C:\\Apps") + QDir::separator() + QStringLiteral("updater.exe"));
    // An empty path stays empty rather than becoming a lone separator.
    EXPECT_EQ(IncludeTrailingBackslash(QString()), QString());
    const QString withDelimiter = QStringLiteral("a") + QDir::separator();
    EXPECT_EQ(IncludeTrailingBackslash(QStringLiteral("a")), withDelimiter);
    // A path that already ends in the separator gets no second one.
    EXPECT_EQ(IncludeTrailingBackslash(withDelimiter), withDelimiter);
}

TEST(TrimControls, BlanksAndControlCharactersAtBothEnds)
{
    // The control character \x01 is removed like a blank, while the blank between "a" and "b"
    // stays.
    EXPECT_EQ(TrimControls(QStringLiteral("\t\r\n  a b \x01")), QStringLiteral("a b"));
    EXPECT_EQ(TrimControls(QStringLiteral(" \t ")), QString());
}

TEST(IndexOfText, ExactAndCaseSensitive)
{
    const QStringList list{QStringLiteral("alpha"), QStringLiteral("Beta"), QStringLiteral("beta")};
    // The match is exact and case-sensitive: "Beta" at index 1 is passed over, so the result is
    // index 2, and "BETA" finds nothing.
    EXPECT_EQ(IndexOfText(QStringLiteral("beta"), list), 2);
    EXPECT_EQ(IndexOfText(QStringLiteral("BETA"), list), -1);
}

TEST(Params, ReadsNamesValuesAndSwitches)
{
    // Names match in any case, and the first of two "appid" entries wins. A switch with no "="
    // reports its own name as its value. The empty entry is tolerated, and "-" or "/" in front of
    // a name is stripped.
    const TqorParams params({QStringLiteral("appid=qor_vrila"), QStringLiteral("-silent"), QString(),
                             QStringLiteral("/mode=x"), QStringLiteral("--level=2"), QStringLiteral("appid=second")});
    EXPECT_EQ(params.GetParam(QStringLiteral("appid")), QStringLiteral("qor_vrila"));
    EXPECT_EQ(params.GetParam(QStringLiteral("APPID")), QStringLiteral("qor_vrila"));
    EXPECT_EQ(params.GetParam(QStringLiteral("silent")), QStringLiteral("silent"));
    EXPECT_TRUE(params.HasParam(QStringLiteral("silent")));
    EXPECT_TRUE(params.HasParam(QStringLiteral("appid")));
    EXPECT_EQ(params.GetParam(QStringLiteral("mode")), QStringLiteral("x"));
    // From "--level" one dash is stripped, so the stored name is "-level" and "level" is absent.
    EXPECT_EQ(params.GetParam(QStringLiteral("-level")), QStringLiteral("2")); // only one character is removed
    EXPECT_FALSE(params.HasParam(QStringLiteral("level")));

    const TqorParams none(QStringList{});
    EXPECT_FALSE(none.HasParam(QStringLiteral("appid")));
    EXPECT_EQ(none.GetParam(QStringLiteral("appid")), QString());
}

// Set stores each variable's earlier state; TearDown restores those states in reverse, and the
// table is cleared on both sides of the test so that no cached value crosses between tests.
class ExpandEnvVarsTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetEnvVarsTable(); }
    void TearDown() override
    {
        // Backwards, so that a variable set twice ends with the value it had before the test.
        for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) {
            const auto &[name, value] = *it;
            if (value.isNull())
                qunsetenv(name.constData());
            else
                qputenv(name.constData(), value);
        }
        ResetEnvVarsTable();
    }
    void Set(const char *name, const QByteArray &value)
    {
        // qEnvironmentVariableIsSet separates an unset variable from one set to empty; an unset
        // one is stored as a null QByteArray, which TearDown turns back into qunsetenv.
        FSaved.emplace_back(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    std::vector<std::pair<QByteArray, QByteArray>> FSaved;
};

TEST_F(ExpandEnvVarsTest, ReplacesKnownPlaceholdersInAnyCase)
{
    Set("APPDATA", "C:\\Users\\u\\AppData\\Roaming");
    EXPECT_EQ(ExpandEnvVars(QStringLiteral("%APPDATA%\\VRILA\\config.ini")),
              QStringLiteral("C:\\Users\\u\\AppData\\Roaming\\VRILA\\config.ini"));
    EXPECT_EQ(ExpandEnvVars(QStringLiteral("%appdata%\\VRILA\\config.ini")),
              QStringLiteral("C:\\Users\\u\\AppData\\Roaming\\VRILA\\config.ini"));
    // A name that is not in the table is left exactly as written, percent signs included.
    EXPECT_EQ(ExpandEnvVars(QStringLiteral("%NOT_A_PLACEHOLDER%\\x")), QStringLiteral("%NOT_A_PLACEHOLDER%\\x"));
}

TEST_F(ExpandEnvVarsTest, UnsetVariablesStayOrUseTheDesktopStandIns)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("cfg"));
    // A null value unsets the variable, so %WINDIR% has nothing to expand to and stays verbatim.
    Set("WINDIR", QByteArray());
    Set("APPDATA", QByteArray());
    Set("XDG_CONFIG_HOME", QFile::encodeName(config));
    EXPECT_EQ(ExpandEnvVars(QStringLiteral("%WINDIR%\\x")), QStringLiteral("%WINDIR%\\x"));
#ifndef Q_OS_WIN
    // With APPDATA unset, the desktop configuration folder stands in. ExpandEnvVars keeps the
    // backslashes, while PathFromSetting turns them into "/".
    EXPECT_EQ(ExpandEnvVars(QStringLiteral("%APPDATA%\\VRILA\\tasks.db")), config + QStringLiteral("\\VRILA\\tasks.db"));
    EXPECT_EQ(PathFromSetting(QStringLiteral("%APPDATA%\\VRILA\\tasks.db")), config + QStringLiteral("/VRILA/tasks.db"));
#endif
}

#ifndef Q_OS_WIN
// A fresh account has no ~/.config yet: the first start must still be able to store its settings.
TEST_F(ExpandEnvVarsTest, MissingBaseFolderOfTheDesktopIsCreatedPrivate)
{
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkdir(home));
    Set("APPDATA", QByteArray());
    Set("HOME", QFile::encodeName(home));
    struct Case { const char *name; QByteArray xdgConfigHome; QString expected; };
    // Each case gives the base folder expected: ~/.config when XDG_CONFIG_HOME is unset or
    // relative, otherwise the absolute XDG path, whose parent "x" does not exist yet.
    const Case cases[] = {
        {"~/.config", QByteArray(), home + QStringLiteral("/.config")},
        {"XDG_CONFIG_HOME two levels deep", QFile::encodeName(dir.filePath(QStringLiteral("x/cfg"))),
         dir.filePath(QStringLiteral("x/cfg"))},
        {"relative XDG_CONFIG_HOME is ignored", "relative/cfg", home + QStringLiteral("/.config")},
    };
    for (const Case &c : cases) {
        // Removing ~/.config before each case makes every case start with that base missing.
        QDir(home + QStringLiteral("/.config")).removeRecursively();
        Set("XDG_CONFIG_HOME", c.xdgConfigHome);
        // Cleared because the table keeps the XDG_CONFIG_HOME read in the previous case.
        ResetEnvVarsTable();
        const QString settingsPath = PathFromSetting(QStringLiteral("%APPDATA%\\VRILA\\config.ini"));
        EXPECT_EQ(settingsPath, c.expected + QStringLiteral("/VRILA/config.ini")) << c.name;
        const QFileInfo base(c.expected);
        ASSERT_TRUE(base.isDir()) << c.name;
        // All nine permission bits are masked, and only the owner's may be set, i.e. mode 0700.
        EXPECT_EQ(base.permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                        | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                        | QFile::WriteOther | QFile::ExeOther),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) << c.name;
        TqorSettings settings(settingsPath);
        EXPECT_NO_THROW(settings.WriteString(QStringLiteral("k"), QStringLiteral("v"))) << c.name;
        // The write must reach the file inside the newly made base folder, under the "[main]"
        // section.
        EXPECT_EQ(ReadFile(settingsPath), QByteArray("[main]\nk=v\n")) << c.name;
    }
    // The relative XDG value must not be created as a folder under the working directory.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("relative"))) << "nothing made in the working folder";

    // An APPDATA given by the user is a configured path like any other: not created.
    const QString configured = dir.filePath(QStringLiteral("given/appdata"));
    Set("APPDATA", QFile::encodeName(configured));
    ResetEnvVarsTable();
    EXPECT_EQ(ExpandEnvVars(QStringLiteral("%APPDATA%")), configured);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("given"))));
}
#endif

TEST_F(ExpandEnvVarsTest, TableIsFilledOnceUntilReset)
{
    Set("TEMP", "/first");
    EXPECT_EQ(ExpandEnvVars(QStringLiteral("%TEMP%")), QStringLiteral("/first"));
    // This change goes around Set on purpose: TEMP was already saved once, so TearDown still
    // restores it, and the cached "/first" shows that the table is not read again.
    qputenv("TEMP", "/second");
    EXPECT_EQ(ExpandEnvVars(QStringLiteral("%TEMP%")), QStringLiteral("/first"));
}

TEST(DbDateTimes, TextFormAndNull)
{
    const QDateTime value(QDate(2013, 5, 1), QTime(14, 30));
    EXPECT_EQ(DateTimeToDbText(value), QStringLiteral("2013-05-01 14:30:00"));
    EXPECT_EQ(DbTextToDateTime(QStringLiteral("2013-05-01 14:30:00")), value);
    // The reader also takes ISO text with a "T" and milliseconds, and gives the same value.
    EXPECT_EQ(DbTextToDateTime(QStringLiteral("2013-05-01T14:30:00.000")), value);
    EXPECT_TRUE(DbTextToDateTime(QString()).isNull());
    EXPECT_TRUE(DbTextToDateTime(QStringLiteral("not a date")).isNull());
    // February 30 is invalid, so the result is null.
    EXPECT_TRUE(DbTextToDateTime(QStringLiteral("2013-02-30 10:00:00")).isNull());
    // A date with no time reads as midnight.
    EXPECT_EQ(DbTextToDateTime(QStringLiteral("2013-05-01")), QDateTime(QDate(2013, 5, 1), QTime(0, 0)));
    EXPECT_TRUE(DateTimeToDbText(QDateTime()).isNull());
}

// One reader of the stored text, from a QString or from the stored bytes alike.
TEST(DbDateTimes, StoredTextsReadAlikeFromTextAndBytes)
{
    const struct {
        const char *text;
        const char *wall; // "yyyy-MM-dd HH:mm:ss", or none
        // True only when a full, valid time part was read. A short, out-of-range or badly joined
        // time still gives the date at midnight, with this flag false.
        bool timeRead;
    } cases[] = {
        {"2013-05-01 14:30:00", "2013-05-01 14:30:00", true},
        {"\t2013-05-01T14:30:05.250 ", "2013-05-01 14:30:05", true},
        {"2013-05-01", "2013-05-01 00:00:00", false},
        {"2013-05-01 14:30", "2013-05-01 00:00:00", false},
        {"2013-05-01 25:00:00", "2013-05-01 00:00:00", false},
        {"2013-05-01x14:30:00", "2013-05-01 00:00:00", false},
        {"\xc2\xa0" "2013-05-01 14:30:00", "2013-05-01 14:30:00", true}, // a blank beyond ASCII
        {"2013-05-01 \xd9\xa1\xd9\xa4:30:00", "2013-05-01 14:30:00", true}, // digits of another script
        {"2013-02-30 10:00:00", nullptr, false},
        {"2013-5-1 10:00:00", nullptr, false},
        {"", nullptr, false},
        {"not a date", nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The QString and byte-view overloads are given the same text and must agree on every
        // case.
        for (const std::optional<TqorWallClock> &read :
             {ParseDbDateTime(QString::fromUtf8(c.text)), ParseDbDateTime(QByteArrayView(c.text))}) {
            ASSERT_EQ(read.has_value(), c.wall != nullptr);
            if (!read)
                continue;
            // Formatting back through DateTimeToDbText compares the date and time read at
            // whole-second precision, so the .250 milliseconds of one case cannot show.
            EXPECT_EQ(DateTimeToDbText(QDateTime(read->Date, read->Time)), QString::fromLatin1(c.wall));
            EXPECT_EQ(read->TimeRead, c.timeRead);
        }
    }
    EXPECT_EQ(DateToDbText(QDate(2024, 2, 29)), QStringLiteral("2024-02-29"));
}

TEST(RunElevated, PassesTheParameterAsOneArgumentWithoutAShell)
{
#ifdef Q_OS_UNIX
    if (::geteuid() != 0)
        GTEST_SKIP() << "starting elevated asks for a password when not root";
#endif
    QTemporaryDir dir;
    // A name holding a blank and a semicolon: run through a shell, it would become two files plus
    // a second command.
    const QString odd = dir.filePath(QStringLiteral("a b; touch injected"));
    ASSERT_TRUE(RunElevated(nullptr, QStringLiteral("/usr/bin/touch"), odd));
    // Polled for up to 10 s, because the touch program runs as a separate process.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(odd); }, 10000));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("injected"))));
    // Checked in the working directory too, where a shell would have run "touch injected".
    EXPECT_FALSE(QFile::exists(QStringLiteral("injected")));
    // A program that does not exist makes RunElevated report failure.
    EXPECT_FALSE(RunElevated(nullptr, dir.filePath(QStringLiteral("no-such-program")), QString()));
}
