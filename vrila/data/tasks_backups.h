#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <optional>

class QThread;
struct sqlite3;

// Copies of the task database in `backups/` beside it, its check at start and its restore.
// The copies are made with SQLite's online backup on connections of their own, so the window's
// connection goes on reading and writing meanwhile. The file functions below run on whatever
// thread calls them; TtasksBackups runs them on a worker thread and answers on the window's.
namespace tasks::backups {

// Copies of this many days are kept (every copy of such a day: its daily one and those made before a restore
// or an update); older ones are deleted after each copy.
inline constexpr int KeepDays = 7;

// How a file came through `PRAGMA quick_check`.
struct TtasksCheck
{
    enum TState {
        Ok,
        Damaged,   // the check found faults, or SQLite calls the file damaged or no database
        Unchecked, // it could not be read at all (locked, no access): nothing is known
    };
    TState State = Unchecked;
    QString Found; // what the check reported, or why it could not run
};

struct TtasksCopyResult
{
    bool Ok = false;
    bool Stopped = false; // ended before it was done; nothing was changed
    QString File;         // the copy made, or the file restored
    QString Error;        // what went wrong, as the user is told
};

struct TtasksBackupInfo
{
    QString File;
    QDateTime Made;      // the day at midnight for a daily copy, the second for one made before a restore
    bool Daily = true;
    bool Ahead = false;  // dated after the day it was listed: made while the clock ran ahead
    int Open = -1;       // -1 when the copy cannot be read
    int Finished = -1;
    int Tasks() const { return Open < 0 ? -1 : Open + Finished; }
};

QString Folder(const QString &database);                         // <folder of the database>/backups
QString DailyFile(const QString &database, const QDate &day);     // backups/tasks-2026-12-14.db
QString ExtraFile(const QString &database, const QDateTime &at);  // backups/tasks-2026-12-14-153012.db
// Where a damaged database is kept: tasks.db.damaged-2026-12-14.
QString DamagedFile(const QString &database, const QDate &day);

// `PRAGMA quick_check` on its own connection; waits at most busyMs for another program's lock.
TtasksCheck Check(const QString &file, int busyMs = 200);

// The check a copy must pass before it is offered or restored: `Check`, and it holds the task
// tables with their counts (SQLite takes an empty file for an empty database).
TtasksCheck CheckBackup(const QString &file);

// Changes the whole copy before it is checked and renamed; what it returns, when not empty, is why
// it failed, and the copy goes.
using TtasksAmend = std::function<QString(sqlite3 *copy)>;
// Copies `from` into `to` in steps: written under a temporary name beside `to`, renamed only when
// whole and passing the check, so `to` and every other file stay as they were when it fails or
// is stopped. Any journal of `to` goes just before the rename, so it cannot be applied to the copy.
TtasksCopyResult CopyInSteps(const QString &from, const QString &to, const std::atomic_bool &stop,
                             const TtasksAmend &amend = {});
// The copy's pages into the database itself, in one transaction of the backup: every connection
// then sees the copy, and a failure or a stop leaves the database as it was.
TtasksCopyResult RestoreInto(const QString &backup, const QString &database, const std::atomic_bool &stop);

// The copies of the database, newest first, with their open and finished tasks when `counted`.
// Copies dated after today (made while the clock ran ahead) are not trusted to be newer: they come
// after today's. `today` defaults to the program's clock.
QList<TtasksBackupInfo> List(const QString &database, bool counted = true, const QDate &today = QDate());
// A damaged database replaced by a copy: the copy is checked, then written beside the database
// and renamed over it. The damaged file is never written to; keep it (KeepDamaged) first. With
// `addBack` (a Salvage), its rows that the copy lacks or holds in an older state are added to the copy first.
TtasksCopyResult ReplaceDamaged(const QString &backup, const QString &database, const std::atomic_bool &stop,
                                const QString &addBack = QString());
// The newest copy that passes CheckBackup, with its counts.
std::optional<TtasksBackupInfo> NewestGood(const QString &database, const QDate &today = QDate());
// Deletes the copies of all but the newest KeepDays days up to `today`, never `spare` (the copy
// just made, the one restored from) nor one dated after `today`, and the pieces of copies that
// were cut off (a program ended mid-copy) once they are an hour old.
void Prune(const QString &database, const QStringList &spare, const QDate &today = QDate());
void Prune(const QString &database, const QString &spare = QString());
// Keeps the damaged database's bytes (and its journal) under DamagedFile; the name of the copy.
// An identical copy kept earlier the same day is reused.
QString KeepDamaged(const QString &database, const QDateTime &now, QString *error);

// What could still be read from a damaged database.
struct TtasksSalvage
{
    QString File;  // the rows read, in a database of the program's schema; empty when nothing was read
    int Tasks = 0; // tasks among them
    QString Error; // why nothing could be read
};
// Reads every task, tag and link row, repeat rule and reminder SQLite can still read from
// `damaged` (never written to) into a new file `into`. A damaged page ends a read where it lies:
// each table is read front to back, back to front and along each of its indexes, and whatever
// one of these reads reaches is kept.
TtasksSalvage Salvage(const QString &damaged, const QString &into);
// Where a salvage lies while the damaged database is in use: beside the copies, named as a
// piece of one, so one left behind goes with them.
QString SalvageFile(const QString &database);
// The salvage's tasks that `backup` lacks or holds otherwise: the changes after the copy was made.
struct TtasksOnTop
{
    int Added = 0;
    int Changed = 0;
    int Tasks() const { return Added + Changed; }
};
std::optional<TtasksOnTop> OnTop(const QString &salvage, const QString &backup);
} // namespace tasks::backups

