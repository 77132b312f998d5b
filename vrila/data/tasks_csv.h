#pragma once

// Delimited-text export of the rows a select reads. Data layer: no widgets, no dialogs; failures are raised
// as EqorError so the window decides how to show them.

#include "qor_errors.h"

#include <QChar>
#include <QString>
#include <QStringConverter>
#include <QVariant>
#include <QVector>
#include <functional>

class QIODevice;

class EqorFileError : public EqorError
{
public:
    explicit EqorFileError(const QString &message) : EqorError(message, "EFCreateError") {}
};

class EqorWriteError : public EqorError
{
public:
    explicit EqorWriteError(const QString &message) : EqorError(message, "EWriteError") {}
};

// What a column holds, as far as the text conversion cares. Only Text, Integer and the date
// kinds come out of SQLite declarations in practice; the rest keep their placeholders.
enum class TqorFieldKind {
    Text, Integer, Boolean, Float, Currency, Date, Time, DateTime,
    BCD, Bytes, VarBytes, AutoInc, Blob, Graphic, DBaseOle, TypedBinary, Cursor, FixedChar, ADT, Array,
    Reference, DataSet, OraBlob, OraClob, Variant, Interface, IDispatch, Guid, TimeStamp, FmtBCD,
    FixedWideChar, OraTimeStamp, OraInterval, Connection, Params, Stream, TimeStampOffset, Object, Unknown
};

// "\" -> "\\", ";" -> "\sc", CR LF / CR / LF -> "\r\n", tab -> "\t", in that order.
QString EscapeText(const QString &text);

// The kind a column's declared SQLite type stands for ("DATETIME", "INT(11)", "" for computed).
TqorFieldKind FieldKindOfDeclType(const QString &declType);

// One value as text by its column's kind. NULL is the kind's zero value: "", "0", "False",
// 1899-12-30 00:00:00.
QString FieldToText(const QVariant &value, TqorFieldKind kind);

// Declared kinds of a select's result columns, asked of SQLite without reading any row.
// A statement SQLite cannot describe gives no kinds, and every column then counts as text.
QVector<TqorFieldKind> ColumnKinds(const QString &selectSQL);

// Called after each row; long exports let the window paint and show how far they are.
using TqorCSVProgress = std::function<void(int rowsDone, int rowCount)>;

struct TqorCSVOptions
{
    QStringConverter::Encoding Encoding = QStringConverter::Utf8;
    QChar Separator = QLatin1Char(';');
    QVector<TqorFieldKind> Kinds; // by column; missing ones count as text
    TqorCSVProgress Progress;
};

// The rows a select reads, as text: header, then CR LF and one line per row, no final line break.
// The byte-order mark is written when the device is at its start. A statement that does not run
// raises EDatabaseError (a closed data set); a failed write raises EqorWriteError.
void DataSetToCSV(const QString &selectSQL, QIODevice &out, const TqorCSVOptions &options = {});
// The same text, without the byte-order mark (that belongs to the encoding, not the text).
QString DataSetToCSV(const QString &selectSQL, const TqorCSVOptions &options = {});

// Writes the file whole or not at all: the name is used as given (no extension added), an existing
// file is replaced only once everything is written. EqorFileError when it cannot be created.
void DataSetToCSVFile(const QString &selectSQL, const QString &fileName, const TqorCSVOptions &options = {});

// Writes a file through a temporary one that replaces it on success; the writer's exceptions
// leave no file behind and the old one untouched.
void WriteFileWhole(const QString &fileName, const std::function<void(QIODevice &out)> &writer);

// The tray's "Export DB -> CSV...": every task with its tag ids.
extern const char *const CSVExportStatement;
void ExportTasksToCSV(const QString &fileName, const TqorCSVProgress &progress = {});
