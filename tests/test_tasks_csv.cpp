/*
 * Tests the semicolon-separated task export: text escaping, per-kind conversion of single values,
 * writing a query to a device or file, and the full task export with its progress callback. Each
 * CSVExportTest case works in the data folder from DataFolderTest and fills the tasks and
 * tags_tasks tables through Insert or Exec before calling the export. The file cases check both
 * the bytes written and what a failure leaves on disk. The failures covered are a bad statement,
 * an uncreatable path, a refusing device and a file size limit; each must leave earlier files as
 * they were and no extra files beside them. The last case compares the task export with converting
 * every column by its declared kind.
 */
#include "tasks_csv.h"

#include "tasks_db.h"
#include "test_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <ctime>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

// Mark expected before the header whenever output goes to a device or file; the overload that
// returns text gives the rows without it.
const QByteArray Bom("\xEF\xBB\xBF");
// Header the task export is expected to write, in this column order, with no line break after it
// when no rows follow.
const QByteArray Header("taskid;summary;note;createddt;duedt;finisheddt;tagsids");

class CSVExportTest : public DataFolderTest
{
protected:
    // Inserts one task row through bound parameters; an invalid QVariant for note, due or finished
    // stores NULL, which the export shows as an empty note or as 1899-12-30 00:00:00.
    void Insert(const QString &id, const QString &summary, const QVariant &note, const QString &created,
                const QVariant &due, const QVariant &finished)
    {
        TtasksParams params;
        params.SetParam(QStringLiteral("id"), id);
        params.SetParam(QStringLiteral("summary"), summary);
        params.SetParam(QStringLiteral("note"), note);
        params.SetParam(QStringLiteral("created"), created);
        params.SetParam(QStringLiteral("due"), due);
        params.SetParam(QStringLiteral("finished"), finished);
        getDB().Write(QStringLiteral("insert into tasks (taskid, summary, note, createddt, duedt, finisheddt) "
                                     "values (:id, :summary, :note, :created, :due, :finished)"),
                      params);
    }

