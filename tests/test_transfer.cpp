#include "tasks_transfer.h"

#include "bench_db.h"
#include "qor_clock.h"
#include "tasks_csv.h"
#include "tasks_db.h"
#include "tasks_settings.h"
#include "tasks_statements.h"
#include "tasks_undo.h"
#include "test_support.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

namespace {

class TransferTest : public DataFolderTest
{
protected:
    // Generated tasks (the benchmarks' generator) copied into the test's database.
    void Seed(int listed, int history)
    {
        // getSettings runs first, and the generated file is then written into the data folder.
        // mkpath does nothing when the folder already exists.
        getSettings();
        QDir().mkpath(DataPath());
        const QString source = DataPath(QStringLiteral("generated.db"));
        bench::MakeDatabase(source, listed, history);
        // Attaching lets plain insert-selects copy whole tables, which relies on both databases
        // having the same columns in the same order in tasks, tags and tags_tasks.
        Exec(QStringLiteral("attach database '%1' as generated").arg(source));
        Exec(QStringLiteral("insert into tasks select * from generated.tasks"));
        Exec(QStringLiteral("insert into tags select * from generated.tags"));
        Exec(QStringLiteral("insert into tags_tasks select * from generated.tags_tasks"));
        // Detaching releases the generated file, so later statements see only the test database.
        Exec(QStringLiteral("detach database generated"));
    }

    // keepTags leaves the tag rows so that an import can link to them. Links are always removed,
    // since they belong to the deleted tasks.
    void Empty(bool keepTags = false)
    {
        Exec(QStringLiteral("delete from tasks"));
        if (!keepTags)
            Exec(QStringLiteral("delete from tags"));
        Exec(QStringLiteral("delete from tags_tasks"));
    }

    // Each task as one text: what the given columns hold and its tags' titles in order.
    QStringList Rows(const QString &columns, const QString &order = QStringLiteral("ts.taskid"))
    {
        // Tag titles are sorted, comma-joined and appended after a "|", and the part is empty when
        // a task has none. A task tagged Work and Home therefore ends in "|Home,Work" whatever
        // order its links were stored in.
        return Column(QStringLiteral("select %1 || '|' || ifnull((select group_concat(title, ',') from (select tg.title "
                                     "from tags_tasks tt join tags tg on tg.tagid=tt.tagid where tt.taskid=ts.taskid "
                                     "order by tg.title)), '') from tasks ts order by %2")
                          .arg(columns, order));
    }

    QString File(const QString &name, const QByteArray &content)
    {
        const QString path = DataPath(name);
        WriteFile(path, content);
        return path;
    }

    int Count(const QString &table) { return Value(QStringLiteral("select count(*) from %1").arg(table)).toInt(); }
};

// A null note prints as empty text, while null times print as "-", so a missing time stays
// distinct from one that is set.
const QString AllColumns = QStringLiteral(
    "ts.taskid || '|' || ts.summary || '|' || ifnull(ts.note, '') || '|' || ifnull(ts.createddt, '-') || '|' || "
    "ifnull(ts.duedt, '-') || '|' || ifnull(ts.finisheddt, '-')");

} // namespace

TEST_F(TransferTest, TenThousandTasksComeBackThroughTheProgramsOwnCSVByteForByte)
{
    // 2000 listed tasks and 8000 in history, ten thousand in all, matching the Added count below.
    Seed(2000, 8000);
    const QString first = DataPath(QStringLiteral("first.csv")), second = DataPath(QStringLiteral("second.csv"));
    ExportTasksToCSV(first);
    const QString columns = QStringLiteral("select %1 from tasks ts order by ts.taskid").arg(AllColumns);
    const QStringList before = Column(columns);
    const int links = Count(QStringLiteral("tags_tasks"));
    // The tags stay, so the imported links find them, and the count of three afterwards shows that
    // the import created none.
    Empty(true);

    const TtasksImportOutcome outcome = ImportTasksFile(getDB(), TtasksFileFormat::Csv, first, nullptr);
    EXPECT_EQ(outcome.Added, 10000);
    EXPECT_EQ(outcome.LinksLeftOut, 0);
    ExportTasksToCSV(second);
    // Exporting the imported data gives the first file byte for byte, which checks the form and
    // order of every field.
    EXPECT_EQ(ReadFile(second), ReadFile(first));
    EXPECT_EQ(Count(QStringLiteral("tags")), 3);
    EXPECT_EQ(Count(QStringLiteral("tags_tasks")), links);
    EXPECT_EQ(Column(columns), before);
}

