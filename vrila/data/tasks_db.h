#pragma once

#include "qor_errors.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <mutex>

class EtasksSQLError : public EqorError
{
public:
    explicit EtasksSQLError(const QString &message) : EqorError(message, "EtasksSQLError") {}
};

class EDatabaseError : public EqorError
{
public:
    explicit EDatabaseError(const QString &message) : EqorError(message, "EDatabaseError") {}
};

// How the store fails, one rule for all of it:
// - A user's step raises into the one error path (the handler ends, the error box shows it), and the
//   statement's error is logged first. A write (Write) raises its own EtasksSQLError and stores
//   nothing; several writes of one step run in one transaction (InTransaction), so they are stored
//   all or none. A read (ForEachRow) that fails raises EDatabaseError naming SQLite's reason
//   ("database disk image is malformed", "database is locked").
// - The store's own statements (schema, connection settings: ExecSQL) are logged and the store goes on.
// - A database that cannot be opened raises at the operation that needed it, unlogged; the next
//   operation tries again.
// The log is the program log when one is set up (getLog); without one, nothing is written.

// Values for a statement's ":name" placeholders. A placeholder without a value stores NULL, and so
// does a null text.
class TtasksParams
{
public:
    void ClearParams() { FParams.clear(); }
    void SetParam(const QString &name, const QVariant &value) { FParams.insert(name, value); }
    void SetNullParam(const QString &name) { FParams.insert(name, QVariant()); }
    void SetDateTimeParam(const QString &name, const QDateTime &value); // its stored text; a null date-time stores NULL
    QVariant Param(const QString &name) const { return FParams.value(name); }

private:
    QHash<QString, QVariant> FParams;
};

std::recursive_mutex &DBLock();

struct sqlite3;
struct sqlite3_stmt;

// The one reader of rows: the current row of a read, forward only, each value by column index,
// straight from SQLite. Valid only inside ForEachRow's callbacks.
class TtasksRowView
{
public:
    explicit TtasksRowView(sqlite3_stmt *statement) : FStatement(statement) {}
    int ColumnCount() const;
    QString ColumnName(int column) const;
    // The type the table declares for the column ("DATETIME", ...); empty for an expression.
    QString DeclaredType(int column) const;
    // The column's index by name (no regard to case), -1 when there is none.
    int ColumnIndex(const QString &name) const;
    // The same, for a column the reader cannot do without: EDatabaseError when there is none.
    int RequiredColumn(const QString &name) const;

    bool IsNull(int column) const;
    // The value as text (empty for NULL).
    QString Text(int column) const;
    // The value as an integer (0 for NULL, and for a text that is no number).
    qlonglong Integer(int column) const;
    // A stored date-time (ParseDbDateTime); null for NULL and for a text that is no date.
    QDateTime DateTime(int column) const;
    // The stored UTF-8 bytes, without a copy; valid until the next call on this column.
    QByteArrayView Utf8(int column) const;
    // The value as it is stored: text, integer, double, bytes or null.
    QVariant Value(int column) const;

private:
    sqlite3_stmt *FStatement;
};
using TtasksRowCallback = std::function<void(const TtasksRowView &row)>;

namespace tasks {
// Where the tasks live when the setting names no file.
QString DefaultDatabaseFile(); // "%APPDATA%\VRILA\tasks.db"
} // namespace tasks

class TtasksDB
{
public:
    TtasksDB();
    ~TtasksDB();
    TtasksDB(const TtasksDB &) = delete;
    TtasksDB &operator=(const TtasksDB &) = delete;

    // The database file as the setting names it, placeholders and all (expanded at each connection);
    // blank: the default file. It takes effect at the next connection.
    void SetFile(const QString &setting) { FFileSetting = setting; }
    // The file the next connection opens, placeholders expanded.
    QString FilePath() const;
    // A non-empty reason opens the file read-only from the next connection on: every write is
    // refused with it; with `readFrom`, that file is read instead (what could be read of a damaged
    // database). Empty: read and write the file again.
    void SetReadOnly(const QString &reason, const QString &readFrom = QString())
    {
        FReadOnly = reason;
        FReadFrom = reason.isEmpty() ? QString() : readFrom;
    }
    QString ReadOnlyReason() const { return FReadOnly; }
    // Called after each stored transaction (the backups learn of a day's first write).
    std::function<void()> OnStored;
    // Called before each write; what it raises refuses the write (a database that failed its check).
    std::function<void()> BeforeWrite;

    // A read: `columns` once before the rows (also when there are none), then `row` for each row.
    // What the callbacks raise is passed on as it is.
    void ForEachRow(const QString &S, const TtasksParams &P, const TtasksRowCallback &row,
                    const TtasksRowCallback &columns = {});
    // A write of a user's step, in a transaction of its own unless one is open. A blank statement
    // does nothing.
    void Write(const QString &S, const TtasksParams &P = {});
    // One user step that writes several statements: all of them are stored, or none.
    template <typename F>
    void InTransaction(F &&work);
    // ForEachRow for a read that passes through much of the file in index order, as the list's does:
    // it takes a small page cache while it runs, and a sort larger than that spills to a temporary
    // file. Rows and errors as ForEachRow.
    void ForEachRowPassing(const QString &S, const TtasksParams &P, const TtasksRowCallback &row,
                           const TtasksRowCallback &columns = {});
    // The store's own statement, without parameters: up to three attempts, each failure logged.
    void ExecSQL(const QString &S);
    // Drops the pages SQLite keeps cached, once they come to more than a small file's, and returns
    // freed memory to the system; for after a large read, so the idle program holds the rows it
    // shows and not the file as well.
    void ReleaseMemory();

    void Connect();
    void Disconnect();
    bool IsConnected() const;
    void StartTransaction();
    // Waits for the start-up check and refuses with the reason while the file is read-only; a step
    // that reads before it writes calls it first.
    void GateWrite();
    void Commit();
    void Rollback();
    void CreateSchema();

    QString DatabasePath() const { return FDatabasePath; }

private:
    sqlite3 *Handle() const;
    // The page cache of the open connection, in KiB.
    void SetCacheSize(int kib);
    // Prepares, binds and runs one write to its end.
    void StepWrite(const QString &S, const TtasksParams &P);

    QString FConnectionName;
    QString FFileSetting;
    QString FDatabasePath;
    QString FReadOnly;
    QString FReadFrom;
    bool FSchemaReady = false;
    bool FInTransaction = false;
    bool FLocked = false; // a statement of the opening met another program's lock
    // Writes prepared once and run many times (a pool of thousands of lines); finalized before the
    // connection closes.
    QHash<QString, std::shared_ptr<sqlite3_stmt>> FPreparedWrites;
};

template <typename F>
void TtasksDB::InTransaction(F &&work)
{
    std::lock_guard lock(DBLock());
    if (FInTransaction) {
        work();
        return;
    }
    StartTransaction();
    try {
        work();
        Commit();
    } catch (...) {
        try {
            Rollback();
        } catch (...) {
        }
        throw;
    }
}

TtasksDB &getDB();
void freeDB();
// False for a database file setting that SQLite would not keep on disk (":memory:" and the like).
bool IsDiskDatabasePath(const QString &path);

extern const char *const SchemaStatements[5];
extern const char *const IndexStatements[3];
extern const char *const SideTableStatements[3];
extern const char *const ChangeTableStatements[8];