// The one set of copies of the program's database: the day's copy at the first start or the first
// write of a day, the copy before a restore or an update, and the restore. Copies run one at a
// time on a worker thread; their outcome comes back on the thread that owns this object.
class TtasksBackups : public QObject
{
    Q_OBJECT
public:
    using TDone = std::function<void(const tasks::backups::TtasksCopyResult &result)>;

    explicit TtasksBackups(QObject *parent = nullptr);
    // Stops a running copy (its temporary file goes) and waits for its thread.
    ~TtasksBackups() override;

    void SetDatabase(const QString &file) { FDatabase = file; }
    QString Database() const { return FDatabase; }
    // The database failed its check: no copies of it are made, nothing is written to it, and a
    // restore replaces the file instead of writing into it.
    bool Damaged() const { return FDamaged; }

    // The database's check, on a thread of its own, off the start-up's path; its outcome goes to
    // OnChecked from the event loop, once the window shows. Nothing when there is no file yet.
    void StartCheck();
    std::function<void(const tasks::backups::TtasksCheck &check)> OnChecked;
    // Before any write: waits for a check still running (only a write in the first moments of
    // a run meets one), and refuses the write when the database did not pass it.
    void AwaitCheck();

    // Today's copy, unless one exists, the database is not there yet, or a failed try of the
    // last hour stands.
    void DailyCopy();
    // A write was stored: the first one of a day makes the day's copy.
    void WriteStored();
    // A copy now, before many rows are rewritten (restore, an update); `done` learns how it went.
    void CopyBefore(TDone done);
    // Restores a copy into the database, after a copy of the database as it is (a damaged one is
    // replaced instead, with the rows of `addBack`, a Salvage of it, that the copy lacks or holds
    // in an older state); Restored follows when it succeeded. A copy that does not pass
    // CheckBackup is refused.
    void Restore(const QString &backup, TDone done, const QString &addBack = QString());
    // What could be read of the damaged database (Salvage): the file goes when this object goes
    // or the database is restored.
    void SetSalvage(const QString &file);
    QString Salvaged() const { return FSalvage; }
    // The window's connection now reads another file: what could be read of a damaged database.
    void AnnounceReopened() { emit Reopened(); }
    // The check, a copy or a restore is running or waiting.
    bool Busy() const { return FThread || !FQueue.empty() || (FCheck.valid() && !FChecked); }

    // Told of each failed copy of its own (the day's, the one before an update), after it is logged.
    std::function<void(const QString &message)> OnFailure;

signals:
    void Restored();
    void Reopened();

private:
    using TWork = std::function<tasks::backups::TtasksCopyResult(const std::atomic_bool &stop)>;
    void Enqueue(TWork work, TDone done);
    void StartNext();
    void Failed(const QString &message);

    QString FDatabase;
    QString FSalvage;
    bool FDamaged = false;
    void Checked();
    void ReturnFreedMemory();
    std::shared_future<tasks::backups::TtasksCheck> FCheck;
    bool FChecked = false; // its outcome went to OnChecked
    QDate FDay;           // the day whose copy is made or was tried
    QDateTime FNextTry;   // after a failure, not before this
    struct TJob
    {
        TWork Work;
        TDone Done;
    };
    std::deque<TJob> FQueue;
    QThread *FThread = nullptr;
    std::atomic_bool FStop{false};
};

// The program's copies; created at the first call.
TtasksBackups &getBackups();
// Stops what runs and drops the object (program end, tests).
void freeBackups();
