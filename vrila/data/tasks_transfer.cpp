#include "tasks_transfer.h"

#include "qor_clock.h"
#include "qor_utils.h"
#include "tasks_backups.h"
#include "tasks_csv.h"
#include "tasks_db.h"
#include "tasks_ical.h"
#include "tasks_statements.h"
#include "tasks_todotxt.h"
#include "tasks_undo.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <atomic>

namespace {

const QByteArray ZeroDateTimeText("1899-12-30 00:00:00");

QString Text(const QDateTime &value)
{
    return value.isValid() ? DateTimeToDbText(value) : QString();
}

QString DayText(const QDate &day)
{
    return day.isValid() ? DateTimeToDbText(QDateTime(day, QTime(0, 0))) : QString();
}

// The export's escapes taken back: "\\", "\sc", "\r\n", "\t".
QString Unescape(const QString &field, int line)
{
    if (!field.contains(QLatin1Char('\\')))
        return field;
    QString out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] != QLatin1Char('\\')) {
            out += field[i];
            continue;
        }
        const QStringView rest = QStringView(field).sliced(i + 1);
        if (rest.startsWith(QLatin1Char('\\'))) {
            out += QLatin1Char('\\');
            i += 1;
        } else if (rest.startsWith(QLatin1String("sc"))) {
            out += QLatin1Char(';');
            i += 2;
        } else if (rest.startsWith(QLatin1String("r\\n"))) {
            out += QLatin1String("\r\n");
            i += 3;
        } else if (rest.startsWith(QLatin1Char('t'))) {
            out += QLatin1Char('\t');
            i += 1;
        } else {
            throw EtasksFormatError(line, QStringLiteral("a backslash that the export does not write: \"%1\"").arg(field));
        }
    }
    return out;
}

// A date column as the export writes it: the stored text, the zero day for none.
QString CsvDateTime(const QString &field, const QString &column, int line)
{
    if (field == QLatin1String(ZeroDateTimeText))
        return QString();
    const std::optional<TqorWallClock> read = ParseDbDateTime(QStringView(field));
    if (field.size() != 19 || !read || !read->TimeRead)
        throw EtasksFormatError(line, QStringLiteral("%1 \"%2\" is no date and time (yyyy-MM-dd HH:mm:ss)").arg(column, field));
    return field;
}

std::vector<TtasksImportTask> FromIcal(const QByteArray &bytes)
{
    std::vector<TtasksImportTask> tasks;
    for (const TtasksIcalTask &todo : IcalendarToTasks(bytes)) {
        TtasksImportTask task;
        task.Id = todo.Uid.isEmpty() ? QString() : TaskIdForUid(todo.Uid);
        task.Summary = todo.Summary;
        task.Note = todo.Note;
        task.Created = Text(todo.Created);
        task.Due = Text(todo.Due);
        task.Finished = Text(todo.Completed);
        task.Done = todo.Done;
        task.TagNames = todo.Categories;
        task.Repeat = todo.Repeat; // a to-do without RRULE does not repeat
        task.Line = todo.Line;
        tasks.push_back(std::move(task));
    }
    return tasks;
}

std::vector<TtasksImportTask> FromTodoTxt(const QByteArray &bytes)
{
    std::vector<TtasksImportTask> tasks;
    for (const TtasksTodoTxtTask &line : TodoTxtToTasks(bytes)) {
        TtasksImportTask task;
        task.Summary = line.Summary;
        task.Created = DayText(line.Created);
        task.Due = DayText(line.Due);
        task.Finished = DayText(line.Completed);
        task.Done = line.Done;
        task.TagNames = line.Tags;
        task.Line = line.Line;
        tasks.push_back(std::move(task));
    }
    return tasks;
}

// The tags by title and by id, and the new ones an import makes.
class TTagMatch
{
public:
    explicit TTagMatch(TtasksDB &db) : FDb(db)
    {
        ForEachTag(db, [&](const TtasksTagFields &tag) {
            FById.insert(tag.Id.toLower(), tag.Id);
            if (!FByTitle.contains(tag.Title.toLower()))
                FByTitle.insert(tag.Title.toLower(), tag.Id);
        });
    }

    QString ByName(const QString &name)
    {
        const QString key = name.trimmed().toLower();
        if (key.isEmpty())
            return QString();
        if (const auto found = FByTitle.constFind(key); found != FByTitle.cend())
            return *found;
        // A todo.txt word stands for a title with blanks.
        QString spaced = key;
        spaced.replace(QLatin1Char('_'), QLatin1Char(' '));
        if (const auto found = FByTitle.constFind(spaced); found != FByTitle.cend())
            return *found;
        return Make(NewId(), name.trimmed());
    }