TEST_F(TransferTest, TagIdsThatNoTagHereHasAreLeftOutOfACSVImportAndCounted)
{
    // Exported on another computer: one tag id is known here (in another letter case), two are not.
    const QString work = AddTag(QStringLiteral("Work"));
    // The known tag id is upper-cased to show that tag ids match in any letter case, and the last
    // record has no line end.
    const QByteArray csv = "\xEF\xBB\xBFtaskid;summary;note;createddt;duedt;finisheddt;tagsids\r\n"
                           "TaskOneAaaaaaaaa;one;;2026-01-01 10:00:00;1899-12-30 00:00:00;1899-12-30 00:00:00;" +
                           work.toUpper().toLatin1() + ",NoSuchTagId00000\r\n"
                           "TaskTwoAaaaaaaaa;two;;2026-01-01 10:00:00;1899-12-30 00:00:00;1899-12-30 00:00:00;NoSuchTagId00000,OtherUnknownIdXx\r\n"
                           "TaskThreeAaaaaaa;three;;2026-01-01 10:00:00;1899-12-30 00:00:00;1899-12-30 00:00:00;";
    const TtasksImportOutcome outcome =
        ImportTasksFile(getDB(), TtasksFileFormat::Csv, File(QStringLiteral("other.csv"), csv), nullptr);
    EXPECT_EQ(outcome.Added, 3);
    // One unknown id on the first row and two on the second make three links left out, and no tag
    // is created for any of them.
    EXPECT_EQ(outcome.LinksLeftOut, 3);
    EXPECT_TRUE(outcome.NewTags.isEmpty());
    EXPECT_EQ(Column(QStringLiteral("select title from tags")), QStringList{"Work"});
    EXPECT_EQ(Rows(QStringLiteral("ts.summary"), QStringLiteral("ts.summary")), (QStringList{"one|Work", "three|", "two|"}));
}

TEST_F(TransferTest, ACSVSavedAgainByASpreadsheetKeepsANoteOfSeveralLinesAndNamesLinesRight)
{
    const QByteArray head = "taskid;summary;note;createddt;duedt;finisheddt;tagsids\n";
    const QByteArray tail = ";2026-01-01 10:00:00;1899-12-30 00:00:00;1899-12-30 00:00:00;\n";
    // The note holds an empty line, a quote and the separator; the record runs over five lines.
    const QByteArray noted = "NotedAaaaaaaaaaa;\"Call \"\"Jo\"\"; then\";\"first\n\nthird; \"\"quoted\"\"\n\nfifth\"" + tail;
    // In this record the quotes stay part of both the summary and the note, as the expected rows
    // below show.
    const QByteArray plain = "PlainAaaaaaaaaaa;\"Quoted\" as typed;\"whole\"" + tail;
    const TtasksImportOutcome outcome =
        ImportTasksFile(getDB(), TtasksFileFormat::Csv, File(QStringLiteral("sheet.csv"), head + noted + plain), nullptr);
    EXPECT_EQ(outcome.Added, 2);
    EXPECT_EQ(Rows(QStringLiteral("ts.summary || '|' || ts.note"), QStringLiteral("ts.taskid")),
              (QStringList{"Call \"Jo\"; then|first\n\nthird; \"quoted\"\n\nfifth|",
                           "\"Quoted\" as typed|\"whole\"|"}));

    // A task id used twice is named at the line each record starts on, after records of several lines.
    const struct {
        const char *what;
        QByteArray text;
        int line;
        QString first;
    } cases[] = {
        {"after a record of five lines", head + noted + plain + noted, 8, QStringLiteral("line 2")},
        {"twice after it", head + plain + noted + plain, 8, QStringLiteral("line 2")},
        {"a row short of columns after it", head + noted + "ShortAaaaaaaaaaa;short\n", 7, QString()},
    };
    for (const auto &c : cases) {
        try {
            TasksFromCSV(c.text);
            ADD_FAILURE() << c.what << ": read";
        } catch (const EtasksFormatError &error) {
            EXPECT_EQ(error.Line(), c.line) << c.what << ": " << error.Message().toStdString();
            EXPECT_TRUE(error.Message().contains(c.first)) << c.what << ": " << error.Message().toStdString();
        }
    }
}

TEST_F(TransferTest, TenThousandTasksComeBackThroughIcalendarWithEveryValue)
{
    Seed(2000, 8000);
    // Rows are captured before the export, because Empty below removes the tags as well.
    const QStringList before = Rows(AllColumns);
    const QString file = DataPath(QStringLiteral("tasks.ics"));
    EXPECT_EQ(ExportTasksFile(getDB(), TtasksFileFormat::Icalendar, file), 10000);
    Empty();
    // A lower-case "work" tag under another id is already present, so imported links go to it
    // instead of creating "Work".
    Exec(QStringLiteral("insert into tags (tagid, title, color) values ('OtherIdOfWorkTag', 'work', 255)"));

    const TtasksImportOutcome outcome = ImportTasksFile(getDB(), TtasksFileFormat::Icalendar, file, nullptr);
    EXPECT_EQ(outcome.Added, 10000);
    QStringList made = outcome.NewTags;
    made.sort();
    EXPECT_EQ(made, (QStringList{"Errands", "Home"})); // "Work" found the tag there in another case
    QStringList after = Rows(AllColumns);
    // The reused tag's title is lower case, so it is mapped back before comparing. "|work" catches
    // it as a first title and ",work" later in a list.
    after.replaceInStrings(QStringLiteral("|work"), QStringLiteral("|Work")).replaceInStrings(QStringLiteral(",work"), QStringLiteral(",Work"));
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        ASSERT_EQ(after[i], before[i]) << i;
    // A tag created by the import gets colour 0.
    EXPECT_EQ(Value(QStringLiteral("select color from tags where title='Home'")), QStringLiteral("0"));
}

