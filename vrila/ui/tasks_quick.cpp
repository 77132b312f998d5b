/*
 * Builds a small dialog that collects one new task's summary, due choice and checked tags, turns
 * them into an add command, and hands that command to a run function given by the caller.
 * RunQuickTask reads the settings and the tag titles first, then builds the dialog with
 * RunCliFromHere as its run function and runs it modally. Save checks the summary, then calls the
 * run function with Command(). On CliDone it closes the dialog; on any other status it shows the
 * returned error text and stays open. If reading settings or tags throws EqorError, the window
 * still opens, and the steps after the throw are skipped.
 */
#include "tasks_quick.h"

#include "tasks_cli_channel.h"
#include "tasks_db.h"
#include "tasks_settings.h"
#include "tasks_statements.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One entry of the due combo: the caption shown, the text stored as the item's data (which
// Command() sends as the due), and the choice that preselects it.
struct TDueItem
{
    const char *Text;
    const char *When;
    TtasksDueChoice Choice;
};
// This order is the combo's order. Adding the first item makes index 0 current, so a `due` that
// matches no entry leaves "Unplanned" selected.
const TDueItem DueItems[] = {{"Unplanned", "unplanned", TtasksDueChoice::Unplanned},
                             {"In an hour", "hour", TtasksDueChoice::Hour},
                             {"In 4 hours", "4hours", TtasksDueChoice::FourHours},
                             {"Tomorrow", "tomorrow", TtasksDueChoice::Tomorrow}};

} // namespace

TfrmQuickTask::TfrmQuickTask(const QStringList &tagNames, TtasksDueChoice due, TRun run, QWidget *parent)
    : QDialog(parent), FRun(std::move(run))
{
    setObjectName(QStringLiteral("frmQuickTask"));
    setWindowTitle(QStringLiteral("New task"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout();
    layout->addLayout(form);

    edSummary = new QLineEdit(this);
    edSummary->setObjectName(QStringLiteral("edSummary"));
    edSummary->setAccessibleName(QStringLiteral("Summary"));
    form->addRow(QStringLiteral("&Summary"), edSummary);

    cbDue = new QComboBox(this);
    cbDue->setObjectName(QStringLiteral("cbDue"));
    cbDue->setAccessibleName(QStringLiteral("Due"));
    // Selects the item whose Choice matches `due` as soon as it is added; count() - 1 is the index
    // of the item just added.
    for (const TDueItem &item : DueItems) {
        cbDue->addItem(QString::fromLatin1(item.Text), QString::fromLatin1(item.When));
        if (item.Choice == due)
            cbDue->setCurrentIndex(cbDue->count() - 1);
    }
    form->addRow(QStringLiteral("&Due"), cbDue);

    lstTags = new QListWidget(this);
    lstTags->setObjectName(QStringLiteral("lstTags"));
    lstTags->setAccessibleName(QStringLiteral("Tags"));
    for (const QString &name : tagNames) {
        auto *item = new QListWidgetItem(name, lstTags);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
    }
    // The list and its "Tags" row appear only when there are tags. With none, Command() finds no
    // rows and sends no tags.
    lstTags->setVisible(!tagNames.isEmpty());
    lstTags->setMaximumHeight(120);
    if (!tagNames.isEmpty())
        form->addRow(QStringLiteral("&Tags"), lstTags);

    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setAccessibleName(QStringLiteral("Message"));
    lblMessage->setWordWrap(true);
    // Stays hidden until Save has a reason to show.
    lblMessage->hide();
    layout->addWidget(lblMessage);

    auto *buttons = new QDialogButtonBox(this);
    btnSave = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setAccessibleName(QStringLiteral("Save"));
    btnSave->setDefault(true); // Enter anywhere in the window saves
    btnClose = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAccessibleName(QStringLiteral("Close"));
    // Close never becomes the default button when it takes focus, so Enter keeps going to Save.
    btnClose->setAutoDefault(false);
    layout->addWidget(buttons);
    connect(btnSave, &QPushButton::clicked, this, &TfrmQuickTask::Save);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    edSummary->setFocus();
}

// HasDue is always true, so the combo's data is always sent, "unplanned" included. Tags are the
// checked rows, in list order.
TtasksCliCommand TfrmQuickTask::Command() const
{
    TtasksCliCommand command;
    command.Kind = TtasksCliKind::Add;
    command.Summary = edSummary->text();
    command.Due = cbDue->currentData().toString();
    command.HasDue = true;
    for (int row = 0; row < lstTags->count(); ++row)
        if (lstTags->item(row)->checkState() == Qt::Checked)
            command.Tags << lstTags->item(row)->text();
    return command;
}

// A summary that is empty or only whitespace stops here, before the run function is ever called.
void TfrmQuickTask::Save()
{
    if (edSummary->text().trimmed().isEmpty()) {
        lblMessage->setText(QStringLiteral("The task needs a summary."));
        lblMessage->show();
        edSummary->setFocus();
        return;
    }
    const TtasksCliResult result = FRun(Command());
    if (result.Status == CliDone) {
        accept();
        return;
    }
    // Any status other than CliDone keeps the window open, with the command's error text trimmed.
    lblMessage->setText(result.Err.trimmed());
    lblMessage->show();
}

// Always returns 0, whether a task was saved or the window was closed.
int RunQuickTask()
{
    QStringList tagNames;
    TtasksDueChoice due = TtasksDueChoice::Unplanned;
    // If any of these steps throws EqorError, the later ones are skipped, and `due` and `tagNames`
    // keep whatever they had reached.
    try {
        getSettings();
        getDB().SetFile(tasks::db_file);
        due = GeneralDueChoiceOf(tasks::default_duedatetime);
        ForEachTag(getDB(), [&](const TtasksTagFields &tag) { tagNames << tag.Title; });
    } catch (const EqorError &) {
        // No tags to offer; the save says what is wrong.
    }
    // The window lives on the stack. exec() blocks until Save accepts it or Close or Escape
    // rejects it.
    TfrmQuickTask window(tagNames, due, [](const TtasksCliCommand &command) { return RunCliFromHere(command); });
    window.show();
    window.raise();
    window.activateWindow();
    window.exec();
    return 0;
}
