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
    QStringList TagIds;   // matched with the tags' ids (the program's own CSV)
    // The repeat rule; none: the file's format has no rules, and a stored task keeps its own.
    std::optional<TtasksRepeat> Repeat;
    // Every column exactly as given, none stored as none. Otherwise a task without a creation time
    // is created now, and one done without a finish time finished now (or keeps the one it has).
    bool Exact = false;
    int Line = 0;
};

struct TtasksImportOutcome
{
    int Added = 0;
    int Updated = 0;
    QStringList TaskIds;  // in file order
    QStringList NewTags;  // titles of the tags it made
    QString Backup;       // the copy made before; empty when the database is not a file
};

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
// Reads the file, then backup and store. EqorFileError when it cannot be read.
TtasksImportOutcome ImportTasksFile(TtasksDB &db, TtasksFileFormat format, const QString &fileName,
                                    ItasksWriteRecorder *recorder);

// A task as an export writes it.
struct TtasksExportTask
{
    QString Id, Summary, Note;
    QDateTime Created, Due, Finished; // null: none
    QStringList TagNames;
    TtasksRepeat Repeat;
};
// The given tasks (all when `ids` is empty) in the order of the CSV export, with their tags' titles.
std::vector<TtasksExportTask> ReadExport(TtasksDB &db, const QStringList &ids = {});
QByteArray ExportText(TtasksFileFormat format, const std::vector<TtasksExportTask> &tasks); // iCalendar or todo.txt
// Writes the file whole or not at all (WriteFileWhole); the number of tasks written.
int ExportTasksFile(TtasksDB &db, TtasksFileFormat format, const QString &fileName, const QStringList &ids = {});