TEST_F(TransferTest, TenThousandTasksComeBackThroughTodoTxtAsFarAsItHoldsThem)
{
    Seed(2000, 8000);
    // Only the summary, the day of each time and the tag titles are compared, ordered by summary.
    const QString columns = QStringLiteral("ts.summary || '|' || ifnull(date(ts.createddt), '-') || '|' || "
                                           "ifnull(date(ts.duedt), '-') || '|' || ifnull(date(ts.finisheddt), '-')");
    const QStringList before = Rows(columns, QStringLiteral("ts.summary"));
    const QString file = DataPath(QStringLiteral("todo.txt"));
    EXPECT_EQ(ExportTasksFile(getDB(), TtasksFileFormat::TodoTxt, file), 10000);
    Empty();

    const TtasksImportOutcome outcome = ImportTasksFile(getDB(), TtasksFileFormat::TodoTxt, file, nullptr);
    EXPECT_EQ(outcome.Added, 10000);
    const QStringList after = Rows(columns, QStringLiteral("ts.summary"));
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        ASSERT_EQ(after[i], before[i]) << i;
}

TEST_F(TransferTest, BadInputNamesItsLineAndImportsNothing)
{
    const QByteArray csvHead = "\xEF\xBB\xBFtaskid;summary;note;createddt;duedt;finisheddt;tagsids\r\n";
    const QByteArray csvRow = "AaaaBbbbCcccDddd;fine;;2026-01-01 10:00:00;1899-12-30 00:00:00;1899-12-30 00:00:00;\r\n";
    const QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:a\r\nSUMMARY:fine\r\nEND:VTODO\r\n";
    const struct {
        const char *what;
        TtasksFileFormat format;
        QByteArray text;
        int line;
    } cases[] = {
        {"csv of another program", TtasksFileFormat::Csv, "name,when\r\nx,y\r\n", 1},
        {"csv row short of columns", TtasksFileFormat::Csv, csvHead + csvRow + "EeeeFfff;short\r\n", 3},
        {"csv date that is none", TtasksFileFormat::Csv, csvHead + csvRow + "EeeeFfff;s;;2026-02-30 10:00:00;;;\r\n", 3},
        {"csv escape it never writes", TtasksFileFormat::Csv, csvHead + "EeeeFfff;a\\x;;;;;\r\n", 2},
        {"csv task id twice", TtasksFileFormat::Csv, csvHead + csvRow + csvRow, 3},
        {"csv empty file", TtasksFileFormat::Csv, "", 1},
        {"ics unclosed calendar", TtasksFileFormat::Icalendar, ics + "BEGIN:VTODO\r\nDUE:20261224T180000Z\r\n", 8},
        {"ics due that is no time", TtasksFileFormat::Icalendar,
         ics + "BEGIN:VTODO\r\nUID:b\r\nDUE:soon\r\nEND:VTODO\r\nEND:VCALENDAR\r\n", 9},
        {"ics rule the program cannot repeat by", TtasksFileFormat::Icalendar,
         ics + "BEGIN:VTODO\r\nUID:b\r\nRRULE:FREQ=MINUTELY\r\nEND:VTODO\r\nEND:VCALENDAR\r\n", 9},
        {"todo.txt due that is no day", TtasksFileFormat::TodoTxt, "first\nsecond\nthird due:2026-02-30\n", 3},
        {"todo.txt completion date that is no day", TtasksFileFormat::TodoTxt, "open\r\nx 2026-13-01 done\r\n", 2},
        {"todo.txt two due dates", TtasksFileFormat::TodoTxt, "a due:2026-01-01 due:2026-01-02\n", 1},
        {"todo.txt line of dates only", TtasksFileFormat::TodoTxt, "fine\n\nx 2026-01-02 2026-01-01 +tag\n", 3},
        {"todo.txt not UTF-8", TtasksFileFormat::TodoTxt, "fine\nbad \xFF byte\n", 2},
    };
    // One task exists before every case. It must be the only task afterwards, and no tag may
    // appear, so a rejected file changes nothing.
    const QString kept = AddTask(QStringLiteral("kept"));
    for (const auto &c : cases) {
        // Every case overwrites the same file.
        const QString file = File(QStringLiteral("bad.txt"), c.text);
        try {
            ImportTasksFile(getDB(), c.format, file, nullptr);
            ADD_FAILURE() << c.what << ": imported";
        } catch (const EtasksFormatError &error) {
            EXPECT_EQ(error.Line(), c.line) << c.what << ": " << error.Message().toStdString();
        }
        EXPECT_EQ(Column(QStringLiteral("select taskid from tasks")), QStringList{kept}) << c.what;
        EXPECT_EQ(Count(QStringLiteral("tags")), 0) << c.what;
    }
    // Nothing was read, so nothing needed a copy.
    EXPECT_FALSE(QDir(DataPath(QStringLiteral("backups"))).exists());
}

