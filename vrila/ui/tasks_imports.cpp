#include "tasks_imports.h"

#include "tasks_db.h"
#include "tasks_dialogs.h"
#include "tasks_exports.h"

#include <QApplication>
#include <QDir>

namespace {
// Each format's window caption, shared by the file dialog, the tag question and the result box; a
// value outside the switch gets an empty caption.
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

// The file dialog's filter: the first entry matches the format's extensions, the second shows
// every file.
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

namespace {
// Summaries in a box: the first few, then how many more.
QString Listed(const QStringList &summaries)
{
    // With 13 summaries, the first 10 are quoted and joined, and " and 3 more" is added.
    constexpr int Shown = 10;
    QStringList quoted;
    for (const QString &summary : summaries.mid(0, Shown))
        quoted << QStringLiteral("\"%1\"").arg(summary);
    QString text = quoted.join(QStringLiteral(", "));
    if (summaries.size() > Shown)
        text += QStringLiteral(" and %1 more").arg(summaries.size() - Shown);
    return text;
}
} // namespace

QString ImportedText(const TtasksImportOutcome &outcome)
{
    // For Added 1, Updated 2 and Kept 0 this reads "1 new task, 2 updated."; with Kept 3 it reads
    // "1 new task, 2 updated, 3 kept as they are."
    QString text = QStringLiteral("%1 new %2, %3 updated")
                       .arg(outcome.Added)
                       .arg(outcome.Added == 1 ? QStringLiteral("task") : QStringLiteral("tasks"))
                       .arg(outcome.Updated);
    text += outcome.Kept > 0 ? QStringLiteral(", %1 kept as %2.").arg(outcome.Kept).arg(outcome.Kept == 1 ? QStringLiteral("it is") : QStringLiteral("they are"))
                             : QStringLiteral(".");
    if (!outcome.UpdatedSummaries.isEmpty())
        text += QStringLiteral("\nUpdated: %1.").arg(Listed(outcome.UpdatedSummaries));
    if (!outcome.KeptSummaries.isEmpty())
        text += QStringLiteral("\nKept, changed here after the file's copy: %1.").arg(Listed(outcome.KeptSummaries));
    if (!outcome.NewTags.isEmpty())
        text += QStringLiteral("\nNew tags: %1.").arg(outcome.NewTags.join(QStringLiteral(", ")));
    if (outcome.LinksLeftOut > 0)
        text += QStringLiteral("\n%1 %2 to tags that are not here %3 left out.")
                    .arg(outcome.LinksLeftOut)
                    .arg(outcome.LinksLeftOut == 1 ? QStringLiteral("link") : QStringLiteral("links"))
                    .arg(outcome.LinksLeftOut == 1 ? QStringLiteral("was") : QStringLiteral("were"));
    if (!outcome.Backup.isEmpty())
        text += QStringLiteral("\nThe tasks as they were before are kept in \"%1\".").arg(QDir::toNativeSeparators(outcome.Backup));
    return text;
}

bool ImportTasksFromFile(QWidget *parent, TtasksFileFormat format, ItasksWriteRecorder *recorder)
{
    const QString fileName = tasks::dialogs::OpenFileName(parent, Caption(format), ExportStartFolder(), Filter(format));
    // An empty name means the dialog was cancelled, so nothing is read.
    if (fileName.isEmpty())
        return false;
    TtasksImportOutcome outcome;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The guard restores the cursor on every way out of this block: the normal end, the error
        // return, and any exception other than a format error, which is not caught here and passes
        // on to the caller.
        struct TRestore
        {
            ~TRestore() { QApplication::restoreOverrideCursor(); }
        } restore;
        try {
            const auto askNewTags = [&](const QStringList &titles) {
                // The question box gets a normal pointer; the wait cursor is set again before
                // returning, so the guard's single restore still balances the set made above.
                QApplication::restoreOverrideCursor();
                // At most 10 titles are named: with 14, ten are listed and " and 4 more" follows.
                QStringList named = titles.mid(0, 10);
                QString text = QStringLiteral("The file would make %1 new tags: %2")
                                   .arg(titles.size())
                                   .arg(named.join(QStringLiteral(", ")));
                if (titles.size() > named.size())
                    text += QStringLiteral(" and %1 more").arg(titles.size() - named.size());
                text += QStringLiteral(".\nImport it with all of them?");
                // No is the default button, so pressing Enter refuses the new tags.
                const bool yes = tasks::dialogs::Ask(parent, QMessageBox::Question, Caption(format), text,
                                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
                QApplication::setOverrideCursor(Qt::WaitCursor);
                return yes;
            };
            outcome = ImportTasksFile(getDB(), format, fileName, recorder, askNewTags);
        } catch (const EtasksFormatError &error) {
            tasks::dialogs::ShowError(parent, QStringLiteral("Nothing was imported from \"%1\".\n%2")
                                                  .arg(QDir::toNativeSeparators(fileName), error.Message()));
            return false;
        }
    }
    // The user refused the new tags, so there is nothing to report.
    if (outcome.Declined)
        return false;
    tasks::dialogs::Tell(parent, QMessageBox::Information, Caption(format), ImportedText(outcome));
    return true;
}
