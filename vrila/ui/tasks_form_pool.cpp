/*
 * Builds a dialog with a text box of task lines and a checklist of tags. It creates many tasks in
 * one store. The constructor builds the widgets, connects OK and Cancel, and only then creates the
 * tag checklist over the already existing tree view and fills it. On OK, the accept override runs
 * CreateTasks inside RunHandler. CreateTasks collects the ids of the ticked tags and passes them
 * with the whole text to StoreTaskPool, through the recorder when one is set. The dialog closes
 * only after that succeeds.
 */
#include "tasks_form_pool.h"

#include "tasks_db.h"
#include "tasks_dialogs.h"
#include "tasks_errors.h"
#include "tasks_reminders.h"
#include "tasks_themes.h"
#include "tasks_statements.h"
#include "tasks_tags_view.h"
#include "tasks_undo.h"
#include "tasks_window_place.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>
#include <memory>

TfrmTasksPool::TfrmTasksPool(QWidget *parent) : QDialog(parent)
{
    SetupUi();
    // accept is virtual, so this connection reaches the override below, not the plain QDialog
    // close.
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Must follow SetupUi: the checklist controller is built over vtTags, which SetupUi creates.
    FormCreate();
}

TfrmTasksPool::~TfrmTasksPool()
{
    // Drops the checklist controller while vtTags still exists; the base QDialog destructor
    // deletes the child widgets only afterwards.
    FormDestroy();
}

void TfrmTasksPool::SetupUi()
{
    setObjectName(QStringLiteral("frmTasksPool"));
    setWindowTitle(QStringLiteral("New Tasks..."));
    resize(670, 425);
    KeepWithinScreen(this);
    auto *root = new QVBoxLayout(this);

    lblTasksPool = new QLabel(
        QStringLiteral("Here you can quickly setup large number of tasks (each line represents separate task):"), this);
    lblTasksPool->setObjectName(QStringLiteral("lblTasksPool"));
    QFont bold = lblTasksPool->font();
    bold.setBold(true);
    lblTasksPool->setFont(bold);
    lblTasksPool->setWordWrap(true);
    root->addWidget(lblTasksPool);

    splitterTags = new QSplitter(Qt::Horizontal, this);
    splitterTags->setObjectName(QStringLiteral("splitterTags"));
    splitterTags->setChildrenCollapsible(false);
    memPool = new QPlainTextEdit(splitterTags);
    memPool->setObjectName(QStringLiteral("memPool"));
    memPool->setAccessibleName(lblTasksPool->text());
    // Tab moves on, so the keyboard reaches the tags; tabs still arrive by pasting.
    memPool->setTabChangesFocus(true);
    lblTasksPool->setBuddy(memPool);
    vtTags = new QTreeView(splitterTags);
    vtTags->setObjectName(QStringLiteral("vtTags"));
    vtTags->setAccessibleName(QStringLiteral("Tags"));
    splitterTags->addWidget(memPool);
    splitterTags->addWidget(vtTags);
    // Stretch 1 against 0 sends all extra width to the text box, and the tag list keeps its size.
    splitterTags->setStretchFactor(0, 1);
    splitterTags->setStretchFactor(1, 0);
    // Splits the initial 670-pixel width into 428 pixels for the text and 242 for the tags.
    splitterTags->setSizes({670 - 242, 242});
    root->addWidget(splitterTags, 1);

    auto *strip = new QFrame(this);
    strip->setObjectName(QStringLiteral("pnlButtons"));
    strip->setFixedHeight(51);
    auto *buttons = new QHBoxLayout(strip);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    btnOK = new QPushButton(Glyph(QStringLiteral("apply_24")), QStringLiteral("Create the tasks!"), strip);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(Glyph(QStringLiteral("cancel_24")), QStringLiteral("Cancel"), strip);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Both buttons share the same accessible name rule (their caption), a 24-pixel icon and a
    // 40-pixel minimum height.
    for (QPushButton *button : {btnOK, btnCancel}) {
        button->setAccessibleName(button->text());
        button->setIconSize(QSize(24, 24));
        button->setMinimumHeight(40);
        buttons->addWidget(button);
    }
    root->addWidget(strip);

    // Keyboard order: text, tags, OK, Cancel.
    setTabOrder(memPool, vtTags);
    setTabOrder(vtTags, btnOK);
    setTabOrder(btnOK, btnCancel);
}

void TfrmTasksPool::FormCreate()
{
    memPool->clear();
    FTagsControler = std::make_shared<TtasksTagsChecklist>(vtTags);
    LoadTags(*FTagsControler);
}

void TfrmTasksPool::FormDestroy()
{
    FTagsControler.reset();
}

void TfrmTasksPool::CreateTasks()
{
    QStringList tagIds;
    // Walks every row of the checklist; a null entry or an unticked tag adds no id, so with
    // nothing ticked the tasks get no tags.
    for (int i = 0; i < FTagsControler->Count(); ++i)
        if (const TtasksTag *tag = FTagsControler->GetTagByIndex(i); tag && tag->Checked())
            tagIds << tag->tagid;
    // Reads the text and DefaultRemindBefore only when the lambda runs, which is either directly
    // or inside RecordTasks as a Pool step.
    const auto store = [&] { return StoreTaskPool(getDB(), memPool->toPlainText(), tagIds, DefaultRemindBefore()); };
    if (FRecorder)
        FRecorder->RecordTasks(getDB(), TtasksStepKind::Pool, {}, store);
    else
        store();
}

void TfrmTasksPool::accept()
{
    // A store that throws is handled by RunHandler, and the dialog stays open.
    if (RunHandler(this, [this] { CreateTasks(); }))
        QDialog::accept();
}

bool ShowTasksPool(QWidget *parent, ItasksWriteRecorder *recorder)
{
    // The unique_ptr deletes the form when this returns, whatever the result.
    auto form = std::make_unique<TfrmTasksPool>(parent);
    form->SetRecorder(recorder);
    return tasks::dialogs::Exec(form.get()) == QDialog::Accepted;
}