TEST_F(TransferTest, AUidThatIsThereUpdatesItsTaskAndAnImportIsOneUndoStep)
{
    // The fixed clock supplies "now" as the finish time of the task marked done without a
    // COMPLETED time and as the creation time of the new task.
    qor::SetFixedNow(QDateTime(QDate(2026, 12, 14), QTime(9, 30)));
    const QString tag = AddTag(QStringLiteral("Work"), 255);
    const QString known = AddTask(QStringLiteral("old summary"), QDateTime(), QDateTime(), QStringLiteral("2026-01-02 03:04:05"));
    const QString other = AddTask(QStringLiteral("untouched"));
    Tag(known, tag);
    const QStringList before = Rows(AllColumns);
    // The first to-do carries the id of an existing task, marks it completed, and names the
    // existing tag in other letters plus one new tag. The second to-do's UID has blanks and a
    // comma.
    const QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:" + known.toLatin1() +
                           "\r\nSUMMARY:new summary\r\nSTATUS:COMPLETED\r\nCATEGORIES:WORK,Garden\r\nEND:VTODO\r\n"
                           "BEGIN:VTODO\r\nUID:Strange UID with blanks, and more\r\nSUMMARY:added\r\n"
                           "DUE:20261224T180000\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    const QString file = File(QStringLiteral("tasks.ics"), ics);

    TtasksUndoHistory history;
    TtasksImportOutcome outcome = ImportTasksFile(getDB(), TtasksFileFormat::Icalendar, file, &history);
    EXPECT_EQ(outcome.Updated, 1);
    EXPECT_EQ(outcome.Added, 1);
    EXPECT_EQ(outcome.NewTags, QStringList{"Garden"});
    // An import that changes data leaves a backup file, whose path the outcome reports.
    EXPECT_FALSE(outcome.Backup.isEmpty());
    EXPECT_TRUE(QFile::exists(outcome.Backup));
    const QString addedId = TaskIdForUid(QStringLiteral("Strange UID with blanks, and more"));
    // TaskIds lists the touched tasks in file order, and the new one's id is found through its
    // UID.
    EXPECT_EQ(outcome.TaskIds, (QStringList{known, addedId}));
    // The creation time the file does not give stays; done without a time is done now.
    EXPECT_EQ(Value(QStringLiteral("select summary || '|' || createddt || '|' || finisheddt from tasks where taskid='%1'").arg(known)),
              QStringLiteral("new summary|2026-01-02 03:04:05|2026-12-14 09:30:00"));
    EXPECT_EQ(Value(QStringLiteral("select duedt || '|' || createddt from tasks where taskid='%1'").arg(addedId)),
              QStringLiteral("2026-12-24 18:00:00|2026-12-14 09:30:00"));
    EXPECT_EQ(Count(QStringLiteral("tags")), 2);

    // The same file again finds both tasks; it changes nothing, so it leaves no step to undo.
    outcome = ImportTasksFile(getDB(), TtasksFileFormat::Icalendar, file, &history);
    EXPECT_EQ(outcome.Updated, 2);
    EXPECT_EQ(outcome.Added, 0);
    EXPECT_EQ(Count(QStringLiteral("tasks")), 3);
    EXPECT_EQ(history.UndoDepth(), 1);

    // A single undo reverses the whole first import, and every task row and its tags match what
    // was captured before it.
    const TtasksUndoOutcome undone = history.Undo(getDB());
    EXPECT_TRUE(undone.Applied);
    EXPECT_EQ(undone.Kind, TtasksStepKind::Import);
    EXPECT_EQ(Rows(AllColumns), before);
    // Redo reapplies the import, and the task count is back to three.
    EXPECT_TRUE(history.Redo(getDB()).Applied);
    EXPECT_EQ(Count(QStringLiteral("tasks")), 3);
    (void)other;
}

