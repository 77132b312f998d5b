/*
 * Turns the rows of a select statement on the program's task database into delimited text: a
 * header of column names, then one line per row after CR LF, each field changed to text by its
 * column's kind. DataSetToCSV, DataSetToCSVFile and ExportTasksToCSV all go through WriteRows,
 * which reads under DBLock inside one transaction and passes text in pieces to a sink. WriteCSV's
 * sink encodes into a device, and WriteFileWhole's QSaveFile replaces the target only when all of
 * it was written. Exports of tasks take kinds from the columns' declared types and use a faster
 * path for stored date-times.
 */
#include "tasks_csv.h"

#include "tasks_db.h"

#include "qor_utils.h"

#include <QDateTime>
#include <QSaveFile>
#include <QStringEncoder>

#include <cmath>

// Unfinished tasks come first, then finished ones, oldest finish first. Within that, tasks with a
// due date come before those without, earliest due first, then newest created first with no
// creation date last. The group_concat gives each task's tag ids in one column.
const char *const CSVExportStatement =
    "select ts.*, group_concat(tt.tagid) as tagsids from tasks ts left join tags_tasks tt on ts.taskid=tt.taskid "
    "group by ts.taskid  order by case when ts.finisheddt is null then 0 else 1 end, ts.finisheddt asc, "
    "case when ts.duedt is null then 1 else 0 end, ts.duedt asc, case when ts.createddt is null then 1 else 0 end, "
    "ts.createddt desc";

namespace {

// The text written for a kind that has no text form of its own, so the column still holds
// something readable.
const char *Placeholder(TqorFieldKind kind)
{
    switch (kind) {
    case TqorFieldKind::BCD: return "(BCD)";
    case TqorFieldKind::Bytes: return "(BYTES)";
    case TqorFieldKind::VarBytes: return "(VARBYTES)";
    case TqorFieldKind::AutoInc: return "(AUTOINC)";
    case TqorFieldKind::Blob: return "(BLOB)";
    case TqorFieldKind::Graphic: return "(GRAPHIC)";
    case TqorFieldKind::DBaseOle: return "(DBASEOLE)";
    case TqorFieldKind::TypedBinary: return "(TYPEDBINARY)";
    case TqorFieldKind::Cursor: return "(CURSOR)";
    case TqorFieldKind::FixedChar: return "(FIXEDCHAR)";
    case TqorFieldKind::ADT: return "(ADT)";
    case TqorFieldKind::Array: return "(ARRAY)";
    case TqorFieldKind::Reference: return "(REFERENCE)";
    case TqorFieldKind::DataSet: return "(DATASET)";
    case TqorFieldKind::OraBlob: return "(ORABLOB)";
    case TqorFieldKind::OraClob: return "(ORACLOB)";
    case TqorFieldKind::Variant: return "(VARIANT)";
    case TqorFieldKind::Interface: return "(INTERFACE)";
    case TqorFieldKind::IDispatch: return "(IDISPATCH)";
    case TqorFieldKind::Guid: return "(GUID)";
    case TqorFieldKind::TimeStamp: return "(TIMESTAMP)";
    case TqorFieldKind::FmtBCD: return "(FMTBCD)";
    case TqorFieldKind::FixedWideChar: return "(FIXEDWIDECHAR)";
    case TqorFieldKind::OraTimeStamp: return "(ORATIMESTAMP)";
    case TqorFieldKind::OraInterval: return "(ORAINTERVAL)";
    case TqorFieldKind::Connection: return "(CONNECTION)";
    case TqorFieldKind::Params: return "(PARAMS)";
    case TqorFieldKind::Stream: return "(STREAM)";
    case TqorFieldKind::TimeStampOffset: return "(TIMESTAMPOFFSET)";
    case TqorFieldKind::Object: return "(OBJECT)";
    default: return "(UNKNOWN)";
    }
}

// Day 0 of the date-time scale stands in for NULL, as the zero value of the kind.
const QDateTime ZeroDateTime(QDate(1899, 12, 30), QTime(0, 0));

// ok stays true for NULL, which gives ZeroDateTime. A text gets ok = false only when none of the
// three fixed formats and no ISO form reads it. For example, "2026-01-05 14:30" fails the first
// format and is read by the second.
QDateTime StoredDateTime(const QVariant &value, bool &ok)
{
    ok = true;
    if (value.isNull())
        return ZeroDateTime;
    const QString text = value.toString().trimmed();
    for (const char *format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime parsed = QDateTime::fromString(text, QLatin1String(format));
        if (parsed.isValid())
            return parsed;
    }
    const QDateTime iso = QDateTime::fromString(text, Qt::ISODateWithMs);
    ok = iso.isValid();
    return iso;
}

// Trailing zeros after the point are cut, then a point left bare. For example, 2.5 with 8 decimals
// gives "2.50000000" and then "2.5". A tiny negative value rounds to "-0.00000000", which becomes
// "-0" and then "0".
QString FormatDecimals(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

// A short write throws, so a partly written export is never committed by WriteFileWhole.
void WriteChecked(QIODevice &out, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (out.write(bytes) != bytes.size())
        throw EqorWriteError(QStringLiteral("Stream write error: %1").arg(out.errorString()));
}

} // namespace

// Backslashes are doubled first, so the backslashes added by the later escapes are not doubled
// again. CR LF is replaced before lone CR and LF, so one line break gives one "\r\n" and not two.
// For example, "a;b" followed by a line break and "c" gives "a\scb\r\nc". A semicolon is escaped
// whatever the separator is.
QString EscapeText(const QString &text)
{
    QString result = text;
    result.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    result.replace(QLatin1String(";"), QLatin1String("\\sc"));
    result.replace(QLatin1String("\r\n"), QLatin1String("\\r\\n"));
    result.replace(QLatin1String("\r"), QLatin1String("\\r\\n"));
    result.replace(QLatin1String("\n"), QLatin1String("\\r\\n"));
    result.replace(QLatin1String("\t"), QLatin1String("\\t"));
    return result;
}

// The type is trimmed and upper-cased before matching, so "  bigint " gives Integer. An empty or
// unknown type gives Text.
TqorFieldKind FieldKindOfDeclType(const QString &declType)
{
    const QString type = declType.trimmed().toUpper();
    // Most specific names first: DATETIME contains both DATE and TIME.
    if (type.startsWith(QLatin1String("DATETIME")) || type.startsWith(QLatin1String("TIMESTAMP")))
        return TqorFieldKind::DateTime;
    if (type.startsWith(QLatin1String("DATE")))
        return TqorFieldKind::Date;
    if (type.startsWith(QLatin1String("TIME")))
        return TqorFieldKind::Time;
    if (type.startsWith(QLatin1String("BOOL")))
        return TqorFieldKind::Boolean;
    // Any name containing INT counts, so "POINT" is also an Integer here.
    if (type.contains(QLatin1String("INT"))) // SQLite's own affinity rule
        return TqorFieldKind::Integer;
    if (type.startsWith(QLatin1String("MONEY")) || type.startsWith(QLatin1String("CURRENCY")))
        return TqorFieldKind::Currency;
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA")) || type.contains(QLatin1String("DOUB"))
        || type.startsWith(QLatin1String("NUMERIC")) || type.startsWith(QLatin1String("DECIMAL")))
        return TqorFieldKind::Float;
    if (type.startsWith(QLatin1String("BLOB")))
        return TqorFieldKind::Blob;
    return TqorFieldKind::Text;
}

