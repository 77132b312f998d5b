// The CSV export reads whatever the task database holds, and another program may have written
// that: any bytes as text, numbers in date columns. The input is split into tasks (records end at
// byte 0x1E) of up to six fields (ending at 0x1F): summary, note, createddt, duedt, finisheddt and
// the task's tag ids, split at commas. A missing field is NULL; a field's bytes are stored as they
// are. Checks on the export's file:
// - mark, header and one line per task, CR LF between them; seven fields a line, no tab, no break;
// - every escape undoes, and gives back the stored text (line breaks as CR LF);
// - a stored date-time in the canonical form comes out as it was, NULL as day 0;
// - the tag ids are those of the task;
// - where all stored text is UTF-8, the file's text is the general writer's (DataSetToCSV).
#include "tasks_csv.h"
#include "tasks_db.h"
#include "tasks_settings.h"
#include "qor_utils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

[[noreturn]] void Fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "fuzz_csv_export: %s %s\n", what, detail.toUtf8().constData());
    std::abort();
}

QTemporaryDir *Folder;
QVector<TqorFieldKind> Kinds;

constexpr int FieldCount = 6;
constexpr int MaxTasks = 16;
constexpr int MaxTags = 4;

struct Task
{
    QString id;
    std::optional<QByteArray> fields[FieldCount];
    QList<QByteArray> tags;
};

std::vector<Task> Parse(QByteArrayView input)
{
    std::vector<Task> tasks;
    for (const QByteArrayView record : input.toByteArray().split('\x1E')) {
        if (int(tasks.size()) == MaxTasks)
            break;
        Task task;
        task.id = QStringLiteral("T%1").arg(tasks.size(), 15, 10, QLatin1Char('0'));
        const QList<QByteArray> fields = record.toByteArray().split('\x1F');
        for (int i = 0; i < FieldCount && i < fields.size(); ++i)
            task.fields[i] = fields[i];
        if (task.fields[5]) {
            for (const QByteArray &tag : task.fields[5]->split(','))
                if (task.tags.size() < MaxTags && !task.tags.contains(tag))
                    task.tags << tag;
        }
        tasks.push_back(task);
    }
    return tasks;
}

void Store(const std::vector<Task> &tasks)
{
    TtasksDB &db = getDB();
    db.InTransaction([&] {
        db.ExecSQL(QStringLiteral("delete from tags_tasks"));
        db.ExecSQL(QStringLiteral("delete from tasks"));
        for (const Task &task : tasks) {
            TtasksParams query;
            query.SetParam(QStringLiteral("id"), task.id);
            const char *names[] = {"summary", "note", "created", "due", "finished"};
            for (int i = 0; i < 5; ++i) {
                // Bytes cast to text are stored as they are, not checked as UTF-8.
                if (task.fields[i])
                    query.SetParam(QString::fromLatin1(names[i]), *task.fields[i]);
                else
                    query.SetNullParam(QString::fromLatin1(names[i]));
            }
            db.Write(QStringLiteral("insert into tasks (taskid, summary, note, createddt, duedt, finisheddt) values "
                                    "(:id, cast(:summary as text), cast(:note as text), cast(:created as text), "
                                    "cast(:due as text), cast(:finished as text))"),
                     query);
            for (const QByteArray &tag : task.tags) {
                TtasksParams link;
                link.SetParam(QStringLiteral("id"), task.id);
                link.SetParam(QStringLiteral("tag"), tag);
                db.Write(QStringLiteral("insert into tags_tasks (tagid, taskid) values (cast(:tag as text), :id)"), link);
            }
        }
    });
}

QString Unescape(const QString &field)
{
    QString text;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] != u'\\') {
            text += field[i];
            continue;
        }
        const QStringView rest = QStringView(field).sliced(i + 1);
        if (rest.startsWith(u'\\')) {
            text += u'\\';
            i += 1;
        } else if (rest.startsWith(u"sc")) {
            text += u';';
            i += 2;
        } else if (rest.startsWith(u"r\\n")) {
            text += u"\r\n";
            i += 3;
        } else if (rest.startsWith(u't')) {
            text += u'\t';
            i += 1;
        } else {
            Fail("a backslash that is no escape in", field);
        }
    }
    return text;
}

