#include "tasks_transfer.h"

#include "qor_clock.h"
#include "qor_utils.h"
#include "tasks_backups.h"
#include "tasks_csv.h"
#include "tasks_db.h"
#include "tasks_ical.h"
#include "tasks_reminders.h"
#include "tasks_statements.h"
#include "tasks_tags.h"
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

// This is the text the export writes for an empty date column; CsvDateTime maps it back to an
// empty string.
const QByteArray ZeroDateTimeText("1899-12-30 00:00:00");

QString Text(const QDateTime &value)
{
    // An invalid value becomes an empty string, which StoreImport treats as no date.
    return value.isValid() ? DateTimeToDbText(value) : QString();
}

QString DayText(const QDate &day)
{
    // A day is stored as that day at midnight.
    return day.isValid() ? DateTimeToDbText(QDateTime(day, QTime(0, 0))) : QString();
}

// The export's escapes taken back: "\\", "\sc", "\r\n", "\t".
QString Unescape(const QString &field, int line)
{
    // Fast path for the common case of a field with no escapes.
    if (!field.contains(QLatin1Char('\\')))
        return field;
    QString out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] != QLatin1Char('\\')) {
            out += field[i];
            continue;
        }
        // The view starts just after the backslash.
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
            // Any other escape, including a backslash at the end of the field, raises an error.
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
    // The length of 19 and TimeRead together require the exact "yyyy-MM-dd HH:mm:ss" form; the
    // text is returned unchanged, so the stored form is exact.
    if (field.size() != 19 || !read || !read->TimeRead)
        throw EtasksFormatError(line, QStringLiteral("%1 \"%2\" is no date and time (yyyy-MM-dd HH:mm:ss)").arg(column, field));
    return field;
}

std::vector<TtasksImportTask> FromIcal(const QByteArray &bytes)
{
    std::vector<TtasksImportTask> tasks;
    for (const TtasksIcalTask &todo : IcalendarToTasks(bytes)) {
        TtasksImportTask task;
        // An empty UID gives an empty id, which StoreImport replaces with NewId, so such a to-do
        // is always added as new.
        task.Id = todo.Uid.isEmpty() ? QString() : TaskIdForUid(todo.Uid);
        task.Summary = todo.Summary;
        task.Note = todo.Note;
        task.Created = Text(todo.Created);
        task.Due = Text(todo.Due);
        task.Finished = Text(todo.Completed);
        task.Done = todo.Done;
        task.TagNames = todo.Categories;
        task.Repeat = todo.Repeat; // a to-do without RRULE does not repeat
        task.RemindBefore = RemindBeforeOfAlarms(todo.AlarmsBefore);
        task.Modified = todo.Modified;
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
        task.ContextNames = line.Contexts;
        // Tells StoreImport to record for each tag whether it came as "+" or "@".
        task.Kinds = true;
        task.Line = line.Line;
        tasks.push_back(std::move(task));
    }
    return tasks;
}

// The tags by title and by id, and the new ones an import makes. A name finds its tag by the
// shared rule (an exact title first, then case, accents and blanks ignored).
class TTagMatch
{
public:
    explicit TTagMatch(TtasksDB &db) : FDb(db)
    {
        // Loads every existing tag once; tags made later are added through Make.
        ForEachTag(db, [&](const TtasksTagFields &tag) { Know(tag.Id, tag.Title); });
    }

    // The tag id the name stands for, or empty when it names no tag yet.
    QString Find(const QString &name) const
    {
        const QString trimmed = name.trimmed();
        if (trimmed.isEmpty())
            return QString();
        // Tries the exact title first, then the normalized key, then the key with underscores
        // turned into blanks.
        if (const auto found = FByTitle.constFind(trimmed); found != FByTitle.cend())
            return *found;
        if (const auto found = FByKey.constFind(TagNameKey(trimmed)); found != FByKey.cend())
            return *found;
        // A todo.txt word stands for a title with blanks.
        if (trimmed.contains(QLatin1Char('_'))) {
            QString spaced = trimmed;
            // For example, "Work_Items" is looked up as "Work Items".
            spaced.replace(QLatin1Char('_'), QLatin1Char(' '));
            if (const auto found = FByKey.constFind(TagNameKey(spaced)); found != FByKey.cend())
                return *found;
        }
        return QString();
    }