// NULL gives an empty Text, "0" for numbers and "False" for Boolean, because a null toBool is
// false. A date kind gets ZeroDateTime's text.
QString FieldToText(const QVariant &value, TqorFieldKind kind)
{
    switch (kind) {
    case TqorFieldKind::Text:
        return value.isNull() ? QString() : EscapeText(value.toString());
    case TqorFieldKind::Integer: {
        if (value.isNull())
            return QStringLiteral("0");
        bool ok = false;
        const qlonglong number = value.toLongLong(&ok);
        // SQLite stores whatever it is given; a text in an INT column is kept, not turned into 0.
        return ok ? QString::number(number) : EscapeText(value.toString());
    }
    case TqorFieldKind::Boolean:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case TqorFieldKind::Float:
    case TqorFieldKind::Currency: {
        if (value.isNull())
            return QStringLiteral("0");
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (!ok || !std::isfinite(number))
            return EscapeText(value.toString());
        // Float keeps up to 8 decimals and Currency up to 2, both without trailing zeros. For
        // example, 3.14159 as Currency gives "3.14".
        return FormatDecimals(number, kind == TqorFieldKind::Float ? 8 : 2);
    }
    case TqorFieldKind::Date:
    case TqorFieldKind::Time:
    case TqorFieldKind::DateTime: {
        bool ok = false;
        const QDateTime moment = StoredDateTime(value, ok);
        if (!ok)
            return EscapeText(value.toString()); // not a date-time we can read: keep what is stored
        const char *format = kind == TqorFieldKind::Date ? "yyyy-MM-dd" : kind == TqorFieldKind::Time ? "HH:mm:ss" : "yyyy-MM-dd HH:mm:ss";
        return moment.toString(QLatin1String(format));
    }
    default:
        return QString::fromLatin1(Placeholder(kind));
    }
}

