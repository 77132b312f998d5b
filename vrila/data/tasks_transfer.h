#pragma once

// Tasks into and out of files: the program's own CSV export read back, iCalendar to-dos and
// todo.txt. Reading a file stores nothing until all of it has been read; then a copy of the
// database is made and every task of the file is stored in one transaction, as one step that can be
// undone.

#include "tasks_format_error.h"
#include "tasks_repeat.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class TtasksDB;
class ItasksWriteRecorder;

enum class TtasksFileFormat { Csv, Icalendar, TodoTxt };

// A task as a file gives it, before it is stored.
struct TtasksImportTask
{
    QString Id;      // empty: a new task; a stored task of this id is updated instead of doubled
    QString Summary;
    QString Note;    // empty: none
    // Stored texts ("yyyy-MM-dd HH:mm:ss"); empty: the file gives none.
    QString Created, Due, Finished;
    bool Done = false;
    QStringList TagNames; // matched with the tags' titles; new ones become tags
    QStringList ContextNames; // todo.txt "@word": tags too; with Kinds, each tag keeps which it was
    bool Kinds = false;       // todo.txt: TagNames are "+project", ContextNames "@context"
    // When the file's copy was last changed (UTC); null: the file does not say. A stored task changed
    // here after it is kept as it is.
    QDateTime Modified;
    QStringList TagIds;   // matched with the tags' ids (the program's own CSV); unknown ones are left out
    // The repeat rule; none: the file's format has no rules, and a stored task keeps its own.
    std::optional<TtasksRepeat> Repeat;
    // Reminder offsets in minutes before the due time; none: the format has no reminders, and a
    // stored task keeps its own.
    std::optional<QList<int>> RemindBefore;
    // Every column exactly as given, none stored as none. Otherwise a task without a creation time
    // is created now, and one done without a finish time finished now (or keeps the one it has).
    bool Exact = false;
    int Line = 0;
};

struct TtasksImportOutcome
{
    int Added = 0;
    int Updated = 0;
    int Kept = 0;         // stored tasks changed here after the file's copy, left as they are
    QStringList UpdatedSummaries, KeptSummaries; // in file order
    QStringList TaskIds;  // in file order, kept ones too
    QStringList NewTags;  // titles of the tags it made
    int LinksLeftOut = 0; // links to tag ids that no tag here has (the program's own CSV)
    QString Backup;       // the copy made before; empty when the database is not a file
    bool Declined = false; // the user did not allow the new tags: nothing was stored
};

// More new tags than this an import makes only when the user allows it.
inline constexpr int NewTagsWithoutAsking = 20;
// Asked, before anything is stored or copied, when an import would make more than
// NewTagsWithoutAsking tags; given their titles, false stops the import.
using TtasksNewTagsQuestion = std::function<bool(const QStringList &titles)>;

// The tasks of a file's bytes; bad input raises EtasksFormatError with its line.
std::vector<TtasksImportTask> ReadImport(TtasksFileFormat format, const QByteArray &bytes);
// The program's own CSV export (tasks_csv), with its header line.
std::vector<TtasksImportTask> TasksFromCSV(const QByteArray &text);
// The task id a to-do's UID stands for: the UID when it is a short plain word, else a fixed id made
// from it, so the same UID always finds the same task.
QString TaskIdForUid(const QString &uid);

// A copy of the database beside it before an import; raises when none can be made (and the import
// must not go on). Empty when the database is no file.
QString BackupBeforeImport(TtasksDB &db);
// Stores the tasks in one transaction, recorded as one step when a recorder is given. Tags are
// matched first; what the database refuses raises and stores nothing.
TtasksImportOutcome StoreImport(TtasksDB &db, const std::vector<TtasksImportTask> &tasks,
                                ItasksWriteRecorder *recorder);
// The titles of the tags storing the tasks would make, each once, in file order.
QStringList NewTagsOf(TtasksDB &db, const std::vector<TtasksImportTask> &tasks);
// Reads the file, then backup and store. EqorFileError when it cannot be read. With a question, an
// import that would make many tags asks it first, and stores nothing when the answer is no
// (Declined). Without one, any number of tags is made.
TtasksImportOutcome ImportTasksFile(TtasksDB &db, TtasksFileFormat format, const QString &fileName,
                                    ItasksWriteRecorder *recorder, const TtasksNewTagsQuestion &askNewTags = {});

// A task as an export writes it.
struct TtasksExportTask
{
    QString Id, Summary, Note;
    QDateTime Created, Due, Finished; // null: none
    QStringList TagNames;
    QStringList ContextNames; // of TagNames, those todo.txt knows as "@context"
    TtasksRepeat Repeat;
    QList<int> RemindBefore; // as stored: empty is at the due time only
};
// The given tasks (all when `ids` is empty) in the order of the CSV export, with their tags' titles.
std::vector<TtasksExportTask> ReadExport(TtasksDB &db, const QStringList &ids = {});
QByteArray ExportText(TtasksFileFormat format, const std::vector<TtasksExportTask> &tasks); // iCalendar or todo.txt
// Writes the file whole or not at all (WriteFileWhole); the number of tasks written.
int ExportTasksFile(TtasksDB &db, TtasksFileFormat format, const QString &fileName, const QStringList &ids = {});