    QString ByName(const QString &name)
    {
        if (name.trimmed().isEmpty())
            return QString();
        const QString found = Find(name);
        // A new tag takes the trimmed name as its title.
        return found.isEmpty() ? Make(NewId(), name.trimmed()) : found;
    }

    // Empty for an id no tag has here: an id says nothing of what the tag was called.
    QString ById(const QString &id) const { return FById.value(id.toLower()); }

    // Whether ByName would make a tag of the name; a name counted once is found after it.
    bool WouldMake(const QString &name)
    {
        if (name.trimmed().isEmpty() || !Find(name).isEmpty())
            return false;
        // Registers the name under the placeholder id "-" so a second occurrence, or one that
        // normalizes to the same key, is not counted twice; NewTagsOf uses its own instance for
        // this, so the placeholder never reaches the database.
        Know(QStringLiteral("-"), name.trimmed());
        return true;
    }

    QStringList Made() const { return FMade; }

private:
    void Know(const QString &id, const QString &title)
    {
        FById.insert(id.toLower(), id);
        // The first tag to claim a title or key keeps it, so later tags with the same title or key
        // do not take it over.
        if (!FByTitle.contains(title))
            FByTitle.insert(title, id);
        const QByteArray key = TagNameKey(title);
        if (!FByKey.contains(key))
            FByKey.insert(key, id);
    }

    QString Make(const QString &id, const QString &title)
    {
        StoreTag(FDb, id, title, 0, true);
        Know(id, title);
        // Collects the titles of the made tags, which StoreImport reports as NewTags.
        FMade << title;
        return id;
    }

    TtasksDB &FDb;
    QHash<QString, QString> FById, FByTitle;
    QHash<QByteArray, QString> FByKey;
    QStringList FMade;
};

const QString ContextKind = QStringLiteral("context");

QString UtcText(const QDateTime &value)
{
    // Writes the time in UTC in the same fixed shape as the stored change stamps, so the two can
    // be compared as text.
    return value.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Whether the stored task was changed here after `fileCopy` (UTC); never when the file gives no time.
bool ChangedHereAfter(TtasksDB &db, const QString &id, const QDateTime &fileCopy)
{
    if (!fileCopy.isValid())
        return false;
    TtasksParams params;
    params.SetParam(QStringLiteral("taskid"), id);
    QString changed;
    db.ForEachRow(tasks::sql::SelectTaskChanged, params, [&](const TtasksRowView &row) { changed = row.Text(0); });
    // For texts of this fixed shape, text order is time order: "2024-03-01 10:00:00" sorts after
    // "2024-02-28 23:59:59". With no stored change stamp, the task is never kept.
    return !changed.isEmpty() && changed > UtcText(fileCopy);
}

QString StoredSummary(TtasksDB &db, const QString &id)
{
    TtasksParams params;
    params.SetParam(QStringLiteral("taskid"), id);
    QString summary;
    db.ForEachRow(tasks::sql::SelectTask, params, [&](const TtasksRowView &row) {
        // The column is looked up on each row; the result stays empty when no row is found.
        summary = row.Text(row.RequiredColumn(QStringLiteral("summary")));
    });
    return summary;
}

// Records how todo.txt named the tag; empty: "+project", the kind every tag has unless told.
void SetTagKind(TtasksDB &db, const QString &tagId, const QString &kind)
{
    // A blank name or an unknown id gives no tag, so there is nothing to record.
    if (tagId.isEmpty())
        return;
    TtasksParams params;
    params.SetParam(QStringLiteral("tagid"), tagId);
    // With an empty kind the row is removed, so a "+" tag keeps no stored kind.
    if (kind.isEmpty()) {
        db.Write(tasks::sql::DeleteTagKind, params);
    } else {
        params.SetParam(QStringLiteral("kind"), kind);
        db.Write(tasks::sql::StoreTagKind, params);
    }
}

bool TaskExists(TtasksDB &db, const QString &id)
{
    TtasksParams params;
    params.SetParam(QStringLiteral("taskid"), id);
    bool found = false;
    // Any row found means the task exists.
    db.ForEachRow(tasks::sql::SelectTask, params, [&](const TtasksRowView &) { found = true; });
    return found;
}

} // namespace

