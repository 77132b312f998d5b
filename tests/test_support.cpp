/*
 * Gives each test an isolated data folder by pointing APPDATA at a temporary directory, freeing
 * the program's backups, database, settings and log, and clearing any fixed clock; TearDown
 * repeats the same frees and restores APPDATA, so no state from one test reaches the next. The
 * seeding helpers write and read the database with plain SQL. Exec, AddTask and AddTag load
 * settings before they use the database. LocalZone and ForeignLock are scoped guards: one swaps
 * TZ, the other holds an outside sqlite3 transaction on a file until it is released.
 */
#include "test_support.h"

#include "qor_clock.h"
#include "qor_utils.h"
#include "tasks_backups.h"
#include "tasks_db.h"
#include "tasks_log.h"
#include "tasks_settings.h"

#include <QDir>
#include <QDirIterator>
#include <ctime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>

void DataFolderTest::SetUp()
{
    ASSERT_TRUE(FTemp.isValid());
    FOldAppData = qgetenv("APPDATA");
    qputenv("APPDATA", FTemp.path().toLocal8Bit());
    // Called after APPDATA changes here, and again in TearDown after APPDATA is restored.
    ResetEnvVarsTable();
    freeBackups();
    freeDB();
    freeSettings(true);
    freeLog();
    qor::ClearFixedNow();
    // A fixed default locale, so text the tests compare does not follow the machine's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The program log goes to <temp>/VRILA/vrila.log; TearDown frees the log before the fixture
    // that its handler captures goes away.
    LogTo(DataPath(QStringLiteral("vrila.log")));
}

void DataFolderTest::TearDown()
{
    freeBackups();
    freeDB();
    freeSettings(true);
    freeLog();
    qor::ClearFixedNow();
    // qgetenv gives an empty value both when APPDATA was unset and when it was set but empty; both
    // cases end up unset.
    if (FOldAppData.isEmpty())
        qunsetenv("APPDATA");
    else
        qputenv("APPDATA", FOldAppData);
    ResetEnvVarsTable();
}

QString DataFolderTest::DataPath(const QString &name) const
{
    const QString folder = FTemp.path() + QStringLiteral("/VRILA");
    // DataPath("tasks.db") gives "<temp>/VRILA/tasks.db", and an empty name gives the folder
    // itself.
    return name.isEmpty() ? folder : folder + QLatin1Char('/') + name;
}

void DataFolderTest::StopClock(const QDateTime &now)
{
    qor::SetFixedNow(now);
}

TtasksLog *DataFolderTest::LogTo(const QString &file)
{
    TtasksLog *log = setupLog(file, 4);
    log->OnLog = [this](TtasksLog *, const QString &line) { FLogLines << line; };
    return log;
}

void DataFolderTest::Exec(const QString &sql)
{
    getSettings();
    getDB().Write(sql);
}

QString DataFolderTest::AddTask(const QString &summary, const QDateTime &due, const QDateTime &finished,
                                const QString &created)
{
    getSettings();
    const QString id = NewId();
    TtasksParams params;
    params.SetParam(QStringLiteral("taskid"), id);
    params.SetParam(QStringLiteral("summary"), summary);
    params.SetDateTimeParam(QStringLiteral("duedt"), due);
    params.SetDateTimeParam(QStringLiteral("finisheddt"), finished);
    // An empty created binds NULL, so coalesce falls back to SQLite's datetime('now'), the current
    // UTC time; the note is always ''.
    if (created.isEmpty())
        params.SetNullParam(QStringLiteral("createddt"));
    else
        params.SetParam(QStringLiteral("createddt"), created);
    getDB().Write(QStringLiteral("insert into tasks (taskid, summary, note, createddt, duedt, finisheddt) values "
                                 "(:taskid, :summary, '', coalesce(:createddt, datetime('now')), :duedt, :finisheddt)"),
                  params);
    return id;
}

QString DataFolderTest::AddTag(const QString &title, int color)
{
    getSettings();
    const QString id = NewId();
    TtasksParams params;
    params.SetParam(QStringLiteral("tagid"), id);
    params.SetParam(QStringLiteral("title"), title);
    params.SetParam(QStringLiteral("color"), color);
    getDB().Write(QStringLiteral("insert into tags (tagid, title, color, createddt) values (:tagid, :title, :color, "
                                 "datetime('now'))"),
                  params);
    return id;
}

