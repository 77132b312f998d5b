/*
 * Builds a benchmark database from a fixed-seed generator, and a temporary data folder that the
 * program's settings and database connection are pointed at. MakeDatabase opens a connection of
 * its own, creates the schema, index and side tables, inserts three tags, then the tasks with
 * their tag links and optional reminder offsets in one transaction, and removes the connection
 * afterwards. DataFolder redirects APPDATA, drops the cached settings and connection, and writes
 * the database at the program's default path.
 */
#include "bench_db.h"

#include "qor_utils.h"
#include "tasks_db.h"
#include "tasks_settings.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

namespace bench {
// Must match the tag ids inserted in MakeDatabase, since every tag link refers to one of them.
const QStringList TagIds{QStringLiteral("TagAaaaaaaaaaaaa"), QStringLiteral("TagBbbbbbbbbbbbb"),
                         QStringLiteral("TagCcccccccccccc")};

namespace {
QString RandomId(QRandomGenerator &random)
{
    QString id;
    // Each character is 65 plus 0 or 32 plus 0 to 24, so an upper- or lower-case letter from A to
    // Y.
    for (int i = 0; i < 16; ++i)
        id.append(QChar(65 + 32 * static_cast<int>(random.bounded(2)) + static_cast<int>(random.bounded(25))));
    return id;
}

QString Stored(const QDateTime &value)
{
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
} // namespace

void MakeDatabase(const QString &path, int listed, int history, int remindBefore)
{
    // An existing file is removed first so the schema statements start from nothing.
    QFile::remove(path);
    {
        // The inner block ends the QSqlDatabase and QSqlQuery objects before removeDatabase, which
        // Qt needs to drop the connection without one still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_seed"));
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("%s", qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        for (const char *statement : SchemaStatements)
            q.exec(QString::fromLatin1(statement));
        for (const char *statement : IndexStatements)
            q.exec(QString::fromLatin1(statement));
        for (const char *statement : SideTableStatements)
            q.exec(QString::fromLatin1(statement));
        db.transaction();
        q.exec(QStringLiteral("insert into tags (tagid, title, color, createddt) values ('TagAaaaaaaaaaaaa','Work',255,"
                              "'2020-01-01 00:00:00'), ('TagBbbbbbbbbbbbb','Home',65280,'2020-01-01 00:00:00'), "
                              "('TagCcccccccccccc','Errands',16711680,'2020-01-01 00:00:00')"));
        QSqlQuery task(db), link(db);
        task.prepare(QStringLiteral("insert into tasks (taskid, summary, note, createddt, duedt, finisheddt) "
                                    "values (?, ?, ?, ?, ?, ?)"));
        link.prepare(QStringLiteral("insert into tags_tasks (tagid, taskid) values (?, ?)"));
        // A fixed seed makes the same arguments give the same file.
        QRandomGenerator random(20260504);
        const QDateTime start(Today.addDays(-30), QTime(0, 0));
        // A QVariant of string type with no value binds as SQL NULL.
        const QVariant null(QMetaType::fromType<QString>());
        int historyLeft = history;
        for (int i = 0; i < listed + history; ++i) {
            // Exactly `history` of them, each row as likely as any other to be one.
            const bool old = static_cast<int>(random.bounded(listed + history - i)) < historyLeft;
            historyLeft -= old ? 1 : 0;
            const QString id = RandomId(random);
            task.bindValue(0, id);
            task.bindValue(1, QStringLiteral("Task number %1 of the list").arg(i));
            task.bindValue(2, i % 5 == 0 ? QVariant(QStringLiteral("a note of some length")) : null);
            // Creation times step by 600 s from 1500 days back, so row 6 is created one hour after
            // row 0.
            task.bindValue(3, Stored(QDateTime(Today.addDays(-1500), QTime(0, 0)).addSecs(i * 600)));
            // One in four has no due time; the others fall on one of 96 × 90 quarter hours,
            // covering 90 days from 30 days before today.
            task.bindValue(4, random.bounded(4) == 0 ? null : QVariant(Stored(start.addSecs(900 * random.bounded(96 * 90)))));
            QVariant finished = null;
            // History rows end 1 to 1500 days ago at a whole hour; one open row in a hundred ends
            // today before noon.
            if (old)
                finished = Stored(QDateTime(Today.addDays(-1 - random.bounded(1500)), QTime(random.bounded(24), 0)));
            else if (random.bounded(100) == 0)
                finished = Stored(QDateTime(Today, QTime(random.bounded(12), random.bounded(60))));
            task.bindValue(5, finished);
            if (!task.exec())
                qFatal("%s", qPrintable(task.lastError().text()));
            for (const QString &tag : TagIds) {
                if (random.bounded(2) == 0)
                    continue;
                link.bindValue(0, tag);
                link.bindValue(1, id);
                link.exec();
            }
        }
        if (remindBefore > 0) {
            // A generator of their own, so the tasks come out as they do without offsets.
            QRandomGenerator draw(20261214);
            QSqlQuery open(db), offset(db);
            open.exec(QStringLiteral("select taskid from tasks where finisheddt isnull and duedt notnull order by taskid limit %1")
                          .arg(remindBefore));
            offset.prepare(QStringLiteral("insert into task_reminders (taskid, minutesbefore) values (?, ?)"));
            const int ahead[] = {5, 15, 30, 60, 1440};
            while (open.next()) {
                const QString id = open.value(0).toString();
                QList<int> minutes{0, ahead[draw.bounded(5)]};
                if (draw.bounded(2) == 0)
                    minutes << ahead[draw.bounded(5)];
                std::sort(minutes.begin(), minutes.end());
                // Sorting and unique drop a repeated offset, for example {0, 15, 15} becomes {0,
                // 15}.
                minutes.erase(std::unique(minutes.begin(), minutes.end()), minutes.end());
                for (int before : minutes) {
                    offset.bindValue(0, id);
                    offset.bindValue(1, before);
                    if (!offset.exec())
                        qFatal("%s", qPrintable(offset.lastError().text()));
                }
            }
        }
        if (!db.commit())
            qFatal("%s", qPrintable(db.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_seed"));
}

// APPDATA is set before ResetEnvVarsTable, and the connection and settings are freed before
// getSettings, so both are taken afresh from the new folder.
DataFolder::DataFolder(int listed, int history)
{
    qputenv("APPDATA", Temp.path().toLocal8Bit());
    ResetEnvVarsTable();
    freeDB();
    freeSettings(true);
    getSettings();
    if (listed > 0 || history > 0)
        MakeDatabase(PathFromSetting(tasks::DefaultDatabaseFile()), listed, history);
}

// Frees the connection and settings first; Temp is destroyed after this body, removing the folder
// and its files.
DataFolder::~DataFolder()
{
    freeDB();
    freeSettings(true);
}
} // namespace bench