namespace {

// One record of a delimited text with the line it starts on.
struct TCsvRecord
{
    int Line = 0;
    QList<QByteArray> Fields;
    bool Quoted = false; // a field of it was read in quotes
};

// Reads the record at `i` (and moves `i` and `line` past it). The program's own export never
// quotes; a spreadsheet that saves the file again quotes a field holding the separator, a quote or
// a line break (a note typed over several lines), so such a field may run over lines, empty ones
// too. A field that merely starts with a quote is taken as it stands, so a summary written in
// quotes comes back with them.
TCsvRecord CsvRecord(QByteArrayView text, qsizetype &i, int &line, bool quotes)
{
    TCsvRecord record;
    // The record keeps the line it started on, so an error in a multi-line field names its first
    // line.
    record.Line = line;
    const qsizetype size = text.size();
    for (;;) {
        QByteArray field;
        bool quoted = false;
        if (quotes && i < size && text[i] == '"') {
            QByteArray content;
            bool needed = false;
            int lines = 0;
            qsizetype j = i + 1;
            for (; j < size; ++j) {
                if (text[j] == '"') {
                    // A doubled quote stands for one quote, and it alone makes the quoting
                    // necessary.
                    if (j + 1 < size && text[j + 1] == '"') {
                        content += '"';
                        needed = true;
                        ++j;
                        continue;
                    }
                    break;
                }
                // Quoting is accepted only when the content needs it.
                if (text[j] == ';' || text[j] == '\n' || text[j] == '\r')
                    needed = true;
                if (text[j] == '\n')
                    ++lines;
                content += text[j];
            }
            const qsizetype after = j + 1;
            // The closing quote must be followed by the end of the text, a separator, a line feed,
            // or a carriage return and line feed.
            const bool closed = j < size && (after == size || text[after] == ';' || text[after] == '\n' ||
                                             (text[after] == '\r' && (after + 1 == size || text[after + 1] == '\n')));
            // `"Say ""hi"""` becomes `Say "hi"`; `"hello"` needs no quoting, so it is read
            // unquoted and keeps its quotes.
            if (closed && needed) {
                field = content;
                line += lines;
                i = after;
                quoted = true;
                record.Quoted = true;
            }
        }
        if (!quoted) {
            qsizetype j = i;
            while (j < size && text[j] != ';' && text[j] != '\n')
                ++j;
            field = text.sliced(i, j - i).toByteArray();
            i = j;
            // A carriage return is chopped only at the end of a line, so one inside an unquoted
            // field stays.
            if (field.endsWith('\r') && (i >= size || text[i] == '\n'))
                field.chop(1);
        } else if (i < size && text[i] == '\r') {
            ++i;
        }
        record.Fields << field;
        if (i < size && text[i] == ';') {
            ++i;
            continue;
        }
        // The record ends at a line feed, which moves `line` on, or at the end of the text.
        if (i < size && text[i] == '\n') {
            ++i;
            ++line;
        }
        return record;
    }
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
    qsizetype at = 0;
    int line = 1;
    // The loop runs at least once for the header, even on empty text, and the header is always
    // read without quote handling.
    for (bool first = true; at < rest.size() || first; first = false) {
        const qsizetype recordAt = at;
        const int recordLine = line;
        TCsvRecord record = CsvRecord(rest, at, line, !first);
        // Quotes that do not give the columns were no quoting: a summary of the export that opens
        // a quote and one further down that closes one.
        if (record.Quoted && record.Fields.size() != columns.size()) {
            at = recordAt;
            line = recordLine;
            record = CsvRecord(rest, at, line, false);
        }
        const int number = record.Line;
        QStringList fields;
        for (const QByteArray &bytes : record.Fields) {
            const QString field = QString::fromUtf8(bytes);
            if (field.toUtf8() != bytes)
                throw EtasksFormatError(number, QStringLiteral("the text is not UTF-8"));
            fields << field;
        }
        if (first) {
            // Column names are trimmed and lowercased, so the header's case does not matter.
            for (const QString &name : fields)
                columns << name.trimmed().toLower();
            taskid = int(columns.indexOf(QStringLiteral("taskid")));
            summary = int(columns.indexOf(QStringLiteral("summary")));
            note = int(columns.indexOf(QStringLiteral("note")));
            created = int(columns.indexOf(QStringLiteral("createddt")));
            due = int(columns.indexOf(QStringLiteral("duedt")));
            finished = int(columns.indexOf(QStringLiteral("finisheddt")));
            tagids = int(columns.indexOf(QStringLiteral("tagsids")));
            // Only the taskid and summary columns are required; the other columns may be missing.
            if (taskid < 0 || summary < 0)
                throw EtasksFormatError(1, QStringLiteral("this is no task export of Vrila: the first line names no "
                                                          "taskid and summary columns"));
            continue;
        }
        // A trailing line feed leaves one empty record at the end. A blank line earlier in the
        // file fails the column count instead, since the header names at least two columns.
        if (fields == QStringList{QString()} && at >= rest.size())
            break; // a line break after the last row
        if (fields.size() != columns.size())
            throw EtasksFormatError(number, QStringLiteral("%1 columns where the first line names %2")
                                                .arg(fields.size())
                                                .arg(columns.size()));
        TtasksImportTask task;
        // Exact turns off keepCreated and keepFinished in StoreImport, so empty dates stay empty.
        task.Exact = true;
        task.Line = number;
        task.Id = Unescape(fields[taskid], number);
        if (task.Id.isEmpty())
            throw EtasksFormatError(number, QStringLiteral("the task has no id"));
        // A repeated id raises an error that names the line where the id was first used.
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
        // A task counts as done exactly when it has a finished date.
        task.Done = !task.Finished.isEmpty();
        if (tagids >= 0) {
            // Ids with no tag here are counted as LinksLeftOut in StoreImport.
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
    // Any format not listed above gives no tasks.
    return {};
}

QString TaskIdForUid(const QString &uid)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._@+-]{1,64}$"));
    // A UID of up to 64 such characters is used as it stands.
    if (plain.match(uid).hasMatch())
        return uid;
    // Otherwise the id is "u" followed by 15 hex digits of the UID's SHA-1, 16 characters in all;
    // the same UID always gives the same id, so importing it again updates the task.
    return QStringLiteral("u") +
           QString::fromLatin1(QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha1).toHex().left(15));
}

