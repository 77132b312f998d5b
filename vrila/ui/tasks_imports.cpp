#include "tasks_imports.h"

#include "tasks_db.h"
#include "tasks_dialogs.h"
#include "tasks_exports.h"

#include <QApplication>
#include <QDir>

namespace {
QString Caption(TtasksFileFormat format)
{
    switch (format) {
    case TtasksFileFormat::Csv:
        return QStringLiteral("Import CSV -> DB");
    case TtasksFileFormat::Icalendar:
        return QStringLiteral("Import iCalendar");
    case TtasksFileFormat::TodoTxt:
        return QStringLiteral("Import todo.txt");
    }
    return QString();
}

QString Filter(TtasksFileFormat format)
{
    switch (format) {
    case TtasksFileFormat::Csv:
        return QStringLiteral("CSV Files (*.csv *.CSV);;All Files (*)");
    case TtasksFileFormat::Icalendar:
        return QStringLiteral("iCalendar Files (*.ics *.ical *.ICS);;All Files (*)");
    case TtasksFileFormat::TodoTxt:
        return QStringLiteral("todo.txt Files (*.txt);;All Files (*)");
    }
    return QString();
}
} // namespace

QString ImportedText(const TtasksImportOutcome &outcome)
{
    QString text = QStringLiteral("%1 new %2, %3 updated.")
                       .arg(outcome.Added)
                       .arg(outcome.Added == 1 ? QStringLiteral("task") : QStringLiteral("tasks"))
                       .arg(outcome.Updated);
    if (!outcome.NewTags.isEmpty())
        text += QStringLiteral("\nNew tags: %1.").arg(outcome.NewTags.join(QStringLiteral(", ")));
    if (!outcome.Backup.isEmpty())
        text += QStringLiteral("\nThe tasks as they were before are kept in \"%1\".").arg(QDir::toNativeSeparators(outcome.Backup));
    return text;
}

bool ImportTasksFromFile(QWidget *parent, TtasksFileFormat format, ItasksWriteRecorder *recorder)
{
    const QString fileName = tasks::dialogs::OpenFileName(parent, Caption(format), ExportStartFolder(), Filter(format));
    if (fileName.isEmpty())
        return false;
    TtasksImportOutcome outcome;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        struct TRestore
        {
            ~TRestore() { QApplication::restoreOverrideCursor(); }
        } restore;
        try {
            outcome = ImportTasksFile(getDB(), format, fileName, recorder);
        } catch (const EtasksFormatError &error) {
            tasks::dialogs::ShowError(parent, QStringLiteral("Nothing was imported from \"%1\".\n%2")
                                                  .arg(QDir::toNativeSeparators(fileName), error.Message()));
            return false;
        }
    }
    tasks::dialogs::Tell(parent, QMessageBox::Information, Caption(format), ImportedText(outcome));
    return true;
}