QString BreaksAsCrLf(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return text;
}

bool IsCanonicalDateTime(const QString &text)
{
    return text.size() == 19 && QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid();
}

void CheckRow(const QStringList &fields, const Task &task)
{
    // summary, note: the stored text
    for (int i = 0; i < 2; ++i) {
        const QString text = Unescape(fields[1 + i]);
        if (!task.fields[i] && !text.isEmpty())
            Fail("NULL text is not empty:", text);
        if (task.fields[i] && task.fields[i]->isValidUtf8() && text != BreaksAsCrLf(QString::fromUtf8(*task.fields[i])))
            Fail("text does not come back:", fields[1 + i]);
    }
    // createddt, duedt, finisheddt
    for (int i = 2; i < 5; ++i) {
        const QString &field = fields[1 + i];
        Unescape(field); // every escape undoes
        if (!task.fields[i] && field != QLatin1String("1899-12-30 00:00:00"))
            Fail("NULL date-time is not day 0:", field);
        if (task.fields[i] && IsCanonicalDateTime(QString::fromLatin1(*task.fields[i]))
            && field != QString::fromLatin1(*task.fields[i]))
            Fail("a stored date-time changed:", field);
    }
    // tag ids, in no order
    const QString tags = Unescape(fields[6]);
    if (task.tags.isEmpty()) {
        if (!tags.isEmpty())
            Fail("tag ids of no tag:", tags);
        return;
    }
    QStringList expected;
    for (const QByteArray &tag : task.tags) {
        if (!tag.isValidUtf8())
            return;
        expected << BreaksAsCrLf(QString::fromUtf8(tag));
    }
    QStringList got = tags.split(u',');
    expected.sort();
    got.sort();
    if (got != expected)
        Fail("other tag ids:", tags);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    Folder = new QTemporaryDir;
    if (!Folder->isValid())
        Fail("no temporary folder");
    qputenv("APPDATA", Folder->path().toLocal8Bit());
    ResetEnvVarsTable();
    getSettings();
    getDB().Connect();
    // Nothing here needs to survive a power cut.
    getDB().ExecSQL(QStringLiteral("pragma synchronous = off"));
    Kinds = ColumnKinds(QString::fromLatin1(CSVExportStatement));
    // Before QtSql's own globals go, as the program's end does it.
    std::atexit([] {
        freeDB();
        freeSettings();
        delete Folder;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const std::vector<Task> tasks = Parse(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    Store(tasks);

    const QString path = Folder->filePath(QStringLiteral("tasks.csv"));
    ExportTasksToCSV(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Fail("no file written");
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith("\xEF\xBB\xBF") || !QByteArrayView(bytes).sliced(3).isValidUtf8())
        Fail("not UTF-8 with its mark");
    const QString text = QString::fromUtf8(bytes.sliced(3));

    const QStringList lines = text.split(QLatin1String("\r\n"));
    if (lines.size() != qsizetype(tasks.size()) + 1)
        Fail("not one line a task:", text);
    if (lines[0] != QLatin1String("taskid;summary;note;createddt;duedt;finisheddt;tagsids"))
        Fail("other header:", lines[0]);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (line.contains(u'\r') || line.contains(u'\n') || line.contains(u'\t'))
            Fail("a break or tab in a line:", line);
        const QStringList fields = line.split(u';');
        if (fields.size() != 7)
            Fail("not seven fields:", line);
        const auto task = std::find_if(tasks.begin(), tasks.end(), [&](const Task &t) { return t.id == fields[0]; });
        if (task == tasks.end())
            Fail("unknown task id:", fields[0]);
        CheckRow(fields, *task);
    }

    bool allUtf8 = true;
    for (const Task &task : tasks) {
        for (const auto &field : task.fields)
            allUtf8 = allUtf8 && (!field || field->isValidUtf8());
    }
    if (allUtf8) {
        TqorCSVOptions options;
        options.Kinds = Kinds;
        const QString general = DataSetToCSV(QString::fromLatin1(CSVExportStatement), options);
        if (general != text)
            Fail("the general writer gives other text:", general + QLatin1String("\n---\n") + text);
    }
    return 0;
}