QString BackupBeforeImport(TtasksDB &db)
{
    db.GateWrite();
    const QString database = db.FilePath();
    // A database that is not on disk, or whose file does not exist, gets no copy, and an empty
    // path is returned.
    if (!IsDiskDatabasePath(database) || !QFileInfo::exists(database))
        return QString();
    // Nothing ever sets this flag, so the copy runs to its end.
    const std::atomic_bool stop = false;
    const tasks::backups::TtasksCopyResult copy =
        tasks::backups::CopyInSteps(database, tasks::backups::ExtraFile(database, qor::Now()), stop);
    // A failed copy aborts the import before anything is written.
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
    // The lock is held for the whole import.
    std::lock_guard lock(DBLock());
    db.Connect();
    db.GateWrite();
    QStringList existing;
    QSet<QString> existingSet, keptSet;
    // Which tasks exist is decided before the write, and those ids go to the recorder.
    for (const TtasksImportTask &task : tasks) {
        if (!task.Id.isEmpty() && TaskExists(db, task.Id)) {
            existing << task.Id;
            existingSet.insert(task.Id);
            // A task changed here after the file's modified time is kept and not overwritten.
            if (ChangedHereAfter(db, task.Id, task.Modified))
                keptSet.insert(task.Id);
        }
    }
    const QString now = DateTimeToDbText(qor::Now());
    const auto write = [&]() -> QStringList {
        // Starts from a fresh outcome each time the write runs, so counts are never doubled.
        outcome = TtasksImportOutcome();
        // The tags are read inside the write, so they reflect the database as the write sees it.
        TTagMatch tags(db);
        QStringList added;
        TtasksParams params, link;
        for (const TtasksImportTask &task : tasks) {
            // Only ids taken from the file can be in existingSet, so a task given a fresh id is
            // always inserted.
            const QString id = task.Id.isEmpty() ? NewId() : task.Id;
            if (keptSet.contains(id)) {
                outcome.TaskIds << id;
                ++outcome.Kept;
                outcome.KeptSummaries << StoredSummary(db, id);
                continue;
            }
            const bool update = existingSet.contains(id);
            const bool keepCreated = !task.Exact && task.Created.isEmpty();
            const bool keepFinished = !task.Exact && task.Done && task.Finished.isEmpty();
            params.ClearParams();
            params.SetParam(QStringLiteral("taskid"), id);
            // A null summary is stored as an empty string, not as null.
            params.SetParam(QStringLiteral("summary"), task.Summary.isNull() ? QStringLiteral("") : task.Summary);
            params.SetParam(QStringLiteral("note"), task.Note.isEmpty() ? QString() : task.Note);
            params.SetParam(QStringLiteral("createddt"), keepCreated && !update ? now : task.Created);
            params.SetParam(QStringLiteral("duedt"), task.Due);
            // A finished time is stored only for a done task.
            params.SetParam(QStringLiteral("finisheddt"), keepFinished ? now : task.Done ? task.Finished : QString());
            if (update) {
                params.SetParam(QStringLiteral("keepcreated"), keepCreated ? 1 : 0);
                params.SetParam(QStringLiteral("keepfinished"), keepFinished ? 1 : 0);
            }
            db.Write(update ? tasks::sql::UpdateImportedTask : tasks::sql::InsertImportedTask, params);

            link.ClearParams();
            link.SetParam(QStringLiteral("taskid"), id);
            // The task's tag links are replaced as a whole.
            db.Write(tasks::sql::DeleteTaskTags, link);
            QStringList linked;
            for (const QString &name : task.TagNames) {
                linked << tags.ByName(name);
                // A tag from "+" clears its kind, and one from "@" is marked as a context.
                if (task.Kinds)
                    SetTagKind(db, linked.last(), QString());
            }
            for (const QString &name : task.ContextNames) {
                linked << tags.ByName(name);
                if (task.Kinds)
                    SetTagKind(db, linked.last(), ContextKind);
            }
            for (const QString &tagId : task.TagIds) {
                const QString known = tags.ById(tagId);
                if (known.isEmpty())
                    ++outcome.LinksLeftOut;
                linked << known;
            }
            // Removes the blanks left by unnamed or unknown tags, and duplicates, before the links
            // are inserted.
            linked.removeAll(QString());
            linked.removeDuplicates();
            for (const QString &tagId : linked) {
                link.SetParam(QStringLiteral("tagid"), tagId);
                db.Write(tasks::sql::InsertTaskTag, link);
            }
            if (task.Repeat)
                StoreRepeatOf(db, id, *task.Repeat);
            if (task.RemindBefore)
                StoreRemindBefore(db, id, *task.RemindBefore);
            if (task.Modified.isValid()) {
                // The task is now the file's copy: a later import of the same file is no older.
                TtasksParams changed;
                changed.SetParam(QStringLiteral("taskid"), id);
                changed.SetParam(QStringLiteral("changeddt"), UtcText(task.Modified));
                db.Write(tasks::sql::StoreTaskChanged, changed);
            }
            outcome.TaskIds << id;
            if (update) {
                ++outcome.Updated;
                outcome.UpdatedSummaries << task.Summary;
            } else {
                ++outcome.Added;
                added << id;
            }
        }
        outcome.NewTags = tags.Made();
        // The ids of added tasks go back to the recorder or the transaction.
        return added;
    };
    // The recorder gets the ids that existed along with the write; without one, the write runs in
    // a single transaction.
    if (recorder)
        recorder->RecordTasks(db, TtasksStepKind::Import, existing, write);
    else
        db.InTransaction(write);
    return outcome;
}