    QString ById(const QString &id)
    {
        if (const auto found = FById.constFind(id.toLower()); found != FById.cend())
            return *found;
        return Make(id, id); // links of the file keep their tag, named by its id until renamed
    }

    QStringList Made() const { return FMade; }

private:
    QString Make(const QString &id, const QString &title)
    {
        StoreTag(FDb, id, title, 0, true);
        FById.insert(id.toLower(), id);
        FByTitle.insert(title.toLower(), id);
        FMade << title;
        return id;
    }

    TtasksDB &FDb;
    QHash<QString, QString> FById, FByTitle;
    QStringList FMade;
};

bool TaskExists(TtasksDB &db, const QString &id)
{
    TtasksParams params;
    params.SetParam(QStringLiteral("taskid"), id);
    bool found = false;
    db.ForEachRow(tasks::sql::SelectTask, params, [&](const TtasksRowView &) { found = true; });
    return found;
}

} // namespace

std::vector<TtasksImportTask> TasksFromCSV(const QByteArray &text)
{
    QByteArrayView rest(text);
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    std::vector<TtasksImportTask> tasks;
    QHash<QString, int> idLines;
    QStringList columns;
    int taskid = -1, summary = -1, note = -1, created = -1, due = -1, finished = -1, tagids = -1;
    int number = 0;
    while (!rest.isEmpty() || number == 0) {
        const qsizetype end = rest.indexOf('\n');
        QByteArrayView bytes = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        ++number;
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        const QString line = QString::fromUtf8(bytes);
        if (line.toUtf8() != bytes)
            throw EtasksFormatError(number, QStringLiteral("the text is not UTF-8"));
        const QStringList fields = line.split(QLatin1Char(';'));
        if (number == 1) {
            for (const QString &name : fields)
                columns << name.trimmed().toLower();
            taskid = int(columns.indexOf(QStringLiteral("taskid")));
            summary = int(columns.indexOf(QStringLiteral("summary")));
            note = int(columns.indexOf(QStringLiteral("note")));
            created = int(columns.indexOf(QStringLiteral("createddt")));
            due = int(columns.indexOf(QStringLiteral("duedt")));
            finished = int(columns.indexOf(QStringLiteral("finisheddt")));
            tagids = int(columns.indexOf(QStringLiteral("tagsids")));
            if (taskid < 0 || summary < 0)
                throw EtasksFormatError(1, QStringLiteral("this is no task export of Vrila: the first line names no "
                                                          "taskid and summary columns"));
            continue;
        }
        if (line.isEmpty() && rest.isEmpty())
            break; // a line break after the last row
        if (fields.size() != columns.size())
            throw EtasksFormatError(number, QStringLiteral("%1 columns where the first line names %2")
                                                .arg(fields.size())
                                                .arg(columns.size()));
        TtasksImportTask task;
        task.Exact = true;
        task.Line = number;
        task.Id = Unescape(fields[taskid], number);
        if (task.Id.isEmpty())
            throw EtasksFormatError(number, QStringLiteral("the task has no id"));
        if (const auto seen = idLines.constFind(task.Id); seen != idLines.cend())
            throw EtasksFormatError(number, QStringLiteral("the task id \"%1\" was used at line %2 already").arg(task.Id).arg(*seen));
        idLines.insert(task.Id, number);
        task.Summary = Unescape(fields[summary], number);
        if (note >= 0)
            task.Note = Unescape(fields[note], number);
        if (created >= 0)
            task.Created = CsvDateTime(fields[created], columns[created], number);
        if (due >= 0)
            task.Due = CsvDateTime(fields[due], columns[due], number);
        if (finished >= 0)
            task.Finished = CsvDateTime(fields[finished], columns[finished], number);
        task.Done = !task.Finished.isEmpty();
        if (tagids >= 0) {
            for (const QString &id : Unescape(fields[tagids], number).split(QLatin1Char(','), Qt::SkipEmptyParts))
                if (!id.trimmed().isEmpty())
                    task.TagIds << id.trimmed();
        }
        tasks.push_back(std::move(task));
    }
    return tasks;
}

