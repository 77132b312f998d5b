// The Windows side of the platform layer, built and run only in the Windows build (under wine).
#include "qor_channel.h"
#include "qor_platform.h"
#include "qor_utils.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Sets environment variables for one test and restores them after.
class EnvironmentGuard
{
public:
    // Records whether the variable was set and its old bytes before overwriting it, then calls
    // ResetEnvVarsTable after the change, as the destructor also does after restoring.
    void Set(const char *name, const QString &value)
    {
        FSaved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        qputenv(name, value.toLocal8Bit());
        ResetEnvVarsTable();
    }
    ~EnvironmentGuard()
    {
        // Restores in reverse order, so a name passed to Set twice ends with the value it had
        // before the first Set, not the one the second Set saved.
        for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) {
            // A variable that was absent before is unset again rather than left set to the empty
            // text.
            if (it->had)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
        ResetEnvVarsTable();
    }

private:
    struct TSaved
    {
        const char *name;
        // Keeps an unset variable apart from one set to the empty text, since qgetenv gives an
        // empty array for both.
        bool had;
        QByteArray value;
    };
    std::vector<TSaved> FSaved;
};

} // namespace

TEST(WindowsPaths, PlaceholdersExpandAndBackslashesStay)
{
    EnvironmentGuard env;
    env.Set("APPDATA", QStringLiteral("C:\\Users\\ann\\AppData\\Roaming"));
    env.Set("TEMP", QStringLiteral("C:\\Users\\ann\\AppData\\Local\\Temp"));
    // The placeholder matches without regard to case ("%appdata%"), an unknown name such as
    // "%NOSUCHNAME%" stays as written, and drive and UNC paths pass through with their
    // backslashes.
    const struct
    {
        const char *stored, *expected;
    } cases[] = {
        {"%APPDATA%\\VRILA\\vrila.ini", "C:\\Users\\ann\\AppData\\Roaming\\VRILA\\vrila.ini"},
        {"%appdata%\\VRILA\\tasks.db", "C:\\Users\\ann\\AppData\\Roaming\\VRILA\\tasks.db"},
        {"%TEMP%\\x.csv", "C:\\Users\\ann\\AppData\\Local\\Temp\\x.csv"},
        {"%NOSUCHNAME%\\x", "%NOSUCHNAME%\\x"},
        {"D:\\Data\\tasks.db", "D:\\Data\\tasks.db"},
        {"\\\\server\\share\\tasks.db", "\\\\server\\share\\tasks.db"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PathFromSetting(QString::fromLatin1(c.stored)), QString::fromLatin1(c.expected)) << c.stored;
}

TEST(WindowsPaths, SiblingFileKeepsTheFolderAndItsSeparator)
{
    // The separator after the folder is kept as found: "C:/Apps/" stays with forward slashes, and
    // the root "C:\" keeps its single backslash.
    const struct
    {
        const char *path, *name, *expected;
    } cases[] = {
        {"C:\\Apps\\vrila.exe", "updater.exe", "C:\\Apps\\updater.exe"},
        {"C:\\vrila.exe", "updater.exe", "C:\\updater.exe"},
        {"C:\\Program Files\\Vrila\\updater.exe", "update.ini", "C:\\Program Files\\Vrila\\update.ini"},
        {"C:/Apps/vrila.exe", "updater.exe", "C:/Apps/updater.exe"},
        {"\\\\server\\share\\vrila.exe", "updater.exe", "\\\\server\\share\\updater.exe"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SiblingFile(QString::fromLatin1(c.path), QString::fromLatin1(c.name)), QString::fromLatin1(c.expected))
            << c.path;
}

TEST(WindowsProgram, OwnPathAndVersionResource)
{
    const QString own = qor::platform::OwnProgramPath();
    // Compared without regard to case, as Windows file names are.
    EXPECT_TRUE(own.endsWith(QStringLiteral("\\test_platform_win.exe"), Qt::CaseInsensitive)) << qPrintable(own);
    EXPECT_TRUE(QFileInfo::exists(own));
    // Both programs carry the project's version in their version resource; a test program none.
    EXPECT_EQ(qor::platform::ReadFileVersion(QStringLiteral(VRILA_EXE)), QStringLiteral(VRILA_PROJECT_VERSION));
    EXPECT_EQ(qor::platform::ReadFileVersion(QStringLiteral(UPDATER_EXE)), QStringLiteral(VRILA_PROJECT_VERSION));
    // A file with no version resource and a file that does not exist both give the empty text.
    EXPECT_EQ(qor::platform::ReadFileVersion(own), QString());
    EXPECT_EQ(qor::platform::ReadFileVersion(QStringLiteral("C:\\no\\such\\file.exe")), QString());
}

TEST(WindowsChannel, ServerNameIsThePipeName)
{
    const struct
    {
        // A name holding either slash, or an empty name, gives the empty path for both the server
        // and the client end.
        const char *server, *expected;
    } cases[] = {
        {"qor_updater", "qor_updater"},
        {"vrila-ann", "vrila-ann"},
        {"a/b", ""},
        {"a\\b", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ChannelServerPath(QString::fromLatin1(c.server)), QString::fromLatin1(c.expected)) << c.server;
        EXPECT_EQ(ChannelClientPath(QString::fromLatin1(c.server)), QString::fromLatin1(c.expected)) << c.server;
    }
}

TEST(WindowsElevation, AStartThatCannotHappenReturnsFalse)
{
    // The NewId in the name makes sure no such file exists; the arguments hold a space and a
    // trailing backslash, the two cases that need quoting on a Windows command line.
    const QString missing = QDir::toNativeSeparators(QDir::tempPath() + QStringLiteral("/no-such-program-%1.exe").arg(NewId()));
    EXPECT_FALSE(qor::platform::StartElevated(missing, {QStringLiteral("a b"), QStringLiteral("C:\\dir\\")}));
}