QVector<TqorFieldKind> ColumnKinds(const QString &selectSQL)
{
    // SQLite keeps a view column's declared type, so a temporary view describes the statement
    // without running it; temporary objects live only in this connection.
    static const QString view = QStringLiteral("qor_csv_columns");
    // Trailing semicolons would end the create view statement early.
    QString statement = selectSQL.trimmed();
    while (statement.endsWith(QLatin1Char(';')))
        statement.chop(1);

    TtasksDB &db = getDB();
    std::lock_guard lock(DBLock());
    db.Connect();
    QVector<TqorFieldKind> kinds;
    // The kinds are a help, not the export: a statement that cannot be described gives none.
    try {
        db.Write(QStringLiteral("drop view if exists temp.%1").arg(view));
        db.Write(QStringLiteral("create temp view %1 as %2").arg(view, statement));
        db.ForEachRow(QStringLiteral("select type from pragma_table_info('%1', 'temp') order by cid").arg(view), {},
                      [&](const TtasksRowView &row) { kinds << FieldKindOfDeclType(row.Text(0)); });
        db.Write(QStringLiteral("drop view if exists temp.%1").arg(view));
    } catch (const EqorError &) {
        // A partial list is dropped, so callers get either every kind or none.
        kinds.clear();
        try {
            db.Write(QStringLiteral("drop view if exists temp.%1").arg(view));
        } catch (const EqorError &) {
        }
    }
    return kinds;
}

// writer runs on the QSaveFile. If commit fails, the target keeps its earlier content.
void WriteFileWhole(const QString &fileName, const std::function<void(QIODevice &out)> &writer)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EqorFileError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
    writer(file); // an exception drops the temporary file: QSaveFile only replaces on commit
    if (!file.commit())
        throw EqorWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, file.errorString()));
}

namespace {

// The canonical stored form "yyyy-MM-dd HH:mm:ss" with a valid date and time comes out of the
// general conversion as it went in (a time the local clock skips fails to read there and is then
// kept as stored, which is the same text), so it is written as it is, without building a QDateTime.
bool IsCanonicalDateTime(QByteArrayView text)
{
    if (text.size() != 19 || text[10] != ' ')
        return false;
    const std::optional<TqorWallClock> read = ParseDbDateTime(text);
    return read && read->TimeRead;
}

// For "2026-01-05 14:30:00", Date gives its first 10 characters "2026-01-05", Time gives the part
// from index 11, "14:30:00", and DateTime gives the whole text. Anything else falls through to
// FieldToText, which gives the same result more slowly.
QString FastFieldText(const TtasksRowView &row, int column, TqorFieldKind kind)
{
    switch (kind) {
    case TqorFieldKind::Date:
    case TqorFieldKind::Time:
    case TqorFieldKind::DateTime:
        if (row.IsNull(column)) {
            // These are built once and match what FieldToText writes for NULL: "1899-12-30",
            // "00:00:00" and "1899-12-30 00:00:00".
            static const QString zero[3] = {ZeroDateTime.toString(QStringLiteral("yyyy-MM-dd")),
                                            ZeroDateTime.toString(QStringLiteral("HH:mm:ss")),
                                            ZeroDateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))};
            return zero[kind == TqorFieldKind::Date ? 0 : kind == TqorFieldKind::Time ? 1 : 2];
        }
        if (const QByteArrayView text = row.Utf8(column); IsCanonicalDateTime(text)) {
            const QByteArrayView part = kind == TqorFieldKind::Date ? text.first(10)
                                        : kind == TqorFieldKind::Time ? text.sliced(11) : text;
            return QString::fromLatin1(part.data(), part.size());
        }
        break;
    case TqorFieldKind::Text:
        if (row.IsNull(column))
            return QString();
        return EscapeText(row.Text(column));
    default:
        break;
    }
    return FieldToText(row.Value(column), kind);
}

// Used for statements passed in from outside, where no fast path is assumed.
QString GeneralFieldText(const TtasksRowView &row, int column, TqorFieldKind kind)
{
    return FieldToText(row.Value(column), kind);
}

using TFieldText = QString (*)(const TtasksRowView &row, int column, TqorFieldKind kind);