std::vector<TtasksImportTask> ReadImport(TtasksFileFormat format, const QByteArray &bytes)
{
    switch (format) {
    case TtasksFileFormat::Csv:
        return TasksFromCSV(bytes);
    case TtasksFileFormat::Icalendar:
        return FromIcal(bytes);
    case TtasksFileFormat::TodoTxt:
        return FromTodoTxt(bytes);
    }
    return {};
}

QString TaskIdForUid(const QString &uid)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._@+-]{1,64}$"));
    if (plain.match(uid).hasMatch())
        return uid;
    return QStringLiteral("u") +
           QString::fromLatin1(QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha1).toHex().left(15));
}

QString BackupBeforeImport(TtasksDB &db)
{
    db.GateWrite();
    const QString database = db.FilePath();
    if (!IsDiskDatabasePath(database) || !QFileInfo::exists(database))
        return QString();
    const std::atomic_bool stop = false;
    const tasks::backups::TtasksCopyResult copy =
        tasks::backups::CopyInSteps(database, tasks::backups::ExtraFile(database, qor::Now()), stop);
    if (!copy.Ok)
        throw EqorError(QStringLiteral("Nothing was imported: the copy of the task database made before an import "
                                       "failed. %1").arg(copy.Error));
    tasks::backups::Prune(database, copy.File);
    return copy.File;
}

TtasksImportOutcome StoreImport(TtasksDB &db, const std::vector<TtasksImportTask> &tasks,
                                ItasksWriteRecorder *recorder)
{
    TtasksImportOutcome outcome;
    std::lock_guard lock(DBLock());
    db.Connect();
    db.GateWrite();
    QStringList existing;
    QSet<QString> existingSet;
    for (const TtasksImportTask &task : tasks) {
        if (!task.Id.isEmpty() && TaskExists(db, task.Id)) {
            existing << task.Id;
            existingSet.insert(task.Id);
        }
    }
    const QString now = DateTimeToDbText(qor::Now());
    const auto write = [&]() -> QStringList {
        outcome = TtasksImportOutcome();
        TTagMatch tags(db);
        QStringList added;
        TtasksParams params, link;
        for (const TtasksImportTask &task : tasks) {
            const QString id = task.Id.isEmpty() ? NewId() : task.Id;
            const bool update = existingSet.contains(id);
            const bool keepCreated = !task.Exact && task.Created.isEmpty();
            const bool keepFinished = !task.Exact && task.Done && task.Finished.isEmpty();
            params.ClearParams();
            params.SetParam(QStringLiteral("taskid"), id);
            params.SetParam(QStringLiteral("summary"), task.Summary.isNull() ? QStringLiteral("") : task.Summary);
            params.SetParam(QStringLiteral("note"), task.Note.isEmpty() ? QString() : task.Note);
            params.SetParam(QStringLiteral("createddt"), keepCreated && !update ? now : task.Created);
            params.SetParam(QStringLiteral("duedt"), task.Due);
            params.SetParam(QStringLiteral("finisheddt"), keepFinished ? now : task.Done ? task.Finished : QString());
            if (update) {
                params.SetParam(QStringLiteral("keepcreated"), keepCreated ? 1 : 0);
                params.SetParam(QStringLiteral("keepfinished"), keepFinished ? 1 : 0);
            }
            db.Write(update ? tasks::sql::UpdateImportedTask : tasks::sql::InsertImportedTask, params);

            link.ClearParams();
            link.SetParam(QStringLiteral("taskid"), id);
            db.Write(tasks::sql::DeleteTaskTags, link);
            QStringList linked;
            for (const QString &name : task.TagNames)
                linked << tags.ByName(name);
            for (const QString &tagId : task.TagIds)
                linked << tags.ById(tagId);
            linked.removeAll(QString());
            linked.removeDuplicates();
            for (const QString &tagId : linked) {
                link.SetParam(QStringLiteral("tagid"), tagId);
                db.Write(tasks::sql::InsertTaskTag, link);
            }
            if (task.Repeat)
                StoreRepeatOf(db, id, *task.Repeat);
            outcome.TaskIds << id;
            if (update)
                ++outcome.Updated;
            else {
                ++outcome.Added;
                added << id;
            }
        }
        outcome.NewTags = tags.Made();
        return added;
    };
    if (recorder)
        recorder->RecordTasks(db, TtasksStepKind::Import, existing, write);
    else
        db.InTransaction(write);
    return outcome;
}