QStringList NewTagsOf(TtasksDB &db, const std::vector<TtasksImportTask> &tasks)
{
    std::lock_guard lock(DBLock());
    db.Connect();
    // Reads tags without writing anything, and WouldMake counts each new name once.
    TTagMatch tags(db);
    QStringList made;
    for (const TtasksImportTask &task : tasks)
        for (const QStringList *names : {&task.TagNames, &task.ContextNames})
            for (const QString &name : *names)
                if (tags.WouldMake(name))
                    made << name.trimmed();
    return made;
}

TtasksImportOutcome ImportTasksFile(TtasksDB &db, TtasksFileFormat format, const QString &fileName,
                                    ItasksWriteRecorder *recorder, const TtasksNewTagsQuestion &askNewTags)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EqorFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EqorFileError(QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, file.errorString()));
    // The file is parsed before the database is touched, so a format error leaves the database
    // unchanged.
    const std::vector<TtasksImportTask> tasks = ReadImport(format, bytes);
    db.Connect();
    if (askNewTags) {
        const QStringList made = NewTagsOf(db, tasks);
        // The question is asked only above NewTagsWithoutAsking new tags, and a declined import
        // returns before any backup is made.
        if (made.size() > NewTagsWithoutAsking && !askNewTags(made)) {
            TtasksImportOutcome declined;
            declined.Declined = true;
            return declined;
        }
    }
    // The backup's path is reported in the outcome.
    const QString backup = BackupBeforeImport(db);
    TtasksImportOutcome outcome = StoreImport(db, tasks, recorder);
    outcome.Backup = backup;
    return outcome;
}

