#pragma once

#include "qor_errors.h"

#include <QDateTime>
#include <QHash>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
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

// A statement's parameters and, once a select has run, its rows. Parameters set before the
// statement text keep their values; reading a query that did not open raises EDatabaseError,
// so a failed select ends its caller the way a closed data set does.
class TtasksQuery
{
public:
    void ClearParams() { FParams.clear(); }
    void SetParam(const QString &name, const QVariant &value) { FParams.insert(name, value); }
    void SetNullParam(const QString &name) { FParams.insert(name, QVariant()); }
    void SetDateTimeParam(const QString &name, const QDateTime &value); // a null date-time stores NULL

    bool Active() const { return FActive; }
    void Close();

    void First();
    void Next();
    bool Eof() const;
    int RecordCount() const;
    QStringList FieldNames() const;
    bool FieldIsNull(const QString &name) const;
    QString FieldAsString(const QString &name) const;
    qlonglong FieldAsInteger(const QString &name) const;
    QDateTime FieldAsDateTime(const QString &name) const; // null for NULL
    QVariant FieldValue(const QString &name) const;

private:
    friend class TtasksDB;
    void CheckActive() const;
    int FieldIndex(const QString &name) const;

    QHash<QString, QVariant> FParams;
    QString FSQL;
    bool FActive = false;
    QStringList FColumns;
    QVector<QVector<QVariant>> FRows;
    int FRow = 0;
};

std::recursive_mutex &DBLock();

struct sqlite3_stmt;

// The current row of a statement read forward only: values by column index, straight from SQLite,
// valid only inside the row callback.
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
    bool IsNull(int column) const;
    // The value as text, as TtasksQuery::FieldAsString gives it (empty for NULL).
    QString Text(int column) const;
    // The stored UTF-8 bytes, without a copy; valid until the next call on this column.
    QByteArrayView Utf8(int column) const;
    // The value as QtSql hands it over: text, integer, double, bytes or null.
    QVariant Value(int column) const;

private:
    sqlite3_stmt *FStatement;
};
using TtasksRowCallback = std::function<void(const TtasksRowView &row)>;

class TtasksDB
{
public:
    TtasksDB();
    ~TtasksDB();
    TtasksDB(const TtasksDB &) = delete;
    TtasksDB &operator=(const TtasksDB &) = delete;

    std::unique_ptr<TtasksQuery> NewQuery();
    // A failing statement is logged and swallowed; the result says whether it ran.
    bool RunQuery(const QString &S, TtasksQuery *Q);
    // For a user's change: a failing statement is logged and then raised, so the user learns of it.
    void RunWrite(const QString &S, TtasksQuery *Q);
    void ExecSQL(const QString &S);
    // A select read forward only, with Q's parameters (Q may be null): `columns` once before the rows
    // (also when there are none), then `row` for each row. A failing statement is logged and
    // swallowed like RunQuery's; what the callbacks raise is passed on.
    bool ForEachRow(const QString &S, const TtasksQuery *Q, const TtasksRowCallback &row,
                    const TtasksRowCallback &columns = {});
    // One user step that writes several statements: all of them are stored, or none.
    template <typename F>
    void InTransaction(F &&work);
    // Drops the pages SQLite keeps cached, once they come to a megabyte, and returns freed memory to
    // the system; for after a large read, so the idle program holds the rows it shows and not the
    // file as well.
    void ReleaseMemory();

    void Connect();
    void Disconnect();
    bool IsConnected() const;
    void StartTransaction();
    void Commit();
    void Rollback();
    void CreateSchema();

    QString DatabasePath() const { return FDatabasePath; }

private:
    void RunStatement(const QString &S, TtasksQuery *Q, bool select);

    QString FConnectionName;
    QString FDatabasePath;
    bool FSchemaReady = false;
    bool FInTransaction = false;
    bool FLocked = false; // a statement of the opening met another program's lock
    QString FLastError;
    // Writes prepared once and run many times (a pool of thousands of lines), with their
    // placeholder names; dropped with the connection.
    struct TPreparedWrite
    {
        std::shared_ptr<QSqlQuery> Query;
        QStringList Names;
    };
    QHash<QString, TPreparedWrite> FPreparedWrites;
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
bool IsSelectStatement(const QString &S);
// False for a database file setting that SQLite would not keep on disk (":memory:" and the like).
bool IsDiskDatabasePath(const QString &path);

extern const char *const SchemaStatements[5];
extern const char *const IndexStatements[2];