TtasksImportOutcome ImportTasksFile(TtasksDB &db, TtasksFileFormat format, const QString &fileName,
                                    ItasksWriteRecorder *recorder)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EqorFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EqorFileError(QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, file.errorString()));
    const std::vector<TtasksImportTask> tasks = ReadImport(format, bytes);
    db.Connect();
    const QString backup = BackupBeforeImport(db);
    TtasksImportOutcome outcome = StoreImport(db, tasks, recorder);
    outcome.Backup = backup;
    return outcome;
}

std::vector<TtasksExportTask> ReadExport(TtasksDB &db, const QStringList &ids)
{
    QHash<QString, QString> titles;
    std::lock_guard lock(DBLock());
    db.Connect();
    ForEachTag(db, [&](const TtasksTagFields &tag) { titles.insert(tag.Id.toLower(), tag.Title); });
    const QSet<QString> wanted(ids.cbegin(), ids.cend());
    std::vector<TtasksExportTask> tasks;
    int taskid = -1, summary = -1, note = -1, created = -1, due = -1, finished = -1, tagids = -1;
    db.ForEachRow(
        tasks::sql::SelectExportedTasks, {},
        [&](const TtasksRowView &row) {
            const QString id = row.Text(taskid);
            if (!wanted.isEmpty() && !wanted.contains(id))
                return;
            TtasksExportTask task;
            task.Id = id;
            task.Summary = row.Text(summary);
            task.Note = row.Text(note);
            task.Created = row.DateTime(created);
            task.Due = row.DateTime(due);
            task.Finished = row.DateTime(finished);
            for (const QString &tagId : row.Text(tagids).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QString title = titles.value(tagId.trimmed().toLower());
                if (!title.isEmpty() && !task.TagNames.contains(title))
                    task.TagNames << title;
            }
            tasks.push_back(std::move(task));
        },
        [&](const TtasksRowView &columns) {
            taskid = columns.RequiredColumn(QStringLiteral("taskid"));
            summary = columns.RequiredColumn(QStringLiteral("summary"));
            note = columns.RequiredColumn(QStringLiteral("note"));
            created = columns.RequiredColumn(QStringLiteral("createddt"));
            due = columns.RequiredColumn(QStringLiteral("duedt"));
            finished = columns.RequiredColumn(QStringLiteral("finisheddt"));
            tagids = columns.RequiredColumn(QStringLiteral("tagsids"));
        });
    QHash<QString, TtasksRepeat> repeats;
    db.ForEachRow(tasks::sql::SelectAllRepeats, {}, [&](const TtasksRowView &row) {
        repeats.insert(row.Text(0), TtasksRepeat{row.Text(1), RepeatModeFromText(row.Text(2))});
    });
    for (TtasksExportTask &task : tasks)
        task.Repeat = repeats.value(task.Id);
    return tasks;
}

QByteArray ExportText(TtasksFileFormat format, const std::vector<TtasksExportTask> &tasks)
{
    if (format == TtasksFileFormat::Icalendar) {
        std::vector<TtasksIcalTask> todos;
        todos.reserve(tasks.size());
        for (const TtasksExportTask &task : tasks) {
            TtasksIcalTask todo;
            todo.Uid = task.Id;
            todo.Summary = task.Summary;
            todo.Note = task.Note;
            todo.Created = task.Created;
            todo.Due = task.Due;
            todo.Completed = task.Finished;
            todo.Done = task.Finished.isValid();
            todo.Categories = task.TagNames;
            todo.Repeat = task.Repeat;
            todos.push_back(std::move(todo));
        }
        return TasksToIcalendar(todos);
    }
    std::vector<TtasksTodoTxtTask> lines;
    lines.reserve(tasks.size());
    for (const TtasksExportTask &task : tasks) {
        TtasksTodoTxtTask line;
        line.Summary = task.Summary;
        line.Created = task.Created.date();
        line.Due = task.Due.date();
        line.Completed = task.Finished.date();
        line.Done = task.Finished.isValid();
        line.Tags = task.TagNames;
        lines.push_back(std::move(line));
    }
    return TasksToTodoTxt(lines);
}

int ExportTasksFile(TtasksDB &db, TtasksFileFormat format, const QString &fileName, const QStringList &ids)
{
    if (format == TtasksFileFormat::Csv)
        throw EqorError(QStringLiteral("The CSV export writes every task (ExportTasksToCSV)."));
    const std::vector<TtasksExportTask> tasks = ReadExport(db, ids);
    const QByteArray text = ExportText(format, tasks);
    WriteFileWhole(fileName, [&](QIODevice &out) {
        if (out.write(text) != text.size())
            throw EqorWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, out.errorString()));
    });
    return int(tasks.size());
}