std::vector<TtasksExportTask> ReadExport(TtasksDB &db, const QStringList &ids)
{
    QHash<QString, QString> titles;
    QSet<QString> contexts; // tag ids, lower case
    std::lock_guard lock(DBLock());
    db.Connect();
    // Titles are keyed by lowercased id, so tag ids match regardless of case.
    ForEachTag(db, [&](const TtasksTagFields &tag) { titles.insert(tag.Id.toLower(), tag.Title); });
    // A file opened read-only that this version never wrote has no such table.
    bool kinds = false;
    db.ForEachRow(tasks::sql::SelectTagKindsTable, {}, [&](const TtasksRowView &) { kinds = true; });
    if (kinds) {
        db.ForEachRow(tasks::sql::SelectTagKinds, {}, [&](const TtasksRowView &row) {
            if (row.Text(1) == ContextKind)
                contexts.insert(row.Text(0).toLower());
        });
    }
    // An empty id list exports every task.
    const QSet<QString> wanted(ids.cbegin(), ids.cend());
    std::vector<TtasksExportTask> tasks;
    int taskid = -1, summary = -1, note = -1, created = -1, due = -1, finished = -1, tagids = -1;
    // The row callback relies on the column positions that the column callback fills.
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
                const QString key = tagId.trimmed().toLower();
                const QString title = titles.value(key);
                // Ids with no tag are dropped and a repeated title is kept once; a context tag is
                // listed in both TagNames and ContextNames.
                if (!title.isEmpty() && !task.TagNames.contains(title)) {
                    task.TagNames << title;
                    if (contexts.contains(key))
                        task.ContextNames << title;
                }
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
    QHash<QString, QList<int>> reminders;
    db.ForEachRow(tasks::sql::SelectAllTaskReminders, {}, [&](const TtasksRowView &row) {
        reminders[row.Text(0)] << static_cast<int>(row.Integer(1));
    });
    for (TtasksExportTask &task : tasks) {
        // A task with no repeat or no reminders gets the default values from `value`.
        task.Repeat = repeats.value(task.Id);
        task.RemindBefore = NormalRemindBefore(reminders.value(task.Id));
    }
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
            todo.AlarmsBefore = AlarmsOfRemindBefore(task.Due, task.RemindBefore);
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
        for (const QString &name : task.TagNames)
            (task.ContextNames.contains(name) ? line.Contexts : line.Tags) << name;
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
        // A short write raises an error naming the file.
        if (out.write(text) != text.size())
            throw EqorWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, out.errorString()));
    });
    return int(tasks.size());
}