    // Lists every file, hidden ones included, so a test can see that a failed export left no
    // partial or temporary file beside the target.
    QStringList FilesInDataFolder() const
    {
        return QDir(DataPath()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

} // namespace

TEST(EscapeText, ReplacesEveryBreakingCharacterAndDoublesBackslashesFirst)
{
    // CR alone, LF alone and CR LF each become one escaped CR LF pair, so LF then CR yields two
    // pairs; backslashes are doubled first, so input \sc comes out as \\sc and is not read back as
    // an escaped semicolon.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {"a;b", "a\\scb"},
        {"first\r\nsecond", "first\\r\\nsecond"},
        {"cr\ronly", "cr\\r\\nonly"},
        {"lf\nonly", "lf\\r\\nonly"},
        {"\n\r", "\\r\\n\\r\\n"}, // LF CR is two breaks, not one pair
        {"tab\there", "tab\\there"},
        {"\\sc", "\\\\sc"},
        {"a\r\nb\nc;d", "a\\r\\nb\\r\\nc\\scd"},
        {"plain, \"quoted\" text", "plain, \"quoted\" text"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EscapeText(c.in), c.out) << c.in.toStdString();
}

TEST(FieldToText, ConvertsByTheColumnsDeclaredKind)
{
    // The declared type goes through FieldKindOfDeclType, so each case covers both the
    // type-to-kind mapping and the conversion; an empty declared type, as for expressions, falls
    // back to escaped text.
    const struct {
        QString declType;
        QVariant value;
        QString text;
    } cases[] = {
        {"DATETIME", "2013-08-20 18:28:05", "2013-08-20 18:28:05"},
        {"DATETIME", QVariant(), "1899-12-30 00:00:00"},
        {"DATETIME", "2013-08-20", "2013-08-20 00:00:00"},
        {"DATETIME", "not a date", "not a date"}, // kept, not lost to the zero day
        {"DATE", "2013-08-20 18:28:05", "2013-08-20"},
        {"TIME", "2013-08-20 08:05:09", "08:05:09"},
        {"INT(11)", qlonglong(255), "255"},
        {"INTEGER", QVariant(), "0"},
        {"INT", "12abc", "12abc"},
        {"BOOLEAN", 1, "True"},
        {"BOOL", QVariant(), "False"},
        {"REAL", 2.5, "2.5"},
        {"DOUBLE", 1.0 / 3.0, "0.33333333"},
        {"FLOAT", 1234567.0, "1234567"},
        {"BLOB", QByteArray("\x01\x02"), "(BLOB)"},
        {"VARCHAR(16)", "a;b", "a\\scb"},
        {"TEXT", QVariant(), ""},
        {"", "computed;value", "computed\\scvalue"}, // group_concat and other expressions
    };
    for (const auto &c : cases)
        EXPECT_EQ(FieldToText(c.value, FieldKindOfDeclType(c.declType)), c.text) << c.declType.toStdString();
    // Currency and Guid are given as kinds directly; 1.239 rounds to two decimals, giving 1.24.
    EXPECT_EQ(FieldToText(QVariant(1.239), TqorFieldKind::Currency), "1.24");
    EXPECT_EQ(FieldToText(QVariant(), TqorFieldKind::Guid), "(GUID)");
}

TEST_F(CSVExportTest, TwoColumnsTwoRowsGiveMarkHeaderAndRowsWithoutFinalBreak)
{
    // Both columns are expressions with no declared type, so they convert as text: the NULL row
    // prints empty rather than 0, giving the last row ';', and no break follows it.
    const QString sql = "select 'x;1' as a, 1 as b union all select null, null";
    TqorCSVOptions options;
    // Kinds come from the statement itself, so each column converts by what ColumnKinds reports
    // for it.
    options.Kinds = ColumnKinds(sql);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    DataSetToCSV(sql, buffer, options);
    EXPECT_EQ(bytes, Bom + "a;b\r\nx\\sc1;1\r\n;");

    // The text on its own carries no mark and goes through the same rows.
    EXPECT_EQ(DataSetToCSV(sql, options), "a;b\r\nx\\sc1;1\r\n;");
}

TEST_F(CSVExportTest, ExportWritesEveryTaskByteForByteUnderTheNameAsTyped)
{
    Insert("AAAAAAAAAAAAAAAA", "a;b", "first\r\nsecond", "2013-08-20 18:28:05", "2013-08-21 09:00:00", QVariant());
    Insert("BBBBBBBBBBBBBBBB", QString::fromUtf8("Grüße"), QVariant(), "2013-08-19 08:00:00", QVariant(), QVariant());
    Insert("CCCCCCCCCCCCCCCC", "done", "a\\sc\tz", "2013-08-18 07:00:00", "2013-08-18 12:00:00", "2013-08-20 18:28:05");
    Exec("insert into tags_tasks (tagid, taskid) values ('HomeHomeHomeHome', 'AAAAAAAAAAAAAAAA')");
    Exec("insert into tags_tasks (tagid, taskid) values ('WorkWorkWorkWork', 'CCCCCCCCCCCCCCCC')");

    QList<int> progress;
    const QString target = DataPath("tasks");
    // The callback receives (done, count) after each row, so three tasks give 1,3 then 2,3 then
    // 3,3.
    ExportTasksToCSV(target, [&](int done, int count) { progress << done << count; });

    // Rows are expected in taskid order, with the tag id in the last column and that column empty
    // for the untagged task.
    const QByteArray expected = Bom + Header
        + "\r\nAAAAAAAAAAAAAAAA;a\\scb;first\\r\\nsecond;2013-08-20 18:28:05;2013-08-21 09:00:00;1899-12-30 00:00:00;HomeHomeHomeHome"
        + "\r\nBBBBBBBBBBBBBBBB;" + QString::fromUtf8("Grüße").toUtf8()
        + ";;2013-08-19 08:00:00;1899-12-30 00:00:00;1899-12-30 00:00:00;"
        + "\r\nCCCCCCCCCCCCCCCC;done;a\\\\sc\\tz;2013-08-18 07:00:00;2013-08-18 12:00:00;2013-08-20 18:28:05;WorkWorkWorkWork";
    EXPECT_EQ(ReadFile(target), expected);
    // The target has no extension; the export must write to the name as typed and must not add
    // one.
    EXPECT_FALSE(QFile::exists(target + ".CSV"));
    EXPECT_EQ(progress, (QList<int>{1, 3, 2, 3, 3, 3}));
}

TEST_F(CSVExportTest, EmptyDatabaseGivesMarkAndHeaderAloneAndReplacesAnOldFile)
{
    getDB().Connect();
    const QString target = DataPath("empty.csv");
    // The old content is longer than the new output, so writing over it in place would leave a
    // tail behind.
    WriteFile(target, "old content that is longer than the new one\r\n");
    ExportTasksToCSV(target);
    EXPECT_EQ(ReadFile(target), Bom + Header);
}

TEST_F(CSVExportTest, FileThatCannotBeCreatedRaisesAndWritesNothing)
{
    Insert("AAAAAAAAAAAAAAAA", "a", QVariant(), "2013-08-20 18:28:05", QVariant(), QVariant());
    // The parent folder does not exist; the export must raise an error naming the path and must
    // not create the folder.
    const QString target = DataPath("missing folder/tasks.csv");
    try {
        ExportTasksToCSV(target);
        FAIL() << "no error raised";
    } catch (const EqorFileError &error) {
        EXPECT_TRUE(error.Message().contains(target)) << error.Message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_FALSE(QDir(DataPath("missing folder")).exists());
}

TEST_F(CSVExportTest, ClosedQueryRaisesAndLeavesNoFile)
{
    const QString target = DataPath("tasks.csv");
    // The statement fails before any row, so no file may appear even though the path is writable.
    EXPECT_THROW(DataSetToCSVFile("select * from no_such_table", target), EDatabaseError);
    EXPECT_FALSE(QFile::exists(target));

    // The tray's export, whose statement fails: the error, and an earlier file stays as it was.
    WriteFile(target, "earlier export\r\n");
    // Renaming the table makes the export's own statement fail, and the earlier file must survive
    // untouched.
    Exec("alter table tasks rename to tasks_gone");
    EXPECT_THROW(ExportTasksToCSV(target, [](int, int) {}), EDatabaseError);
    EXPECT_EQ(ReadFile(target), "earlier export\r\n");
}

namespace {
// A device that accepts a few bytes and then refuses, as a full disk does.
class FullDevice : public QBuffer
{
public:
    // room is the total number of bytes the buffer will accept.
    explicit FullDevice(qint64 room) : FRoom(room) {}

protected:
    qint64 writeData(const char *data, qint64 len) override
    {
        // Refuses the whole write once it would pass the room, returning -1 as a failing QIODevice
        // does.
        if (size() + len > FRoom)
            return -1;
        return QBuffer::writeData(data, len);
    }

private:
    qint64 FRoom;
};
} // namespace

TEST_F(CSVExportTest, RefusedWriteRaisesInsteadOfReportingSuccess)
{
    Insert("AAAAAAAAAAAAAAAA", "a", QVariant(), "2013-08-20 18:28:05", QVariant(), QVariant());
    // Room for the mark, the header and five more bytes, so the write fails partway into the first
    // data row.
    FullDevice device(Bom.size() + Header.size() + 5);
    device.open(QIODevice::WriteOnly);
    // The export must check each write result and raise EqorWriteError rather than return
    // normally.
    EXPECT_THROW(DataSetToCSV(QString::fromLatin1(CSVExportStatement), device), EqorWriteError);
}

#ifdef Q_OS_UNIX
TEST_F(CSVExportTest, FullDiskLeavesTheOldFileWholeAndNoHalfFile)
{
    // Adds 3000 tasks, each with an 80-character hex note, well over the 64 KiB limit set below.
    Exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
         "insert into tasks (taskid, summary, note, createddt) "
         "select printf('T%015d', i), 'task ' || i, hex(randomblob(40)), '2013-08-20 18:28:05' from n");
    const QString target = DataPath("tasks.csv");
    WriteFile(target, "old content");
    const QStringList before = FilesInDataFolder();

    // Writes past 64 KiB fail with EFBIG, as on a full disk.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Passing the limit would otherwise raise SIGXFSZ and end the process; ignoring it makes the
    // write fail with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, so the old limit can be set back afterwards.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool raised = false;
    try {
        ExportTasksToCSV(target);
    } catch (const EqorError &) {
        raised = true;
    }
    // Limit and handler are restored before the checks so later tests write without them.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(raised);
    EXPECT_EQ(ReadFile(target), QByteArray("old content"));
    // The same file list as before shows that no temporary file was left behind.
    EXPECT_EQ(FilesInDataFolder(), before);
}
#endif

// The export writes the plain stored form as it is and sends everything else through the general
// conversion; both must give what converting every value gives, also on the day the clock skips an
// hour (Europe/Berlin, 2026-03-29 02:00 to 03:00) and for values that are no date-time at all.
TEST_F(CSVExportTest, ExportGivesWhatConvertingEveryValueGives)
{
    // Kept for the whole test, so both conversions run in the same local zone.
    const LocalZone zone("Europe/Berlin");
    // Besides plain stored values there are a time in the skipped hour, a T separator, fractions,
    // missing seconds, an impossible day, leading spaces, hour 24, second 60, text with a
    // semicolon and a year before 1000.
    const char *const stored[] = {"2026-03-29 02:30:00", "2026-03-29 03:30:00", "2026-03-28 02:30:00",
                                  "2026-10-25 02:30:00", "2013-08-20T18:28:05.500", "2013-08-20T18:28:05", "2013-08-20 18:28",
                                  "2013-02-30 10:00:00", "  2013-08-20 18:28:05", "2013-08-20 24:00:00", "2013-08-20 23:59:60",
                                  "yesterday;late", "0999-01-01 00:00:00"};
    int n = 0;
    for (const char *text : stored) {
        // T plus the counter padded to 15 digits, e.g. n=0 gives T000000000000000.
        const QString id = QStringLiteral("T%1").arg(n++, 15, 10, QLatin1Char('0'));
        // After the increment the first row has n=1, which is odd, so it gets a NULL finished;
        // every other row does the same and exercises the zero day.
        Insert(id, QStringLiteral("s;%1").arg(n), QVariant(), QString::fromLatin1(text), QString::fromLatin1(text),
               n % 2 ? QVariant() : QVariant(QString::fromLatin1(text)));
    }
    // A row whose summary, note and createddt are given as numbers rather than strings.
    Exec("insert into tasks (taskid, summary, note, createddt) values ('NUMBERS000000000', 12, 2.5, 20130820)");

    const QString statement = QString::fromLatin1(CSVExportStatement);
    TqorCSVOptions options;
    options.Kinds = ColumnKinds(statement);
    QByteArray converted;
    QBuffer buffer(&converted);
    buffer.open(QIODevice::WriteOnly);
    // Reference output with every column sent through the general per-kind conversion.
    DataSetToCSV(statement, buffer, options);

    const QString target = DataPath("tasks.csv");
    ExportTasksToCSV(target);
    const QByteArray exported = ReadFile(target);

    EXPECT_EQ(exported, converted);
    // The day before the clock change must come through unchanged, so the match can't come from
    // both sides mangling dates alike.
    EXPECT_TRUE(exported.contains("2026-03-28 02:30:00")) << exported.toStdString();
}