namespace {
// A Python 3 with Debian's icalendar module; empty when there is none.
QString PythonWithIcalendar()
{
    // The PATH lookup comes first, then /usr/bin directly, and an empty result is skipped.
    QStringList candidates{QStandardPaths::findExecutable(QStringLiteral("python3")),
                           QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")})};
    for (const QString &python : candidates) {
        if (python.isEmpty())
            continue;
        QProcess probe;
        // A Python counts only if importing the module ends normally with exit code 0.
        probe.start(python, {QStringLiteral("-c"), QStringLiteral("import icalendar")});
        if (probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return python;
    }
    return QString();
}

QByteArray RunPython(const QString &python, const QString &script, const QStringList &args)
{
    QProcess run;
    // The script runs with -c, so args arrive as sys.argv[1] onward. Failures are recorded as
    // gtest expectations rather than thrown, and the output is returned either way.
    run.start(python, QStringList{QStringLiteral("-c"), script} + args);
    EXPECT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    return run.readAllStandardOutput();
}
} // namespace

TEST_F(TransferTest, PythonsIcalendarReadsOurFilesAndWritesFilesWeRead)
{
    const QString python = PythonWithIcalendar();
    if (python.isEmpty())
        GTEST_SKIP() << "no python3 with the icalendar module";
    // Times are compared in this zone. The script converts to local time, so the 18:00 local due
    // exported by the program reads back as 18:00.
    LocalZone zone("Europe/Berlin");
    const QString work = AddTag(QStringLiteral("Work"));
    const QString open = AddTask(QStringLiteral("Call Jörg; then, maybe"), QDateTime(QDate(2026, 12, 24), QTime(18, 0)),
                                 QDateTime(), QStringLiteral("2026-07-01 12:00:00"));
    const QString done = AddTask(QStringLiteral("Done one"), QDateTime(), QDateTime(QDate(2026, 12, 1), QTime(8, 15)),
                                 QStringLiteral("2026-01-15 10:00:00"));
    Exec(QStringLiteral("update tasks set note='line one\nline two, with a comma' where taskid='%1'").arg(open));
    Tag(open, work);
    // One monthly rule on the last Friday in calendar mode, and one rule every three days in
    // after-done mode.
    StoreRepeatOf(getDB(), open, TtasksRepeat{QStringLiteral("FREQ=MONTHLY;BYDAY=-1FR"), TtasksRepeatMode::Calendar});
    StoreRepeatOf(getDB(), done, TtasksRepeat{QStringLiteral("FREQ=DAILY;INTERVAL=3"), TtasksRepeatMode::AfterDone});
    const QString ours = DataPath(QStringLiteral("ours.ics"));
    ExportTasksFile(getDB(), TtasksFileFormat::Icalendar, ours);

    // Prints every VTODO as JSON, with times in the local zone, categories flattened into one
    // list, and the repeat mode property as text.
    const QString read = QStringLiteral(
        "import sys, json, icalendar\n"
        "cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())\n"
        "def t(c, name):\n"
        "    v = c.get(name)\n"
        "    return None if v is None else v.dt.astimezone().strftime('%Y-%m-%d %H:%M:%S')\n"
        "out = []\n"
        "for c in cal.walk('VTODO'):\n"
        "    cats = c.get('CATEGORIES')\n"
        "    cats = [] if cats is None else cats if isinstance(cats, list) else [cats]\n"
        "    out.append({'uid': str(c['UID']), 'summary': str(c['SUMMARY']), 'note': str(c.get('DESCRIPTION', '')),\n"
        "                'due': t(c, 'DUE'), 'created': t(c, 'CREATED'), 'completed': t(c, 'COMPLETED'),\n"
        "                'status': str(c['STATUS']), 'categories': [str(x) for p in cats for x in p.cats],\n"
        "                'rrule': c['RRULE'].to_ical().decode() if 'RRULE' in c else None,\n"
        "                'mode': str(c.get('X-VRILA-REPEAT-MODE', ''))})\n"
        "print(json.dumps(out))\n");
    const QJsonArray parsed = QJsonDocument::fromJson(RunPython(python, read, {ours})).array();
    ASSERT_EQ(parsed.size(), 2);
    const QJsonObject first = parsed[0].toObject(), second = parsed[1].toObject();
    EXPECT_EQ(first[QStringLiteral("uid")].toString(), open);
    EXPECT_EQ(first[QStringLiteral("summary")].toString(), QStringLiteral("Call Jörg; then, maybe"));
    EXPECT_EQ(first[QStringLiteral("note")].toString(), QStringLiteral("line one\nline two, with a comma"));
    EXPECT_EQ(first[QStringLiteral("due")].toString(), QStringLiteral("2026-12-24 18:00:00"));
    EXPECT_EQ(first[QStringLiteral("created")].toString(), QStringLiteral("2026-07-01 12:00:00"));
    EXPECT_TRUE(first[QStringLiteral("completed")].isNull());
    EXPECT_EQ(first[QStringLiteral("status")].toString(), QStringLiteral("NEEDS-ACTION"));
    EXPECT_EQ(first[QStringLiteral("categories")].toArray(), QJsonArray{QStringLiteral("Work")});
    EXPECT_EQ(first[QStringLiteral("rrule")].toString(), QStringLiteral("FREQ=MONTHLY;BYDAY=-1FR"));
    // A calendar-mode rule exports an empty mode, and only the after-done rule is marked.
    EXPECT_EQ(first[QStringLiteral("mode")].toString(), QString());
    EXPECT_EQ(second[QStringLiteral("rrule")].toString(), QStringLiteral("FREQ=DAILY;INTERVAL=3"));
    EXPECT_EQ(second[QStringLiteral("mode")].toString(), QStringLiteral("after-done"));
    EXPECT_EQ(second[QStringLiteral("uid")].toString(), done);
    EXPECT_EQ(second[QStringLiteral("completed")].toString(), QStringLiteral("2026-12-01 08:15:00"));
    EXPECT_EQ(second[QStringLiteral("status")].toString(), QStringLiteral("COMPLETED"));
    EXPECT_TRUE(second[QStringLiteral("due")].isNull());

    // The peer file has UTC times, a comma inside one category, a rule with a count, and a
    // completed task whose due is a date without a time.
    const QString write = QStringLiteral(
        "import sys, datetime, icalendar\n"
        "cal = icalendar.Calendar()\n"
        "cal.add('prodid', '-//peer//EN')\n"
        "cal.add('version', '2.0')\n"
        "t = icalendar.Todo()\n"
        "t.add('uid', 'peer-1@example.org')\n"
        "t.add('summary', 'From the peer, with; marks')\n"
        "t.add('description', 'two\\nlines')\n"
        "t.add('due', datetime.datetime(2026, 12, 24, 17, 0, tzinfo=datetime.timezone.utc))\n"
        "t.add('created', datetime.datetime(2026, 11, 1, 9, 0, tzinfo=datetime.timezone.utc))\n"
        "t.add('categories', ['Work', 'Red, blue'])\n"
        "t.add('rrule', {'freq': 'monthly', 'bymonthday': -1, 'count': 6})\n"
        "cal.add_component(t)\n"
        "d = icalendar.Todo()\n"
        "d.add('uid', 'peer-2@example.org')\n"
        "d.add('summary', 'Finished at the peer')\n"
        "d.add('due', datetime.date(2026, 12, 20))\n"
        "d.add('status', 'COMPLETED')\n"
        "d.add('completed', datetime.datetime(2026, 12, 2, 7, 30, tzinfo=datetime.timezone.utc))\n"
        "cal.add_component(d)\n"
        "open(sys.argv[1], 'wb').write(cal.to_ical())\n");
    const QString theirs = DataPath(QStringLiteral("theirs.ics"));
    RunPython(python, write, {theirs});
    const TtasksImportOutcome outcome = ImportTasksFile(getDB(), TtasksFileFormat::Icalendar, theirs, nullptr);
    EXPECT_EQ(outcome.Added, 2);
    EXPECT_EQ(outcome.NewTags, QStringList{"Red, blue"});
    // The peer's 09:00 and 17:00 UTC read back as 10:00 and 18:00 in Berlin's winter time. The
    // finished task's file gives no creation time, so the expected value is read from the
    // database.
    EXPECT_EQ(Rows(AllColumns, QStringLiteral("ts.taskid")).filter(QStringLiteral("peer-")),
              (QStringList{"peer-1@example.org|From the peer, with; marks|two\nlines|2026-11-01 10:00:00|"
                           "2026-12-24 18:00:00|-|Red, blue,Work",
                           "peer-2@example.org|Finished at the peer||" +
                               Value(QStringLiteral("select createddt from tasks where taskid='peer-2@example.org'")) +
                               "|2026-12-20 00:00:00|2026-12-02 08:30:00|"}));
    // The stored rule lists COUNT ahead of BYMONTHDAY.
    EXPECT_EQ(SelectRepeatOf(getDB(), QStringLiteral("peer-1@example.org")),
              (TtasksRepeat{QStringLiteral("FREQ=MONTHLY;COUNT=6;BYMONTHDAY=-1"), TtasksRepeatMode::Calendar}));
    // A to-do without RRULE stores no rule.
    EXPECT_TRUE(SelectRepeatOf(getDB(), QStringLiteral("peer-2@example.org")).IsNull());
}

TEST_F(TransferTest, RepeatRulesComeBackThroughIcalendarAndAToDoWithoutOneStopsRepeating)
{
    const QString weekly = AddTask(QStringLiteral("stand-up"), QDateTime(QDate(2026, 12, 14), QTime(9, 30)));
    const QString afterDone = AddTask(QStringLiteral("water the plants"));
    const QString plain = AddTask(QStringLiteral("once"));
    const TtasksRepeat weeklyRule{QStringLiteral("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"), TtasksRepeatMode::Calendar};
    const TtasksRepeat afterDoneRule{QStringLiteral("FREQ=DAILY;INTERVAL=3"), TtasksRepeatMode::AfterDone};
    StoreRepeatOf(getDB(), weekly, weeklyRule);
    StoreRepeatOf(getDB(), afterDone, afterDoneRule);
    const QString file = DataPath(QStringLiteral("tasks.ics"));
    ExportTasksFile(getDB(), TtasksFileFormat::Icalendar, file);
    // Both tables are cleared, so the rules can only come back from the file.
    Exec(QStringLiteral("delete from tasks"));
    Exec(QStringLiteral("delete from task_repeats"));

    TtasksUndoHistory history;
    ImportTasksFile(getDB(), TtasksFileFormat::Icalendar, file, &history);
    EXPECT_EQ(SelectRepeatOf(getDB(), weekly), weeklyRule);
    EXPECT_EQ(SelectRepeatOf(getDB(), afterDone), afterDoneRule);
    EXPECT_TRUE(SelectRepeatOf(getDB(), plain).IsNull());

    // The file is what the task is now: its to-do without a rule ends the stored one, and undo
    // brings it back.
    const QString without = File(QStringLiteral("plain.ics"),
                                 "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:" + weekly.toLatin1() +
                                     "\r\nSUMMARY:stand-up\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
    ImportTasksFile(getDB(), TtasksFileFormat::Icalendar, without, &history);
    EXPECT_TRUE(SelectRepeatOf(getDB(), weekly).IsNull());
    // Undoing the second import restores the rule that it ended.
    EXPECT_TRUE(history.Undo(getDB()).Applied);
    EXPECT_EQ(SelectRepeatOf(getDB(), weekly), weeklyRule);
}

TEST_F(TransferTest, AnAllDayDueStaysADayAndRemindersGoOutAsAlarmsAndComeBack)
{
    LocalZone zone("Europe/Berlin");
    const QString allDay = AddTask(QStringLiteral("all day"), QDateTime(QDate(2026, 12, 24), QTime(0, 0)));
    const QString timed = AddTask(QStringLiteral("timed"), QDateTime(QDate(2026, 12, 24), QTime(18, 0)));
    const QString plain = AddTask(QStringLiteral("at the due time"), QDateTime(QDate(2026, 12, 27), QTime(9, 0)));
    const QString undated = AddTask(QStringLiteral("no due"));
    // Reminders are minutes before the due time: 15 and 60 for the timed task, and 1440 for the
    // all-day one.
    StoreRemindBefore(getDB(), timed, {15, 60});
    StoreRemindBefore(getDB(), allDay, {1440});
    const QString file = DataPath(QStringLiteral("tasks.ics"));
    ExportTasksFile(getDB(), TtasksFileFormat::Icalendar, file);
    const QByteArray text = ReadFile(file);
    // A due at local midnight is written as a date alone, while 18:00 in Berlin is written as
    // 17:00 UTC.
    EXPECT_TRUE(text.contains("DUE;VALUE=DATE:20261224\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("DUE:20261224T170000Z\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("TRIGGER;RELATED=END:-PT15M\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("TRIGGER;RELATED=END:-PT1H\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("TRIGGER;RELATED=END:-P1D\r\n")) << text.toStdString();
    // The task with a due time but no stored reminder gets a zero-offset alarm. The import does
    // not store it back, which leaves three reminder rows.
    EXPECT_TRUE(text.contains("TRIGGER;RELATED=END:PT0S\r\n")) << "the due time itself: " << text.toStdString();
    EXPECT_EQ(text.count("BEGIN:VALARM"), 4) << "none for the task without a due time";

    Exec(QStringLiteral("delete from tasks"));
    Exec(QStringLiteral("delete from task_reminders"));
    ImportTasksFile(getDB(), TtasksFileFormat::Icalendar, file, nullptr);
    // The date-only due comes back as local midnight.
    EXPECT_EQ(Value(QStringLiteral("select duedt from tasks where taskid='%1'").arg(allDay)), QStringLiteral("2026-12-24 00:00:00"));
    EXPECT_EQ(Value(QStringLiteral("select duedt from tasks where taskid='%1'").arg(timed)), QStringLiteral("2026-12-24 18:00:00"));
    EXPECT_EQ(SelectRemindBefore(getDB(), timed), (QList<int>{15, 60}));
    EXPECT_EQ(SelectRemindBefore(getDB(), allDay), QList<int>{1440});
    EXPECT_TRUE(SelectRemindBefore(getDB(), plain).isEmpty());
    EXPECT_EQ(Count(QStringLiteral("task_reminders")), 3);
    (void)undated;

    // Another program's to-do: a date without a time, and an alarm at a time before the due time.
    const QString peer = File(QStringLiteral("peer.ics"),
                              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:peer-day\r\nSUMMARY:peer\r\n"
                              "DUE;VALUE=DATE:20270105\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
                              "TRIGGER;VALUE=DATE-TIME:20270104T220000Z\r\nEND:VALARM\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
    ImportTasksFile(getDB(), TtasksFileFormat::Icalendar, peer, nullptr);
    EXPECT_EQ(Value(QStringLiteral("select duedt from tasks where taskid='peer-day'")), QStringLiteral("2027-01-05 00:00:00"));
    // An absolute alarm at 22:00 UTC on the eve is 23:00 in Berlin, one hour before the day's
    // midnight, so it becomes a 60-minute reminder.
    EXPECT_EQ(SelectRemindBefore(getDB(), QStringLiteral("peer-day")), QList<int>{60});
}

TEST_F(TransferTest, TodoTxtContextsComeBackAsContextsAndProjectsAsProjects)
{
    const QString work = AddTag(QStringLiteral("Work"));
    const QString file = File(QStringLiteral("todo.txt"),
                              "Call mum @phone +family\n"
                              "Write the report +work @office @phone\n"
                              "(A) Plain task\n");
    const TtasksImportOutcome outcome = ImportTasksFile(getDB(), TtasksFileFormat::TodoTxt, file, nullptr);
    EXPECT_EQ(outcome.Added, 3);
    // "+work" joins the existing "Work" tag in any letter case, while @phone, @office and +family
    // become new tags, and the (A) priority is not kept in the summary.
    EXPECT_EQ(Rows(QStringLiteral("ts.summary"), QStringLiteral("ts.summary")),
              (QStringList{"Call mum|family,phone", "Plain task|", "Write the report|Work,office,phone"}));

    const QString out = DataPath(QStringLiteral("out.txt"));
    ExportTasksFile(getDB(), TtasksFileFormat::TodoTxt, out);
    QStringList lines = QString::fromUtf8(ReadFile(out)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Without the creation date, each line's words in order: a task's tags come in no set order.
    for (QString &line : lines) {
        // mid(1) drops each line's first word, which is the creation date the export puts there.
        QStringList words = line.split(QLatin1Char(' ')).mid(1);
        words.sort();
        line = words.join(QLatin1Char(' '));
    }
    lines.sort();
    // Words sort case-sensitively, with capitals and symbols before lower-case letters.
    EXPECT_EQ(lines, (QStringList{"+Work @office @phone Write report the", "+family @phone Call mum", "Plain task"}));
    (void)work;
}

TEST_F(TransferTest, AnOlderCalendarFileLeavesTasksChangedHereSinceAsTheyAre)
{
    const QString finished = AddTask(QStringLiteral("finished here"));
    const QString untouched = AddTask(QStringLiteral("untouched here"));
    const QString stamped = AddTask(QStringLiteral("stamped only"));
    // The local change: ticked after the file's copy was written.
    Exec(QStringLiteral("update tasks set finisheddt='2026-12-01 10:00:00' where taskid in ('%1', '%2')").arg(finished, stamped));
    const auto todo = [](const QString &id, const char *summary, const char *stamps) {
        return "BEGIN:VTODO\r\nUID:" + id.toLatin1() + "\r\nSUMMARY:" + summary + "\r\nSTATUS:NEEDS-ACTION\r\n" + stamps +
               "END:VTODO\r\n";
    };
    // Times relative to the real clock: the database's change times are SQLite's own.
    const QByteArray past = "LAST-MODIFIED:20200101T000000Z\r\nDTSTAMP:20990101T000000Z\r\n";
    // One day ahead of the real clock, so this copy is newer than any change the database has just
    // stamped.
    const QByteArray future = QDateTime::currentDateTimeUtc().addDays(1).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
    const QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + todo(finished, "from the file", past) +
                           todo(untouched, "newer in the file", "LAST-MODIFIED:" + future + "\r\n") +
                           todo(stamped, "stamped in the file", "DTSTAMP:20200101T000000Z\r\n") +
                           todo(QStringLiteral("NewOneAaaaaaaaaa"), "new", past) + "END:VCALENDAR\r\n";
    const QString file = File(QStringLiteral("older.ics"), ics);

    TtasksImportOutcome outcome = ImportTasksFile(getDB(), TtasksFileFormat::Icalendar, file, nullptr);
    EXPECT_EQ(outcome.Added, 1);
    EXPECT_EQ(outcome.Updated, 1);
    // Kept counts the tasks whose local copy is newer. They keep their finish time and summary,
    // and the outcome names them by their local summaries.
    EXPECT_EQ(outcome.Kept, 2);
    EXPECT_EQ(outcome.UpdatedSummaries, QStringList{"newer in the file"});
    EXPECT_EQ(outcome.KeptSummaries, (QStringList{"finished here", "stamped only"}));
    EXPECT_EQ(Rows(QStringLiteral("ts.summary || '|' || ifnull(ts.finisheddt, '-')"), QStringLiteral("ts.summary")),
              (QStringList{"finished here|2026-12-01 10:00:00|", "new|-|", "newer in the file|-|",
                           "stamped only|2026-12-01 10:00:00|"}));

    // What the import stored is the file's copy: the same file again finds nothing changed since.
    outcome = ImportTasksFile(getDB(), TtasksFileFormat::Icalendar, file, nullptr);
    // The two tasks stored from this file count as updated again, while the two changed here stay
    // kept.
    EXPECT_EQ(outcome.Updated, 2);
    EXPECT_EQ(outcome.Kept, 2);
}