void DataFolderTest::Tag(const QString &taskId, const QString &tagId)
{
    TtasksParams params;
    params.SetParam(QStringLiteral("taskid"), taskId);
    params.SetParam(QStringLiteral("tagid"), tagId);
    getDB().Write(QStringLiteral("insert into tags_tasks (taskid, tagid) values (:taskid, :tagid)"), params);
}

QStringList DataFolderTest::Column(const QString &sql)
{
    QStringList values;
    getDB().ForEachRow(sql, {}, [&](const TtasksRowView &row) {
        // NULL cells become the literal text "NULL", so a NULL can be told apart from an empty
        // string.
        values << (row.IsNull(0) ? QStringLiteral("NULL") : row.Text(0));
    });
    return values;
}

QString DataFolderTest::Value(const QString &sql)
{
    // value(0) gives an empty string when the query returns no rows.
    return Column(sql).value(0);
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file reads as an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // On failure the ASSERT returns from this function, so nothing is written.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// FHad records whether TZ existed, so an unset TZ is unset again rather than restored as empty.
LocalZone::LocalZone(const char *zone) : FHad(qEnvironmentVariableIsSet("TZ")), FOld(qgetenv("TZ"))
{
    qputenv("TZ", zone);
    // tzset makes the C library read TZ again; the destructor calls it for the same reason.
    tzset();
}

LocalZone::~LocalZone()
{
    if (FHad)
        qputenv("TZ", FOld);
    else
        qunsetenv("TZ");
    tzset();
}

ForeignLock::ForeignLock(const QString &file) : FShell(std::make_unique<QProcess>())
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    // With no sqlite3 on the PATH, FHeld stays false and the process is never started.
    if (shell.isEmpty())
        return;
    FShell->setProcessChannelMode(QProcess::MergedChannels);
    FShell->start(shell, {file});
    if (!FShell->waitForStarted(10000))
        return;
    // The marker line is printed only after BEGIN EXCLUSIVE has run; each wait for output is
    // capped at 10 s.
    FShell->write("BEGIN EXCLUSIVE;\nSELECT 'held';\n");
    QByteArray output;
    while (!output.contains("held") && FShell->waitForReadyRead(10000))
        output += FShell->readAll();
    // Output is merged with stderr, so an "Error" line, for example from a busy file, counts as
    // not held.
    FHeld = output.contains("held") && !output.contains("Error");
}

ForeignLock::~ForeignLock()
{
    Release();
}

void ForeignLock::Release()
{
    // A shell that never started or has already quit leaves nothing to do, so the destructor after
    // an explicit Release adds nothing.
    if (FShell->state() == QProcess::NotRunning)
        return;
    // COMMIT ends the transaction, and closing the write channel gives the shell end of input; if
    // it has not finished after 10 s it is killed and awaited again.
    FShell->write("COMMIT;\n.quit\n");
    FShell->closeWriteChannel();
    if (!FShell->waitForFinished(10000))
        FShell->kill();
    FShell->waitForFinished(10000);
    FHeld = false;
}

const QByteArray DefaultSettingsText = "[main]\n"
                                       "db_file=%APPDATA%\\VRILA\\tasks.db\n"
                                       "night_hours_from=22\n"
                                       "night_hours_to=7\n"
                                       "theme=Turquoise Gray\n"
                                       "default_duedatetime=0\n"
                                       "time_granularity=10\n"
                                       "close_minimizes=1\n";

QDateTime At(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

QProcessEnvironment DataFolderTest::ProgramEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no display and the offscreen platform, the started program opens no window; HOME also
    // points at the data folder.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("APPDATA"), AppData());
    env.insert(QStringLiteral("HOME"), AppData());
    return env;
}

QStringList DataFolderTest::FilesHolding(const QString &text) const
{
    QStringList found;
    // Hidden files and subfolders are searched too, and the text is compared as UTF-8 bytes.
    QDirIterator files(AppData(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        if (ReadFile(file).contains(text.toUtf8()))
            found << file;
    }
    return found;
}