// Header, then CR LF and a line per row, handed to the sink in pieces. The kinds are the options'
// own, or with declaredKinds those the columns declare. The statement's rows are counted first by
// countStatement when a progress is asked for.
void WriteRows(const QString &statement, const QString &countStatement, TqorCSVOptions options, bool declaredKinds,
               TFieldText fieldText, const std::function<void(const QString &)> &sink)
{
    TtasksDB &db = getDB();
    db.Connect();
    std::lock_guard lock(DBLock());
    // The count and the rows are both read inside this one transaction.
    db.InTransaction([&] {
        int rowCount = 0;
        if (options.Progress)
            db.ForEachRow(countStatement, {}, [&](const TtasksRowView &row) { rowCount = int(row.Integer(0)); });
        const QString separator(options.Separator);
        QString pending;
        int done = 0;
        db.ForEachRow(
            statement, {},
            [&](const TtasksRowView &row) {
                // Each row starts with the line break, so the header written by the column
                // callback comes first and the text ends without a trailing line break.
                pending += QLatin1String("\r\n");
                for (int i = 0; i < row.ColumnCount(); ++i) {
                    if (i > 0)
                        pending += separator;
                    // A column beyond the known kinds is written as Text.
                    pending += fieldText(row, i, i < options.Kinds.size() ? options.Kinds[i] : TqorFieldKind::Text);
                }
                // Text is passed to the sink once more than 32768 characters wait, which keeps
                // memory bounded on large exports.
                if (pending.size() > 32768) {
                    sink(pending);
                    pending.clear();
                }
                // Nothing is in the file before the whole of it is: the count need not wait for writes.
                if (options.Progress)
                    options.Progress(++done, rowCount);
            },
            [&](const TtasksRowView &columns) {
                QStringList names;
                for (int i = 0; i < columns.ColumnCount(); ++i) {
                    names << columns.ColumnName(i);
                    if (declaredKinds)
                        options.Kinds << FieldKindOfDeclType(columns.DeclaredType(i));
                }
                pending += names.join(separator);
            });
        // Passes whatever is left, including the header alone.
        sink(pending);
    });
}

// Trailing semicolons are removed because a subquery cannot hold them. For example, "select * from
// tasks;" becomes "select count(*) from (select * from tasks)".
QString CountOf(const QString &selectSQL)
{
    QString statement = selectSQL.trimmed();
    while (statement.endsWith(QLatin1Char(';')))
        statement.chop(1);
    return QStringLiteral("select count(*) from (%1)").arg(statement);
}

void WriteCSV(const QString &statement, const QString &countStatement, QIODevice &out, const TqorCSVOptions &options,
              bool declaredKinds, TFieldText fieldText)
{
    // A byte order mark is written only at the start of the device, so appending to a stream
    // already written adds none.
    QStringEncoder encoder(options.Encoding,
                           out.pos() == 0 ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    WriteRows(statement, countStatement, options, declaredKinds, fieldText,
              [&](const QString &text) { WriteChecked(out, encoder.encode(text)); });
}

} // namespace

void DataSetToCSV(const QString &selectSQL, QIODevice &out, const TqorCSVOptions &options)
{
    WriteCSV(selectSQL, CountOf(selectSQL), out, options, false, GeneralFieldText);
}

QString DataSetToCSV(const QString &selectSQL, const TqorCSVOptions &options)
{
    QString text;
    // Builds plain text with no encoding, so there is no byte order mark.
    WriteRows(selectSQL, CountOf(selectSQL), options, false, GeneralFieldText, [&](const QString &piece) { text += piece; });
    return text;
}

void DataSetToCSVFile(const QString &selectSQL, const QString &fileName, const TqorCSVOptions &options)
{
    // A connection failure then throws before QSaveFile opens anything.
    getDB().Connect(); // before the file is made
    WriteFileWhole(fileName, [&](QIODevice &out) { DataSetToCSV(selectSQL, out, options); });
}

void ExportTasksToCSV(const QString &fileName, const TqorCSVProgress &progress)
{
    TqorCSVOptions options;
    options.Progress = progress;
    getDB().Connect(); // before the file is made
    // One row per task id (the grouping of the statement).
    const QString count = QStringLiteral("select count(*) from (select 1 from tasks group by taskid)");
    WriteFileWhole(fileName, [&](QIODevice &out) {
        // Declared kinds let date columns use FastFieldText's slicing of canonical stored dates.
        WriteCSV(QString::fromLatin1(CSVExportStatement), count, out, options, true, FastFieldText);
    });
}
