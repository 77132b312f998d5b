#include "tasks_exports.h"

#include "tasks_csv.h"
#include "tasks_db.h"
#include "tasks_dialogs.h"
#include "tasks_report_html.h"
#include "tasks_report_layout.h"
#include "tasks_report_paint.h"
#include "tasks_settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace {
const QString ExportSettingsSection = QStringLiteral("exports");
const QString LastFolderKey = QStringLiteral("last_folder");

QString StoredFolder()
{
    try {
        return getSettings().Read(ExportSettingsSection).ReadString(LastFolderKey, QString());
    } catch (const std::exception &) {
        return QString(); // without settings the dialog opens in the default folder
    }
}

// A file was written there: the next export starts there.
void RememberFolder(const QString &fileName)
{
    const QString folder = QFileInfo(fileName).absolutePath();
    if (folder == ExportStartFolder())
        return;
    // One line of the settings file that reads back as written: no line breaks, no blanks at the ends.
    const bool storable = folder.trimmed() == folder
                          && std::none_of(folder.begin(), folder.end(), [](QChar c) { return c.unicode() < 0x20; });
    if (!storable)
        return;
    try {
        getSettings().WriteStrings({{LastFolderKey, folder}}, ExportSettingsSection);
    } catch (const std::exception &) {
        // The export itself succeeded; only the next dialog's starting folder is lost.
    }
}

// Asks for the file of an export; the filter's extension is added to a name typed without one.
QString AskFileName(QWidget *parent, const QString &caption, const QString &filter, const QString &suffix)
{
    const QString typed = tasks::dialogs::SaveFileName(parent, caption, ExportStartFolder(), filter);
    return typed.isEmpty() ? QString() : WithDefaultSuffix(typed, suffix);
}

// What our engine offers before an export: whether to open the file once it is written.
bool AskExportOptions(QWidget *parent, const QString &title, bool &openAfterwards)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("frmExportOptions"));
    dialog.setWindowTitle(title);
    auto *layout = new QVBoxLayout(&dialog);
    auto *open = new QCheckBox(QStringLiteral("Open the file after exporting"), &dialog);
    open->setObjectName(QStringLiteral("cbxOpenAfterExport"));
    layout->addWidget(open);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->setObjectName(QStringLiteral("btnsExportOptions"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (tasks::dialogs::Exec(&dialog) != QDialog::Accepted)
        return false;
    openAfterwards = open->isChecked();
    return true;
}
} // namespace

bool ExportChecklist(QWidget *parent, const TtasksReportLayout &layout, TtasksChecklistFormat format)
{
    const bool pdf = format == TtasksChecklistFormat::Pdf;
    bool openAfterwards = false;
    if (!AskExportOptions(parent, pdf ? QStringLiteral("Export to PDF") : QStringLiteral("Export to HTML"), openAfterwards))
        return false;
    const QString fileName = AskFileName(parent, pdf ? QStringLiteral("Export to PDF") : QStringLiteral("Export to HTML"),
                                         pdf ? QStringLiteral("PDF Files (*.pdf)") : QStringLiteral("HTML Files (*.html *.htm)"),
                                         pdf ? QStringLiteral("pdf") : QStringLiteral("html"));
    if (fileName.isEmpty())
        return false;
    if (pdf)
        WriteChecklistPDF(layout, fileName);
    else
        WriteChecklistHTML(layout, fileName);
    RememberFolder(fileName);
    if (openAfterwards)
        QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
    return true;
}

bool ExportDatabaseToCSV(QWidget *parent)
{
    const QString fileName =
        AskFileName(parent, QStringLiteral("Export DB -> CSV"), QStringLiteral("CSV Files (*.CSV)"), QStringLiteral("csv"));
    if (fileName.isEmpty())
        return false;
    QProgressDialog progress(QStringLiteral("Exporting tasks..."), QString(), 0, 0, parent);
    progress.setObjectName(QStringLiteral("frmExportProgress"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    ExportTasksToCSV(fileName, [&](int done, int count) {
        // A modal progress window handles events at every step; every 500 rows keeps the windows
        // painting without costing the export more than its writing.
        if (done % 500 != 0 && done != count)
            return;
        progress.setMaximum(count);
        progress.setValue(done);
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    RememberFolder(fileName);
    return true;
}

bool ExportTasksToFile(QWidget *parent, TtasksFileFormat format, const QStringList &ids)
{
    const bool ical = format == TtasksFileFormat::Icalendar;
    const QString fileName = AskFileName(parent, ical ? QStringLiteral("Export to iCalendar") : QStringLiteral("Export to todo.txt"),
                                         ical ? QStringLiteral("iCalendar Files (*.ics)") : QStringLiteral("todo.txt Files (*.txt)"),
                                         ical ? QStringLiteral("ics") : QStringLiteral("txt"));
    if (fileName.isEmpty())
        return false;
    ExportTasksFile(getDB(), format, fileName, ids);
    RememberFolder(fileName);
    return true;
}

QString WithDefaultSuffix(const QString &fileName, const QString &suffix)
{
    const QFileInfo file(fileName);
    if (!file.suffix().isEmpty() || file.fileName().isEmpty())
        return fileName;
    QString name = fileName;
    while (name.endsWith(QLatin1Char('.'))) // "tasks." is a name without an extension too
        name.chop(1);
    return name + QLatin1Char('.') + suffix;
}

QString ExportStartFolder()
{
    const QString stored = StoredFolder();
    if (!stored.isEmpty() && QFileInfo(stored).isDir())
        return stored;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}
